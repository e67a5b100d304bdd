// Opening folders without following links. A normal absolute path (paths.h) is walked from "/"
// one component at a time with openat(O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC), so a symbolic link
// anywhere on the way, the last component included, fails the walk; the caller then works
// relative to the held folder descriptor (openat, fstatat, renameat, unlinkat, mkdirat), so the
// folder it checked is the folder it changes. The folders on the way are only passed through:
// they are held with O_PATH, which needs search permission alone, so a folder the person may pass
// but not list (root's 0711 above a home, say) is no obstacle. Only the folder a walk ends at is
// opened for reading, as its callers fsync, fchmod and list it, which an O_PATH descriptor refuses.
//
// A folder held (HeldFolder: a data folder's root for the life of its DataDirectory) is reached
// through its held descriptor instead: a walk of a path at or below it starts there, so renaming
// that folder or one above it away and putting another in its place changes nothing the program
// opens or writes afterwards. The longest held folder that is a prefix of the path wins.
#pragma once

#include "posix/descriptor.h"

#include <optional>
#include <string>
#include <string_view>

namespace vesk::posix {

// The folder at `path` ("/" or a normal absolute path), opened read-only; none when the path is
// not of that form, a component is missing, not a folder or a link, or cannot be opened. Then
// `failure`, when given, receives the errno of the step that failed (EINVAL for the path's form,
// ENOENT or ENOTDIR for a missing way, ELOOP for a link).
Descriptor openDirectoryNoFollow(std::string_view path, int* failure = nullptr);

// The same walk, the folder at `path` held with O_PATH like the ones on the way: for looking at a
// folder (fstat, fstatat, openat below it; its extended attributes through "/proc/self/fd/<n>")
// that the person may pass through but not read. fsync, fchmod, listing and fgetxattr refuse it.
Descriptor holdDirectoryNoFollow(std::string_view path, int* failure = nullptr);

struct ParentAndName {
    Descriptor parent;
    std::string name;
};

// The parent folder of `path`, walked as above, and the path's last component; none when the
// path is not normal and absolute or the walk fails (`failure` as above).
std::optional<ParentAndName> openParentNoFollow(std::string_view path, int* failure = nullptr);

class HeldFolder {
public:
    // Opens `path` as above and holds it until destroyed; valid() is false when it cannot be opened.
    explicit HeldFolder(std::string path);
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    bool valid() const noexcept { return folder_.valid(); }

private:
    std::string path_;
    Descriptor folder_;
};

}  // namespace vesk::posix
