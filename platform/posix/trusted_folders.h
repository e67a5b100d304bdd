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
// through a descriptor held while it is judged; the group and user databases are read only when
// a group could write.
#pragma once

#include <string>
#include <string_view>

namespace vesk::posix {

// The first folder, from `canonical` itself up to "/", that such a user could change, or one that
// cannot be examined; empty when there is none. `canonical` is "/" or a normal absolute path
// (paths.h) with no link on it; anything else is named itself.
std::string folderOthersCanChange(std::string_view canonical);

}  // namespace vesk::posix
