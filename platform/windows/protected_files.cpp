/*
 * Does the disk work of the local stores relative to held folder descriptors. Functions that act
 * on a name first open its parent without following links, then use the *at calls on that
 * descriptor, so a folder swapped on the path afterwards does not redirect them. Whole-file and
 * chunk reads share openReadable and readExactly, mode changes go through applyOwnerOnlyAt, and
 * tree removal recurses through removeTreeAt and removeChildren. No state is kept between calls,
 * but some answers depend on the errno of the call just before.
 */
#include "windows/protected_files.h"

#include "posix/atomic_write.h"
#include "posix/owner_only.h"
#include "posix/paths.h"
#include "posix/walk.h"

#include "crypto/wipe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

namespace vesk::windows_platform {

namespace {

using posix::Descriptor;

enum class Expect : std::uint32_t { any = 0, file = 1, folder = 2 };

// A missing object or a missing folder on the way.
bool isMissing(int error) {
    return error == ENOENT || error == ENOTDIR;
}

std::optional<struct stat> statAt(int parentFd, const std::string& name) {
    struct stat status {};
    // A failure leaves errno as fstatat set it; removeTreeAt and pathExists read it right after an
    // empty answer, so no other call may come in between.
    if (::fstatat(parentFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return status;
}

// The owner-only rule for the object `name` in the held folder, without opening it.
bool applyOwnerOnlyAt(int parentFd, const std::string& name, Expect expect) {
    const std::optional<struct stat> status = statAt(parentFd, name);
    if (!status) {
        return false;
    }
    const bool folder = S_ISDIR(status->st_mode);
    if (!folder && !S_ISREG(status->st_mode)) {
        return false;  // a link, or no file at all
    }
    // The link count matters for Expect::file alone. With `any`, a file with several names passes,
    // and a mode change then shows under all of them.
    if ((expect == Expect::file && (folder || status->st_nlink != 1)) || (expect == Expect::folder && !folder)) {
        return false;
    }
    if (!posix::ownerIsTrusted(*status)) {
        return false;
    }
    if (posix::hasOwnerOnlyMode(*status)) {
        return true;
    }
    // The flag keeps a link put in place after the status was read from passing the change on to
    // its target.
    return ::fchmodat(parentFd, name.c_str(), posix::ownerOnlyModeFor(*status), AT_SYMLINK_NOFOLLOW) == 0;
}

bool applyOwnerOnly(std::string_view path, Expect expect) {
    const std::optional<posix::ParentAndName> opened = posix::openParentNoFollow(path);
    return opened && applyOwnerOnlyAt(opened->parent.get(), opened->name, expect);
}

// Opens a regular file for reading without following a link; its status goes to `status`.
Descriptor openReadable(std::string_view path, struct stat& status) {
    const std::optional<posix::ParentAndName> opened = posix::openParentNoFollow(path);
    if (!opened) {
        return Descriptor{};
    }
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, which the
    // S_ISREG test then refuses.
    Descriptor file(::openat(opened->parent.get(), opened->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        return Descriptor{};
    }
    return file;
}

// Reads exactly bytes.size() bytes at offset; false on an error or an early end.
bool readExactly(int fd, std::uint64_t offset, std::span<std::uint8_t> bytes) {
    // pread may return less than asked, so the span and the offset advance together: asking for 10
    // bytes at 100 and getting 4 leaves 6 to read at 104. A result of 0 means the file ended too
    // early. An empty span succeeds without any read.
    while (!bytes.empty()) {
        const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// Declared ahead because it and removeChildren call each other, one round per folder level; each
// level keeps its folder's descriptor open until the children are gone.
bool removeTreeAt(int parentFd, const std::string& name);

// The names in the held folder, "." and ".." left out; nothing when the listing fails.
std::optional<std::vector<std::string>> namesIn(int folderFd) {
    // closedir also closes the descriptor given to fdopendir, so a duplicate is handed over and
    // the caller keeps its own. Both share one read position, so `folderFd` must be freshly
    // opened, as it is by both callers, or entries could be left out.
    const int listFd = ::dup(folderFd);
    if (listFd < 0) {
        return std::nullopt;
    }
    DIR* listing = ::fdopendir(listFd);
    if (listing == nullptr) {
        ::close(listFd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    errno = 0;
    // readdir returns null at the end and on an error alike; only errno tells them apart, so it is
    // zeroed before each call.
    while (const dirent* entry = ::readdir(listing)) {
        std::string child(entry->d_name);
        if (child != "." && child != "..") {
            names.push_back(std::move(child));
        }
        errno = 0;
    }
    // Taken before closedir, which may change errno.
    const bool listed = errno == 0;
    ::closedir(listing);
    return listed ? std::optional(std::move(names)) : std::nullopt;
}

// Removes every child of the held folder.
bool removeChildren(int folderFd) {
    const std::optional<std::vector<std::string>> names = namesIn(folderFd);
    if (!names) {
        return false;
    }
    // The names were collected beforehand, so removing entries cannot disturb a listing in
    // progress.
    for (const std::string& child : *names) {
        if (!removeTreeAt(folderFd, child)) {
            return false;
        }
    }
    return true;
}

bool removeTreeAt(int parentFd, const std::string& name) {
    const std::optional<struct stat> status = statAt(parentFd, name);
    if (!status) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(status->st_mode)) {
        return ::unlinkat(parentFd, name.c_str(), 0) == 0;  // a file, or a link removed as a link
    }
    {
        // If the name has become a link or a file since the status was read, this open fails
        // instead of entering it.
        Descriptor folder(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.valid()) {
            return false;
        }
        // A folder of ours without write permission for us is opened up, as a read-only item would be.
        if ((status->st_mode & S_IWUSR) == 0 && posix::ownerIsTrusted(*status) &&
            ::fchmod(folder.get(), posix::kOwnerOnlyFolderMode) != 0) {
            return false;
        }
        if (!removeChildren(folder.get())) {
            return false;
        }
    }
    // Only an empty folder can be removed this way, so an entry added after the listing makes the
    // call fail.
    return ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

OwnerOnlyDaclCheck verifyOwnerOnlyDacl(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return {};
    }
    return {posix::ownerIsTrusted(status), posix::modeIsOwnerOnly(status)};
}

bool applyOwnerOnlyDacl(std::string_view path) {
    return applyOwnerOnly(path, Expect::any);
}

bool protectExistingPath(std::string_view path, bool expectFile) {
    return applyOwnerOnly(path, expectFile ? Expect::file : Expect::folder);
}

Descriptor openVerifiedDirectory(std::string_view path) {
    return posix::openDirectoryNoFollow(path);
}

bool ensureProtectedDirectory(std::string_view path) {
    const std::optional<posix::ParentAndName> opened = posix::openParentNoFollow(path);
    if (!opened) {
        return false;
    }
    const int parent = opened->parent.get();
    // An existing object is no error yet: whatever holds the name goes through the same check as a
    // new folder, which refuses a file, a link or another user's folder and tightens a loose mode.
    if (::mkdirat(parent, opened->name.c_str(), posix::kOwnerOnlyFolderMode) != 0 && errno != EEXIST) {
        return false;
    }
    return applyOwnerOnlyAt(parent, opened->name, Expect::folder);
}

bool flushDirectory(std::string_view path) {
    const Descriptor folder = openVerifiedDirectory(path);
    return folder.valid() && ::fsync(folder.get()) == 0;
}

bool removeTreeProtected(std::string_view path) {
    int failure = 0;
    const std::optional<posix::ParentAndName> opened = posix::openParentNoFollow(path, &failure);
    if (!opened) {
        // With a folder on the way missing, nothing can exist at the path, so there is nothing to
        // remove; any other error is a failure.
        return failure != EINVAL && isMissing(failure);
    }
    return removeTreeAt(opened->parent.get(), opened->name);
}

std::optional<bool> pathExists(std::string_view path) {
    int failure = 0;
    const std::optional<posix::ParentAndName> opened = posix::openParentNoFollow(path, &failure);
    if (!opened) {
        return isMissing(failure) ? std::optional<bool>(false) : std::nullopt;
    }
    if (statAt(opened->parent.get(), opened->name)) {
        return true;
    }
    // errno still comes from the fstatat in statAt. Errors other than ENOENT leave the question
    // open, so callers must tell nothing apart from false.
    return errno == ENOENT ? std::optional<bool>(false) : std::nullopt;
}

std::optional<std::uint64_t> regularFileSize(std::string_view path) {
    // Asking for existence first lets a missing path give 0 while an unreadable one gives nothing.
    // The path is then walked again, so a file removed in between gives nothing, not 0.
    const std::optional<bool> exists = pathExists(path);
    if (!exists) {
        return std::nullopt;
    }
    if (!*exists) {
        return 0;
    }
    const std::optional<posix::ParentAndName> opened = posix::openParentNoFollow(path);
    const std::optional<struct stat> status = opened ? statAt(opened->parent.get(), opened->name) : std::nullopt;
    if (!status || !S_ISREG(status->st_mode) || status->st_nlink != 1 || status->st_size < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status->st_size);
}

std::optional<std::vector<std::uint8_t>> readFileBounded(std::string_view path, std::uint64_t maximumBytes) {
    struct stat status {};
    const Descriptor file = openReadable(path, status);
    // The bound is tested before the buffer is allocated, so an oversized file costs no memory.
    if (!file.valid() || static_cast<std::uint64_t>(status.st_size) > maximumBytes) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    // Declared after `bytes`, so on a failed read it is destroyed first, while the buffer still
    // exists. It was given the buffer's address, so the vector must not be resized before
    // release().
    crypto::WipeGuard partial(nullptr, bytes.data(), bytes.size());
    if (!readExactly(file.get(), 0, bytes)) {
        return std::nullopt;  // the guard zero-fills what was read
    }
    partial.release();
    return bytes;
}

std::optional<std::vector<std::uint8_t>> readFileChunk(std::string_view path, std::uint64_t offset,
                                                       std::uint64_t length) {
    const std::optional<OpenedFile> opened = openSingleLinkFile(path);
    return opened ? readOpenFileChunk(*opened, offset, length) : std::nullopt;
}

std::optional<OpenedFile> openSingleLinkFile(std::string_view path) {
    struct stat status {};
    Descriptor file = openReadable(path, status);
    if (!file.valid() || status.st_nlink != 1) {
        return std::nullopt;
    }
    return OpenedFile{std::move(file), static_cast<std::uint64_t>(status.st_size)};
}

std::optional<std::vector<std::uint8_t>> readOpenFileChunk(const OpenedFile& opened, std::uint64_t offset,
                                                           std::uint64_t length) {
    // Subtracting avoids the overflow that offset + length could have, and the first test keeps
    // the subtraction from wrapping. With size 100 and offset 90, 10 bytes remain: length 10
    // passes and 11 is refused.
    if (opened.size < offset || opened.size - offset < length || length > std::numeric_limits<std::size_t>::max()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (!readExactly(opened.file.get(), offset, bytes)) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::vector<std::string>> listFolder(std::string_view path) {
    const Descriptor folder = posix::openDirectoryNoFollow(path);
    return folder.valid() ? namesIn(folder.get()) : std::nullopt;
}

bool openAppendableFile(std::string_view path, std::uint64_t expectedSize, std::span<const std::uint8_t> bytes) {
    const std::optional<posix::ParentAndName> opened = posix::openParentNoFollow(path);
    if (!opened || expectedSize > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    const int create = expectedSize == 0 ? O_CREAT : 0;
    const Descriptor file(::openat(opened->parent.get(), opened->name.c_str(),
                                   O_RDWR | create | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, posix::kOwnerOnlyFileMode));
    // The size must match before anything is written, so repeating an append that succeeded does
    // not double it: after 50 bytes were added at 200, a second call expecting 200 finds 250 and
    // refuses.
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
        status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) != expectedSize ||
        ::lseek(file.get(), static_cast<off_t>(expectedSize), SEEK_SET) < 0) {
        return false;
    }
    // Bytes that could not be flushed count as not appended; they are cut off below so that a
    // retry with the same expectedSize can match.
    if (posix::writeAll(file.get(), bytes) && ::fsync(file.get()) == 0) {
        return true;
    }
    ::ftruncate(file.get(), static_cast<off_t>(expectedSize));  // the failure is the answer either way
    return false;
}

bool writeFileAtomically(std::string_view path, std::span<const std::uint8_t> bytes, bool failIfExists) {
    const std::optional<posix::ParentAndName> opened = posix::openParentNoFollow(path);
    return opened && posix::replaceFileAtomically(opened->parent.get(), opened->name, bytes, failIfExists);
}

bool removeFile(std::string_view path) {
    int failure = 0;
    const std::optional<posix::ParentAndName> opened = posix::openParentNoFollow(path, &failure);
    if (!opened) {
        return failure != EINVAL && isMissing(failure);
    }
    return ::unlinkat(opened->parent.get(), opened->name.c_str(), 0) == 0 || errno == ENOENT;
}

}  // namespace vesk::windows_platform
