// Owner-only permissions, the stand-in for the owner-only protected access list: a folder of ours
// is mode 0700, a file 0600, a read-only stored file 0400, always given at creation (never left to
// the umask). Only the effective user is trusted as owner: an object owned by anyone else is
// refused and never changed. A looser mode on an object of ours is tightened.
#pragma once

#include <sys/stat.h>

namespace vesk::posix {

inline constexpr mode_t kOwnerOnlyFolderMode = 0700;
inline constexpr mode_t kOwnerOnlyFileMode = 0600;
inline constexpr mode_t kReadOnlyFileMode = 0400;

// The object's owner is the process's effective user.
bool ownerIsTrusted(const struct stat& status);

// No access bit for the group or for others (the owner's own bits are not judged).
bool modeIsOwnerOnly(const struct stat& status);

// The mode an object of ours must have: 0700 for a folder; for a file its owner read and write
// bits (0600 or 0400; 0600 when it had neither), nothing else.
mode_t ownerOnlyModeFor(const struct stat& status);

// The object's permission bits already equal ownerOnlyModeFor.
bool hasOwnerOnlyMode(const struct stat& status);

}  // namespace vesk::posix
