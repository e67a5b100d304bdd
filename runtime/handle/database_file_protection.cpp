/*
 * Chains two protection steps so that prepare and apply both end at the first refusal.
 */
#include "handle/database_file_protection.h"

#include "ports/local_profile_files_port.h"

namespace vesk::runtime {
namespace {

// The host's step has already run as the argument; any status but done returns unchanged, and the
// guard never sees the path.
RuntimeDatabaseFileProtectionResult thenGuard(RuntimeDatabaseFileProtectionResult host, std::string_view path) {
    if (host.status != RuntimeDatabaseFileProtectionStatus::done) return host;
    return guardRuntimeDatabaseFile(path);
}

}  // namespace

RuntimeDatabaseFileProtectionResult DatabaseFileProtection::prepare(std::string_view databasePath) {
    return thenGuard(host_.prepare(databasePath), databasePath);
}

RuntimeDatabaseFileProtectionResult DatabaseFileProtection::apply(std::string_view databasePath) {
    return thenGuard(host_.apply(databasePath), databasePath);
}

}  // namespace vesk::runtime
