#include "posix/atomic_write.h"

#include "posix/descriptor.h"
#include "posix/owner_only.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vesk::posix {

// File systems without RENAME_NOREPLACE get the same guarantee from linkat, which never replaces
// an existing name.
bool renameNoReplace(int parentFd, const std::string& from, const std::string& to) {
    if (::renameat2(parentFd, from.c_str(), parentFd, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    if (::linkat(parentFd, from.c_str(), parentFd, to.c_str(), 0) != 0) {
        return false;
    }
    ::unlinkat(parentFd, from.c_str(), 0);  // the target is in place; a stale link only costs space
    return true;
}

Descriptor openTemporaryFile(int parentFd, const std::string& temporary) {
    Descriptor file(
        ::openat(parentFd, temporary.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kOwnerOnlyFileMode));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
        !ownerIsTrusted(status)) {
        return Descriptor{};
    }
    if ((status.st_mode & 07777) != kOwnerOnlyFileMode && ::fchmod(file.get(), kOwnerOnlyFileMode) != 0) {
        return Descriptor{};
    }
    return file;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), kWritePieceBytes);
        const ssize_t written = ::write(fd, bytes.data(), piece);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool replaceFileAtomically(int parentFd, const std::string& name, std::span<const std::uint8_t> bytes,
                           bool failIfExists) {
    const std::string temporary = name + kTemporarySuffix;
    {
        Descriptor file = openTemporaryFile(parentFd, temporary);
        if (!file.valid() || ::ftruncate(file.get(), 0) != 0 || !writeAll(file.get(), bytes) ||
            ::fsync(file.get()) != 0) {
            return false;
        }
    }
    const bool moved = failIfExists ? renameNoReplace(parentFd, temporary, name)
                                    : ::renameat(parentFd, temporary.c_str(), parentFd, name.c_str()) == 0;
    if (!moved) {
        ::unlinkat(parentFd, temporary.c_str(), 0);
        return false;
    }
    return ::fsync(parentFd) == 0;
}

}  // namespace vesk::posix
