/*
 * Replaces files through a temporary sibling and clears away siblings left behind.
 * replaceFileAtomically runs openTemporaryFile, writeAll and fsync in that order, then moves the
 * result into place, through renameNoReplace when the target must not exist yet.
 * removeStaleTemporaries walks a tree separately and must not run beside a writer, whose
 * unfinished file it would delete. Names are resolved against held folder descriptors, not full
 * paths.
 */
#include "posix/atomic_write.h"

#include "posix/descriptor.h"
#include "posix/owner_only.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

namespace vesk::posix {
namespace {

// Deeper than any folder the data tree has; a deeper tree is not ours to walk.
constexpr int kStaleTemporarySweepDepth = 16;

// A file called just ".new" does not count, as no target name is left before the suffix.
bool isTemporaryName(std::string_view name) {
    const std::string_view suffix(kTemporarySuffix);
    return name.size() > suffix.size() && name.ends_with(suffix);
}

void removeStaleTemporariesAt(int folderFd, int depth) {
    // Names are gathered first and acted on once the listing is closed, so nothing is removed
    // while it is being read and no listing stays open during the recursion.
    std::vector<std::string> temporaries;
    std::vector<std::string> folders;
    {
        // closedir also closes the descriptor given to fdopendir; the duplicate keeps folderFd
        // open for the calls below.
        const int listFd = ::dup(folderFd);
        DIR* listing = listFd < 0 ? nullptr : ::fdopendir(listFd);
        if (listing == nullptr) {
            if (listFd >= 0) ::close(listFd);
            return;
        }
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name(entry->d_name);
            struct stat status {};
            if (name == "." || name == ".." ||
                ::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !ownerIsTrusted(status)) {
                continue;
            }
            if (S_ISDIR(status.st_mode)) {
                folders.emplace_back(name);
            } else if (S_ISREG(status.st_mode) && isTemporaryName(name)) {
                temporaries.emplace_back(name);
            }
        }
        ::closedir(listing);
    }
    for (const std::string& name : temporaries) {
        ::unlinkat(folderFd, name.c_str(), 0);
    }
    // Tested after the unlinking, so a folder at depth 16 is still swept but not descended into.
    if (depth >= kStaleTemporarySweepDepth) {
        return;
    }
    for (const std::string& name : folders) {
        // O_NOFOLLOW again, because the entry may have become a link since it was listed.
        const Descriptor folder(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.valid()) {
            removeStaleTemporariesAt(folder.get(), depth + 1);
        }
    }
}

}  // namespace

void removeStaleTemporaries(int folderFd) {
    removeStaleTemporariesAt(folderFd, 0);
}

// File systems without RENAME_NOREPLACE get the same guarantee from linkat, which never replaces
// an existing name.
bool renameNoReplace(int parentFd, const std::string& from, const std::string& to) {
    if (::renameat2(parentFd, from.c_str(), parentFd, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // Only these two errors lead to the linkat fallback; others, EEXIST among them, return with
    // errno untouched.
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    if (::linkat(parentFd, from.c_str(), parentFd, to.c_str(), 0) != 0) {
        return false;
    }
    ::unlinkat(parentFd, from.c_str(), 0);  // the target is in place; a stale link only costs space
    return true;
}

Descriptor openTemporaryFile(int parentFd, const std::string& temporary) {
    Descriptor file(
        ::openat(parentFd, temporary.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kOwnerOnlyFileMode));
    struct stat status {};
    // The open has no O_TRUNC, so a file that fails these checks keeps its content. A second link
    // would mean that writing here also changes the file under another name.
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
        !ownerIsTrusted(status)) {
        return Descriptor{};
    }
    if ((status.st_mode & 07777) != kOwnerOnlyFileMode && ::fchmod(file.get(), kOwnerOnlyFileMode) != 0) {
        return Descriptor{};
    }
    return file;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // 2,500,000 bytes go out as 1,048,576 twice and then 402,848, if no call writes short; a
        // short write just moves the span on by what was written.
        const std::size_t piece = std::min(bytes.size(), kWritePieceBytes);
        const ssize_t written = ::write(fd, bytes.data(), piece);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool replaceFileAtomically(int parentFd, const std::string& name, std::span<const std::uint8_t> bytes,
                           bool failIfExists) {
    const std::string temporary = name + kTemporarySuffix;
    {
        Descriptor file = openTemporaryFile(parentFd, temporary);
        // The flush must precede the rename, or a crash could leave the target's name on
        // incomplete content.
        if (!file.valid() || ::ftruncate(file.get(), 0) != 0 || !writeAll(file.get(), bytes) ||
            ::fsync(file.get()) != 0) {
            return false;
        }
    }
    const bool moved = failIfExists ? renameNoReplace(parentFd, temporary, name)
                                    : ::renameat(parentFd, temporary.c_str(), parentFd, name.c_str()) == 0;
    if (!moved) {
        ::unlinkat(parentFd, temporary.c_str(), 0);
        return false;
    }
    // Makes the rename itself durable. False from here comes after the move, so `name` already
    // holds the new content.
    return ::fsync(parentFd) == 0;
}

}  // namespace vesk::posix
