#include "posix/trusted_folders.h"

#include "posix/owner_only.h"
#include "posix/paths.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vesk::posix {

namespace {

bool othersCanChange(const struct stat& status) {
    if (!S_ISDIR(status.st_mode)) {
        return true;
    }
    if (!ownerIsTrusted(status) && status.st_uid != 0) {
        return true;
    }
    if ((status.st_mode & S_ISVTX) != 0) {
        return false;
    }
    return (status.st_mode & S_IWOTH) != 0 || ((status.st_mode & S_IWGRP) != 0 && status.st_gid != ::getegid());
}

}  // namespace

std::string folderOthersCanChange(std::string_view canonical) {
    if (canonical != "/" && !isNormalAbsolutePath(canonical)) {
        return std::string(canonical);
    }
    std::string folder(canonical);
    while (true) {
        struct stat status {};
        if (::lstat(folder.c_str(), &status) != 0 || othersCanChange(status)) {
            return folder;
        }
        if (folder == "/") {
            return {};
        }
        folder = parentPath(folder);
    }
}

}  // namespace vesk::posix
