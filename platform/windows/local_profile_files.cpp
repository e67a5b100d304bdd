// The runtime's link-time port ports/local_profile_files_port.h, filled from the profile owner lock
// and the POSIX layer. The database file guard never opens a database or side file: SQLite's
// locks on a live file would drop with any descriptor this process closes, so it looks with
// fstatat and changes with fchmodat, relative to the parent folder it walked without links.
#include "ports/local_profile_files_port.h"

#include "windows/local_store_limits.h"
#include "windows/profile_owner_lock.h"

#include "posix/owner_only.h"
#include "posix/paths.h"
#include "posix/walk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

namespace vesk::runtime {
namespace {

using windows_platform::LogoutIntentState;
using windows_platform::ProfileOwnerStatus;

class HeldProfileOwner final : public ProfileOwnership {
public:
    explicit HeldProfileOwner(std::unique_ptr<windows_platform::ProfileOwnerLock> lock) noexcept
        : lock_(std::move(lock)) {}

private:
    std::unique_ptr<windows_platform::ProfileOwnerLock> lock_;
};

ProfileOwnerClaimStatus claimStatusOf(ProfileOwnerStatus status) {
    switch (status) {
        case ProfileOwnerStatus::locked: return ProfileOwnerClaimStatus::locked;
        case ProfileOwnerStatus::logoutPending: return ProfileOwnerClaimStatus::logoutPending;
        case ProfileOwnerStatus::busy: return ProfileOwnerClaimStatus::busy;
        case ProfileOwnerStatus::invalidArgument: return ProfileOwnerClaimStatus::invalidArgument;
        case ProfileOwnerStatus::failure: break;
    }
    return ProfileOwnerClaimStatus::failure;
}

// The journal's intent states; the answer-only numbers of LogoutIntentState never describe a
// stored intent and read as none.
ProfileLogoutState logoutStateOf(LogoutIntentState state) {
    switch (state) {
        case LogoutIntentState::admitted: return ProfileLogoutState::admitted;
        case LogoutIntentState::committed: return ProfileLogoutState::committed;
        case LogoutIntentState::clearing: return ProfileLogoutState::clearing;
        case LogoutIntentState::cleared: return ProfileLogoutState::cleared;
        case LogoutIntentState::replacementPending: return ProfileLogoutState::replacementPending;
        case LogoutIntentState::replaced: return ProfileLogoutState::replaced;
        default: break;
    }
    return ProfileLogoutState::none;
}

RuntimeDatabaseFileProtectionResult refused(std::string_view reason) {
    RuntimeDatabaseFileProtectionResult result;
    result.status = RuntimeDatabaseFileProtectionStatus::failed;
    result.reason = std::string(reason);
    return result;
}

// One database or side file in the held folder: nothing when it is missing or passed (tightened
// where its mode was looser), the refusal otherwise.
std::optional<std::string_view> guardFileAt(int folder, const std::string& name) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? std::nullopt : std::optional(kDatabaseFileProtectFailed);
    }
    if (S_ISLNK(status.st_mode)) return kDatabasePathLink;
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1) return kDatabaseFileNotRegular;
    if (!posix::ownerIsTrusted(status)) return kDatabaseFileForeignOwner;
    // Refused rather than opened read-only: SQLite would leave a read-only shared-memory file
    // behind that fails every later open.
    if ((status.st_mode & S_IWUSR) == 0) return kDatabaseFileNotWritable;
    if (!posix::hasOwnerOnlyMode(status) &&
        ::fchmodat(folder, name.c_str(), posix::ownerOnlyModeFor(status), 0) != 0) {
        return kDatabaseFileProtectFailed;
    }
    return std::nullopt;
}

}  // namespace

ProfileOwnerClaim claimProfileOwner(std::string_view logoutDirectory, std::string_view profile,
                                    std::uint32_t waitMilliseconds) {
    windows_platform::ProfileOwnerClaim claimed =
        windows_platform::lockProfileOwner(logoutDirectory, profile, waitMilliseconds);
    ProfileOwnerClaim claim;
    claim.status = claimStatusOf(claimed.status);
    if (claimed.owner) claim.owner = std::make_unique<HeldProfileOwner>(std::move(claimed.owner));
    claim.state = logoutStateOf(claimed.intent.state);
    if (claim.state != ProfileLogoutState::none) {
        claim.logoutId = std::move(claimed.intent.logoutId);
        claim.userId = std::move(claimed.intent.userId);
        claim.replacementDeviceId = std::move(claimed.intent.replacementDeviceId);
    }
    return claim;
}

RuntimeDatabaseFileProtectionResult guardRuntimeDatabaseFile(std::string_view databasePath) {
    if (!posix::isNormalAbsolutePath(databasePath)) return refused(kDatabasePathUnusable);
    int failure = 0;
    const std::optional<posix::ParentAndName> opened = posix::openParentNoFollow(databasePath, &failure);
    if (!opened) return refused(failure == ELOOP ? kDatabasePathLink : kDatabasePathUnusable);
    if (const auto refusal = guardFileAt(opened->parent.get(), opened->name)) return refused(*refusal);
    for (const char* suffix : windows_platform::kDatabaseSideSuffixes) {
        if (const auto refusal = guardFileAt(opened->parent.get(), opened->name + suffix)) return refused(*refusal);
    }
    RuntimeDatabaseFileProtectionResult done;
    done.status = RuntimeDatabaseFileProtectionStatus::done;
    return done;
}

}  // namespace vesk::runtime
