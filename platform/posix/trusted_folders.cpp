#include "posix/trusted_folders.h"

#include "posix/access_acl.h"
#include "posix/group_members.h"
#include "posix/owner_only.h"
#include "posix/paths.h"
#include "posix/walk.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vesk::posix {

namespace {

// Write for a named user is ours when the user is us, or root, whom nothing bars anyway.
bool userIsTrusted(uid_t user) {
    return user == ::geteuid() || user == 0;
}

// `folder` is a held descriptor of the folder, `status` its fstat.
bool othersCanChange(int folder, const struct stat& status) {
    if (!S_ISDIR(status.st_mode)) {
        return true;
    }
    if (!ownerIsTrusted(status) && status.st_uid != 0) {
        return true;
    }
    if ((status.st_mode & S_ISVTX) != 0) {
        return false;
    }
    if ((status.st_mode & S_IWOTH) != 0) {
        return true;
    }
    const AccessAcl acl = readAccessAcl(folder);
    if (acl.read == AccessAclRead::unreadable) {
        return true;
    }
    if (acl.read == AccessAclRead::none) {
        return (status.st_mode & S_IWGRP) != 0 && !groupIsOursAlone(status.st_gid);
    }
    const AclWriters writers = aclWriters(acl.entries);
    if (writers.others) {
        return true;
    }
    for (const uid_t user : writers.namedUsers) {
        if (!userIsTrusted(user)) {
            return true;
        }
    }
    if (writers.owningGroup && !groupIsOursAlone(status.st_gid)) {
        return true;
    }
    for (const gid_t group : writers.namedGroups) {
        if (!groupIsOursAlone(group)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string folderOthersCanChange(std::string_view canonical) {
    if (canonical != "/" && !isNormalAbsolutePath(canonical)) {
        return std::string(canonical);
    }
    std::string folder(canonical);
    while (true) {
        const Descriptor held = openDirectoryNoFollow(folder);
        struct stat status {};
        if (!held.valid() || ::fstat(held.get(), &status) != 0 || othersCanChange(held.get(), status)) {
            return folder;
        }
        if (folder == "/") {
            return {};
        }
        folder = parentPath(folder);
    }
}

}  // namespace vesk::posix
