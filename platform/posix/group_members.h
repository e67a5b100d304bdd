// Whether a group is ours alone. Write access for a group is as good as our own only when no
// other account is in it: none named in its member list and none with it as primary group (a
// user-private group, as Debian makes one per user). Read from the group and user databases
// through the name service, which may be slow (a directory server): ask only when a group could
// write. The user database is walked under a process-wide lock, its cursor being shared.
#pragma once

#include <sys/types.h>

namespace vesk::posix {

// `group` is the effective group, its member list names only the effective user, and no account
// but the effective user's has it as primary group. False when a database cannot be read or a
// listed member is not a known account.
bool groupIsOursAlone(gid_t group);

}  // namespace vesk::posix
