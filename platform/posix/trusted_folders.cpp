/*
 * Judges a folder and each one above it up to "/", stopping at the first that fails.
 * folderOthersCanChange opens a folder, takes its fstat and hands both to judge, which returns at
 * the first rule that decides; untrustedFolderReason puts the result into words. Nothing is kept
 * between calls, and a folder that cannot be opened or stat'ed is refused, not passed over.
 */
#include "posix/trusted_folders.h"

#include "posix/access_acl.h"
#include "posix/group_members.h"
#include "posix/owner_only.h"
#include "posix/paths.h"
#include "posix/walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vesk::posix {

namespace {

struct Judgement {
    FolderDistrust cause = FolderDistrust::none;
    int error = 0;
};

// Write for a named user is ours when the user is us, or root, whom nothing bars anyway.
bool userIsTrusted(uid_t user) {
    return user == ::geteuid() || user == 0;
}

// `folder` is a held (O_PATH) descriptor of the folder, `status` its fstat.
Judgement judge(int folder, const struct stat& status) {
    if (!S_ISDIR(status.st_mode)) {
        return {FolderDistrust::unexamined, ENOTDIR};
    }
    if (!ownerIsTrusted(status) && status.st_uid != 0) {
        return {FolderDistrust::foreignOwner};
    }
    // This must stay below the owner check: the sticky bit still lets the folder's own owner
    // rename what is in it, so it excuses others' write only when that owner is us or root. /tmp,
    // root's with mode 01777, is accepted here before its write bit for others is looked at.
    if ((status.st_mode & S_ISVTX) != 0) {
        return {};
    }
    if ((status.st_mode & S_IWOTH) != 0) {
        return {FolderDistrust::othersCanWrite};
    }
    const AccessAcl acl = readAccessAcl(folder);
    if (acl.read == AccessAclRead::unreadable) {
        // Others' write is ruled out above; with an ACL the group bits are its mask, which bounds
        // every named and group grant, so no group write leaves the owner alone able to write.
        if ((status.st_mode & S_IWGRP) == 0) {
            return {};
        }
        return {FolderDistrust::unexamined, acl.error};
    }
    if (acl.read == AccessAclRead::none) {
        const bool groupWrites = (status.st_mode & S_IWGRP) != 0 && !groupIsOursAlone(status.st_gid);
        return {groupWrites ? FolderDistrust::othersCanWrite : FolderDistrust::none};
    }
    // With an ACL the mode's group bits no longer tell the owning group's own right, so the
    // writers are taken from the entries; one foreign writer of any kind is enough to refuse.
    const AclWriters writers = aclWriters(acl.entries);
    if (writers.others) {
        return {FolderDistrust::othersCanWrite};
    }
    for (const uid_t user : writers.namedUsers) {
        if (!userIsTrusted(user)) {
            return {FolderDistrust::othersCanWrite};
        }
    }
    if (writers.owningGroup && !groupIsOursAlone(status.st_gid)) {
        return {FolderDistrust::othersCanWrite};
    }
    for (const gid_t group : writers.namedGroups) {
        if (!groupIsOursAlone(group)) {
            return {FolderDistrust::othersCanWrite};
        }
    }
    return {};
}

}  // namespace

UntrustedFolder folderOthersCanChange(std::string_view canonical) {
    // The form is checked first because the loop relies on parentPath to shorten the path until it
    // is "/": /srv/data, then /srv, then /.
    if (canonical != "/" && !isNormalAbsolutePath(canonical)) {
        return {std::string(canonical), FolderDistrust::unexamined, EINVAL};
    }
    std::string folder(canonical);
    while (true) {
        int failure = 0;
        const Descriptor held = holdDirectoryNoFollow(folder, &failure);
        struct stat status {};
        if (!held.valid()) {
            return {folder, FolderDistrust::unexamined, failure};
        }
        if (::fstat(held.get(), &status) != 0) {
            return {folder, FolderDistrust::unexamined, errno};
        }
        if (const Judgement judged = judge(held.get(), status); judged.cause != FolderDistrust::none) {
            return {folder, judged.cause, judged.error};
        }
        if (folder == "/") {
            return {};
        }
        folder = parentPath(folder);
    }
}

std::string untrustedFolderReason(const UntrustedFolder& untrusted) {
    const std::string named = "\"" + untrusted.folder + "\"";
    switch (untrusted.cause) {
    case FolderDistrust::none:
        return {};
    case FolderDistrust::othersCanWrite:
        return named + " can be written by another user";
    case FolderDistrust::foreignOwner:
        return named + " belongs to neither this user nor root";
    case FolderDistrust::unexamined:
        return named + " could not be examined: " + std::generic_category().message(untrusted.error);
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return {};
}

}  // namespace vesk::posix
