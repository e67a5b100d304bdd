/*
 * Claims a profile for one owner and tells whether a logout is pending for it. A claim checks its
 * arguments, opens the logout folder and the lock file, takes the lock with retries, flushes both,
 * and only then reads the intent, so the journal is read while the lock is held. Claims and
 * releases share a process-wide registry of locked file identities, guarded by its mutex. An early
 * return destroys the ProfileOwnerLock, whose destructor undoes whatever was locked.
 */
#include "windows/profile_owner_lock.h"

#include "windows/logout_journal.h"
#include "windows/logout_limits.h"
#include "windows/protected_files.h"

#include "posix/file_lock.h"
#include "posix/owner_only.h"
#include "posix/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace vesk::windows_platform {

namespace {

using posix::LockAttempt;

struct Registry {
    std::mutex mutex;
    pid_t owner = 0;  // the process the identities belong to
    std::set<OwnerLockIdentity> identities;

    // The identities, emptied first when this is a forked child.
    std::set<OwnerLockIdentity>& current() {
        const pid_t self = ::getpid();
        // Callers hold the mutex. A forked child has a copy of the parent's set but another pid,
        // so the copy is dropped before it can answer busy for locks the child never took.
        if (owner != self) {
            identities.clear();
            owner = self;
        }
        return identities;
    }
};

// Never destroyed: a lock released by a thread still ending at exit finds it whole.
Registry& registry() {
    static Registry* const instance = new Registry();
    return *instance;
}

bool isOwnerOnlyOfOurs(int fd) {
    const OwnerOnlyDaclCheck check = verifyOwnerOnlyDacl(fd);
    return check.ownerTrusted && check.onlyTrustedAces;
}

posix::Descriptor openOwnerDirectory(std::string_view directory) {
    posix::Descriptor folder = openVerifiedDirectory(directory);
    if (!folder.valid() || !isOwnerOnlyOfOurs(folder.get())) {
        return posix::Descriptor{};
    }
    return folder;
}

std::unique_ptr<ProfileOwnerLock> openOwnerLockFile(int directoryFd, const std::string& name) {
    posix::Descriptor file(::openat(directoryFd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                    posix::kOwnerOnlyFileMode));
    struct stat status {};
    // The checks read the open descriptor, not the name, so they describe the very file that will
    // be locked even if the name is replaced meanwhile.
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
        !isOwnerOnlyOfOurs(file.get())) {
        return nullptr;
    }
    const OwnerLockIdentity identity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    return std::make_unique<ProfileOwnerLock>(std::move(file), identity);
}

LockAttempt tryLockOwner(ProfileOwnerLock& lock) {
    Registry& shared = registry();
    const std::lock_guard guard(shared.mutex);
    std::set<OwnerLockIdentity>& identities = shared.current();
    if (identities.contains(lock.identity())) {
        return LockAttempt::busy;
    }
    // The lookup, the system lock and the insert share one guarded section; otherwise two threads
    // could both find the identity absent.
    const LockAttempt attempt = posix::tryLockFirstByte(lock.fd());
    if (attempt == LockAttempt::locked) {
        identities.insert(lock.identity());
        lock.markLocked();
    }
    return attempt;
}

bool isValidOwnerDirectory(std::string_view directory) {
    return directory.size() <= kMaximumLogoutDirectoryBytes && posix::isNormalAbsolutePath(directory);
}

ProfileOwnerClaim answer(ProfileOwnerStatus status) {
    ProfileOwnerClaim claim;
    claim.status = status;
    return claim;
}

}  // namespace

ProfileOwnerLock::~ProfileOwnerLock() {
    // A claim that ended busy has the same identity as the real holder. Without this test,
    // destroying it would erase the holder's registry entry.
    if (locked_) {
        Registry& shared = registry();
        const std::lock_guard guard(shared.mutex);
        posix::unlockFirstByte(file_.get());  // closing the descriptor below ends the lock anyway
        shared.current().erase(identity_);
        locked_ = false;
    }
}

ProfileOwnerClaim lockProfileOwner(std::string_view logoutDirectory, std::string_view profile,
                                   std::uint32_t waitMilliseconds) {
    if (!isValidJournalProfileName(profile) || !isValidOwnerDirectory(logoutDirectory)) {
        return answer(ProfileOwnerStatus::invalidArgument);
    }
    posix::Descriptor directory = openOwnerDirectory(logoutDirectory);
    if (!directory.valid()) {
        return answer(ProfileOwnerStatus::failure);
    }
    std::unique_ptr<ProfileOwnerLock> lock =
        openOwnerLockFile(directory.get(), std::string(profile) + kOwnerLockSuffix);
    if (!lock) {
        return answer(ProfileOwnerStatus::failure);
    }
    LockAttempt attempt = tryLockOwner(*lock);
    if (attempt == LockAttempt::busy && waitMilliseconds > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
        // The deadline is tested before the sleep, not after it, so the wait can overrun by about
        // one poll: with 60 ms and polls of 25 ms, tries come at about 0, 25, 50 and 75 ms.
        while (attempt == LockAttempt::busy && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kOwnerLockPollMilliseconds));
            attempt = tryLockOwner(*lock);
        }
    }
    if (attempt == LockAttempt::busy) {
        return answer(ProfileOwnerStatus::busy);
    }
    // Busy was answered above, so an attempt other than locked is an error here. The folder is
    // flushed too, because a new file's directory entry is not made durable by flushing the file
    // alone.
    if (attempt != LockAttempt::locked || ::fsync(lock->fd()) != 0 || ::fsync(directory.get()) != 0) {
        return answer(ProfileOwnerStatus::failure);
    }
    directory.reset();

    const std::unique_ptr<LogoutJournalDatabase> journal = openLogoutDatabase(
        posix::joinPath(logoutDirectory, kJournalFileName), LogoutDatabaseMode::openExisting);
    if (!journal) {
        return answer(ProfileOwnerStatus::failure);
    }
    LogoutIntent intent = readLogoutIntent(*journal, profile);
    // A state that is neither none nor a logout state ends in failure, so it cannot pass for "no
    // logout pending".
    if (intent.state != LogoutIntentState::none && !isLogoutState(intent.state)) {
        return answer(ProfileOwnerStatus::failure);
    }
    ProfileOwnerClaim claim;
    const bool pending = isLogoutState(intent.state) && intent.state != LogoutIntentState::replaced;
    claim.status = pending ? ProfileOwnerStatus::logoutPending : ProfileOwnerStatus::locked;
    claim.owner = std::move(lock);
    claim.intent = std::move(intent);
    return claim;
}

}  // namespace vesk::windows_platform
