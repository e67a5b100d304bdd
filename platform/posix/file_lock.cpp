#include "posix/file_lock.h"

#include <fcntl.h>

#include <cerrno>

namespace vesk::posix {

namespace {

int setFirstByte(int fd, short type, int command = F_OFD_SETLK) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    lock.l_pid = 0;  // must be 0 for open-file-description locks
    return ::fcntl(fd, command, &lock);
}

}  // namespace

LockAttempt tryLockFirstByte(int fd) {
    if (setFirstByte(fd, F_WRLCK) == 0) {
        return LockAttempt::locked;
    }
    return errno == EAGAIN || errno == EACCES ? LockAttempt::busy : LockAttempt::failed;
}

bool lockFirstByteWaiting(int fd) {
    while (setFirstByte(fd, F_WRLCK, F_OFD_SETLKW) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool unlockFirstByte(int fd) {
    return setFirstByte(fd, F_UNLCK) == 0;
}

}  // namespace vesk::posix
