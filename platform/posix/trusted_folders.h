// Whether a folder of ours stands where only we can change it. A folder that another user can
// write, or one above it, lets that user rename our folder away and put their own in its place
// while the program runs: then the next read returns their file and the next write lands in
// their folder. So a base folder (of the data folder, of the configuration folder) is refused
// when it, or any folder above it, is owned by a user other than us and root, or can be written
// by such a user without the sticky bit (a sticky shared folder such as /tmp lets no one rename
// what is ours). Write is judged from the mode bits and, when the folder has one, its access ACL
// (access_acl.h): write for others, for a named user other than us and root, or for a group
// (the folder's own or a named one) that is not ours alone (group_members.h: a user-private
// group, so a user's own 0775 folders under umask 002 stay trusted). Each folder is examined
// through an O_PATH descriptor held while it is judged (walk.h), so a folder the person may pass
// through but not list (root's 0711 or 0751) is examined as well as a readable one. When its ACL
// cannot be read, the mode alone decides only if it shows no write for the group (with an ACL, its
// mask) nor for others; otherwise the folder could not be examined and is refused. The group and
// user databases are read only when a group could write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::posix {

// What is wrong with a refused folder.
enum class FolderDistrust : std::uint8_t {
    none = 0,            // nothing: every folder is trusted
    othersCanWrite = 1,  // another user can write it
    foreignOwner = 2,    // it belongs to neither us nor root
    unexamined = 3,      // it could not be examined (`error` says why)
};

struct UntrustedFolder {
    std::string folder;  // empty with none
    FolderDistrust cause = FolderDistrust::none;
    int error = 0;  // the errno, with unexamined
};

// The first folder, from `canonical` itself up to "/", that such a user could change, or one that
// cannot be examined, and why; none when there is none. `canonical` is "/" or a normal absolute
// path (paths.h) with no link on it; anything else is named itself, as unexamined (EINVAL).
UntrustedFolder folderOthersCanChange(std::string_view canonical);

// The refused folder, quoted, and what is wrong with it: "\"/srv\" can be written by another
// user", "... belongs to neither this user nor root", "... could not be examined: <errno text>".
// Empty with none.
std::string untrustedFolderReason(const UntrustedFolder& untrusted);

}  // namespace vesk::posix
