/*
 * Passes the database path and a mode number to the host's callback and turns its answer into a
 * result of done or failed. Both public methods run through protectWith and differ only in the
 * mode, so they share one failure path and reason.
 */
#include "handle/protection.h"

#include "core/enum_number.h"
#include "handle/c_views.h"
#include "handle/host_answer.h"

namespace vesk::runtime {
namespace {

RuntimeDatabaseFileProtectionResult protectWith(const VeskRuntimePlatformV1& platform, std::string_view path,
                                                HostProtectMode mode) {
    RuntimeDatabaseFileProtectionResult result;
    const VeskRuntimeText view = textViewOf(path);
    // A null callback takes the failure path too, so a host without one never gets done.
    if (platform.protectPath != nullptr &&
        platform.protectPath(platform.userData, &view, numberOf(mode)) == numberOf(HostAnswer::success)) {
        result.status = RuntimeDatabaseFileProtectionStatus::done;
        return result;
    }
    result.status = RuntimeDatabaseFileProtectionStatus::failed;
    result.reason = kPlatformFileProtectionFailed;
    return result;
}

}  // namespace

RuntimeDatabaseFileProtectionResult Protection::prepare(std::string_view databasePath) {
    return protectWith(platform_, databasePath, HostProtectMode::prepare);
}

RuntimeDatabaseFileProtectionResult Protection::apply(std::string_view databasePath) {
    return protectWith(platform_, databasePath, HostProtectMode::apply);
}

}  // namespace vesk::runtime
