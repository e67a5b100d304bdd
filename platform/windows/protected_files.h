// Protected files and folders: the one layer through which the local stores touch the disk. Free,
// stateless functions over UTF-8 paths that never throw for I/O failures and report only true or
// false (or a value or nothing); the caller decides what to tell the user. Four rules hold:
//   1. Every path is a normal absolute path (posix/paths.h); any other spelling ("." or ".."
//      components, doubled or trailing '/', relative, invalid UTF-8, empty) fails without touching
//      the disk.
//   2. Every folder and file we own is owner-only (posix/owner_only.h): created 0700 or 0600; an
//      existing object of ours with a looser mode is tightened; an object owned by another user is
//      refused and left untouched.
//   3. Links are never followed: every path is walked from "/" without following a link
//      (posix/walk.h), a link as the last component is refused or, for removal, removed as a link,
//      and files with more than one hard link are refused where a function says so.
//   4. Replacement is atomic and durable (posix/atomic_write.h).
// Every descriptor opened here is closed before the function returns, except the one
// openSingleLinkFile hands to its caller. A live SQLite file is only ever looked at with fstatat
// and changed with fchmodat, never opened, since closing a descriptor would drop SQLite's locks
// on it.
#pragma once

#include "posix/descriptor.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::windows_platform {

// What one object's owner and mode say; both false when its status cannot be read.
struct OwnerOnlyDaclCheck {
    bool ownerTrusted = false;     // owned by the effective user
    bool onlyTrustedAces = false;  // no access for the group or for others
};

// The check of an open descriptor (a folder, or an O_PATH descriptor). Changes nothing.
OwnerOnlyDaclCheck verifyOwnerOnlyDacl(int fd);

// Gives an existing file or folder of ours its owner-only mode unless it already has it; refuses
// a link, anything but a file or folder, and an object of another owner (left untouched).
bool applyOwnerOnlyDacl(std::string_view path);

// applyOwnerOnlyDacl for an object that must be a file (expectFile, with exactly one link) or a
// folder; anything else fails untouched.
bool protectExistingPath(std::string_view path, bool expectFile);

// The folder at the path, opened without following a link anywhere; invalid when it fails.
posix::Descriptor openVerifiedDirectory(std::string_view path);

// Creates the folder (0700; one level: the parent must exist) if missing, and leaves it owner-only.
bool ensureProtectedDirectory(std::string_view path);

// fsync of the folder, after moves and removals that must survive a power loss.
bool flushDirectory(std::string_view path);

// Removes a file or a whole folder tree without following links (a link is removed as a link);
// a missing path counts as removed. Stops at the first child that fails; nothing is rolled back.
bool removeTreeProtected(std::string_view path);

// True when the path names anything (a link included), false when it or a folder on its way is
// missing, nothing for a link on the way, any other error and an unusable path.
std::optional<bool> pathExists(std::string_view path);

// 0 for a missing path; the size of a regular file with one link; nothing otherwise.
std::optional<std::uint64_t> regularFileSize(std::string_view path);

// The whole regular file (links not counted) when it holds at most maximumBytes; nothing
// otherwise. A failed read zero-fills what it had read before the buffer is released: secrets are
// read through here.
std::optional<std::vector<std::uint8_t>> readFileBounded(std::string_view path, std::uint64_t maximumBytes);

// Exactly `length` bytes at `offset` of a regular file with one link; nothing when the file is
// shorter than offset + length. Length 0 inside the file gives an empty vector.
std::optional<std::vector<std::uint8_t>> readFileChunk(std::string_view path, std::uint64_t offset,
                                                       std::uint64_t length);

// A regular file with one link, opened read-only and close-on-exec without following a link, and
// its size when it was opened. The descriptor keeps naming that file whatever later happens to
// the path, so what is read through it is that file's bytes.
struct OpenedFile {
    posix::Descriptor file;
    std::uint64_t size = 0;
};
std::optional<OpenedFile> openSingleLinkFile(std::string_view path);

// readFileChunk's rule for an opened file and the size it was opened with.
std::optional<std::vector<std::uint8_t>> readOpenFileChunk(const OpenedFile& opened, std::uint64_t offset,
                                                           std::uint64_t length);

// The names in a folder reached without following a link ("." and ".." left out); nothing when it
// cannot be opened or listed.
std::optional<std::vector<std::string>> listFolder(std::string_view path);

// Appends bytes to a regular file with one link whose size is exactly expectedSize (0 may create
// it, mode 0600), then flushes it. A failed append cuts the file back to expectedSize.
bool openAppendableFile(std::string_view path, std::uint64_t expectedSize, std::span<const std::uint8_t> bytes);

// Replaces the file (or, with failIfExists, only creates it) with exactly these bytes; see
// posix/atomic_write.h. The parent folder must already exist.
bool writeFileAtomically(std::string_view path, std::span<const std::uint8_t> bytes, bool failIfExists);

// Removes a file (not a folder); a missing one counts as removed.
bool removeFile(std::string_view path);

}  // namespace vesk::windows_platform
