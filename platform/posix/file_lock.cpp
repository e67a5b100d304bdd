/*
 * Turns one non-blocking lock call on byte 0 into locked, busy or failed, and repeats busy ones
 * until a deadline.
 */
#include "posix/file_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace vesk::posix {

namespace {

constexpr std::uint32_t kLockPollMilliseconds = 25;

int setFirstByte(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    lock.l_pid = 0;  // must be 0 for open-file-description locks
    return ::fcntl(fd, F_OFD_SETLK, &lock);
}

}  // namespace

LockAttempt tryLockFirstByte(int fd) {
    if (setFirstByte(fd, F_WRLCK) == 0) {
        return LockAttempt::locked;
    }
    // POSIX allows either code for a conflicting lock; a descriptor not open for writing gives
    // EBADF, so failed.
    return errno == EAGAIN || errno == EACCES ? LockAttempt::busy : LockAttempt::failed;
}

LockAttempt lockFirstByteWithin(int fd, std::uint32_t waitMilliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    LockAttempt attempt = tryLockFirstByte(fd);
    // The deadline is tested before a full sleep, so a 30 ms wait tries at about 0, 25 and 50 ms.
    while (attempt == LockAttempt::busy && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMilliseconds));
        attempt = tryLockFirstByte(fd);
    }
    return attempt;
}

bool unlockFirstByte(int fd) {
    return setFirstByte(fd, F_UNLCK) == 0;
}

}  // namespace vesk::posix
