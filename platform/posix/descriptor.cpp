/*
 * Closes the held descriptor first; the destructor and move assignment release through here.
 */
#include "posix/descriptor.h"

#include <unistd.h>

namespace vesk::posix {

void Descriptor::reset(int fd) noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

}  // namespace vesk::posix
