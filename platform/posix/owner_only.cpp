/*
 * Judges ownership and mode bits from a stat result the caller already holds; nothing here changes
 * the object.
 */
#include "posix/owner_only.h"

#include <unistd.h>

namespace vesk::posix {

bool ownerIsTrusted(const struct stat& status) {
    return status.st_uid == ::geteuid();
}

bool modeIsOwnerOnly(const struct stat& status) {
    return (status.st_mode & 077) == 0;
}

mode_t ownerOnlyModeFor(const struct stat& status) {
    if (S_ISDIR(status.st_mode)) {
        return kOwnerOnlyFolderMode;
    }
    // 0644 gives 0600 and 0444 gives 0400; execute and special bits are dropped.
    const mode_t ownerBits = status.st_mode & 0600;
    return ownerBits == 0 ? kOwnerOnlyFileMode : ownerBits;
}

bool hasOwnerOnlyMode(const struct stat& status) {
    return (status.st_mode & 07777) == ownerOnlyModeFor(status);
}

}  // namespace vesk::posix
