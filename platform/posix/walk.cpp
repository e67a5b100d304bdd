#include "posix/walk.h"

#include "posix/paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace vesk::posix {

namespace {

void report(int* failure, int error) {
    if (failure != nullptr) {
        *failure = error;
    }
}

}  // namespace

Descriptor openDirectoryNoFollow(std::string_view path, int* failure) {
    if (path != "/" && !isNormalAbsolutePath(path)) {
        report(failure, EINVAL);
        return Descriptor{};
    }
    Descriptor folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        report(failure, errno);
        return folder;
    }
    for (const std::string_view component : pathComponents(path)) {
        const std::string name(component);
        const int next = ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // With O_DIRECTORY a link fails as ENOTDIR; it must read as a link, not a missing way.
            int error = errno;
            struct stat status {};
            if (error == ENOTDIR && ::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode)) {
                error = ELOOP;
            }
            report(failure, error);
            return Descriptor{};
        }
        folder.reset(next);
    }
    return folder;
}

std::optional<ParentAndName> openParentNoFollow(std::string_view path, int* failure) {
    if (!isNormalAbsolutePath(path)) {
        report(failure, EINVAL);
        return std::nullopt;
    }
    ParentAndName opened{openDirectoryNoFollow(parentPath(path), failure), std::string(lastComponent(path))};
    if (!opened.parent.valid()) {
        return std::nullopt;
    }
    return opened;
}

}  // namespace vesk::posix
