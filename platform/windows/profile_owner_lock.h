// The profile owner lock: a profile's runtime data belong to one owner at a time — one runtime
// handle or one logout journal — across threads and processes. Ownership is an exclusive
// open-file-description lock (posix/file_lock.h) on byte 0 of "<profile>.owner.lock" in the logout
// folder. The lock file persists between runs; only the lock expresses ownership, and it ends when
// the ProfileOwnerLock goes away (or the process ends).
//
// Inside the process a registry of the locked files' identities {device, inode} answers a second
// claim of the same file "busy" without asking the system. The registry belongs to the process
// that filled it: a forked child starts with an empty one, so its claims are decided by the
// system's lock (an inherited descriptor shares the parent's open file and lock; a claim that
// opens the file anew conflicts with it).
//
// Lock order: the registry mutex is the innermost lock and is held only around one lock or unlock
// call. A claim also reads the profile's intent from the journal over its own connection.
#pragma once

#include "windows/logout_record.h"

#include "posix/descriptor.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace vesk::windows_platform {

struct OwnerLockIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const OwnerLockIdentity&) const = default;
};

// The owner of one lock file's descriptor and, while `locked`, of its lock. Release
// unlocks and unregisters under the registry mutex, then closes. The file is never deleted.
class ProfileOwnerLock {
public:
    ProfileOwnerLock(posix::Descriptor file, OwnerLockIdentity identity) noexcept
        : file_(std::move(file)), identity_(identity) {}
    ~ProfileOwnerLock();
    ProfileOwnerLock(const ProfileOwnerLock&) = delete;
    ProfileOwnerLock& operator=(const ProfileOwnerLock&) = delete;

    int fd() const noexcept { return file_.get(); }
    const OwnerLockIdentity& identity() const noexcept { return identity_; }
    bool locked() const noexcept { return locked_; }

    // Used by the claim only.
    void markLocked() noexcept { locked_ = true; }

private:
    posix::Descriptor file_;
    OwnerLockIdentity identity_;
    bool locked_ = false;
};

enum class ProfileOwnerStatus : std::uint32_t {
    locked = 0,          // no logout pending: no intent, or one in state `replaced`
    logoutPending = 1,   // an intent admitted .. replacementPending exists
    busy = 2,            // held elsewhere, or the wait ran out
    invalidArgument = 3,
    failure = 4,
};

struct ProfileOwnerClaim {
    ProfileOwnerStatus status = ProfileOwnerStatus::failure;
    std::unique_ptr<ProfileOwnerLock> owner;  // with locked and logoutPending only
    LogoutIntent intent;                      // the profile's intent; state none when there is none
};

// Claims the profile's owner lock in `logoutDirectory` (a normal absolute path of at most 3800
// bytes, an existing owner-only folder of ours reached without links), trying again every 25 ms
// until `waitMilliseconds` have passed on the monotonic clock (0: one try), and reads the
// profile's intent from "logout.sqlite3" there. The lock file is created 0600 if missing and must
// be an owner-only regular file of ours with one link. A missing or failing journal answers
// failure, and on every answer but locked and logoutPending the lock is released.
ProfileOwnerClaim lockProfileOwner(std::string_view logoutDirectory, std::string_view profile,
                                   std::uint32_t waitMilliseconds);

}  // namespace vesk::windows_platform
