// Exclusive locks between owners of a file: a write lock on byte 0 (length 1) taken with
// fcntl(F_OFD_SETLK). An open-file-description lock belongs to the open file, not to the process:
// it conflicts with every other open of the file, in this process or another, and it ends only
// when the lock is released or the last descriptor of that open file is closed; closing some other
// descriptor of the same file leaves it alone (a classic F_SETLK lock would drop then). A
// descriptor inherited across fork shares the open file and therefore the lock.
#pragma once

#include <cstdint>

namespace vesk::posix {

enum class LockAttempt : std::uint32_t {
    locked = 0,
    busy = 2,    // held through another open of the file
    failed = 4,  // any other error
};

// One try, never waits.
LockAttempt tryLockFirstByte(int fd);

// Tries again every 25 ms while another open holds the lock, until `waitMilliseconds` have passed
// on the monotonic clock (0: one try); busy when it is still held then.
LockAttempt lockFirstByteWithin(int fd, std::uint32_t waitMilliseconds);

// Releases the lock on byte 0; true when the call succeeded.
bool unlockFirstByte(int fd);

}  // namespace vesk::posix
