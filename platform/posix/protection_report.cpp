/*
 * Words what is wrong with a file or folder, and writes lines to stderr without repeats. The
 * reason functions only build text: the one given a folder descriptor stats the name, hands the
 * result to the other and falls back to the errno text. Printing is a separate call, whose record
 * of said texts is shared by all threads.
 */
#include "posix/protection_report.h"

#include "posix/owner_only.h"

#include <fcntl.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <system_error>

namespace vesk::posix {

namespace {

const char* objectKind(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "an object of an unknown kind";
}

}  // namespace

void reportProtectionOnce(const std::string& text) {
    static std::mutex mutex;
    static std::set<std::string> said;
    const std::lock_guard guard(mutex);
    // The text is recorded before it is written, so a failed write is not tried again.
    if (!said.insert(text).second) {
        return;
    }
    std::fprintf(stderr, "halvo: %s\n", text.c_str());
    std::fflush(stderr);
}

std::string unusableObjectReason(const struct stat& status, ExpectedObject expected,
                                 std::optional<std::uint64_t> size) {
    // The first fault found is the only one named, so another user's FIFO is reported by its kind,
    // not its owner.
    if (S_ISLNK(status.st_mode)) {
        return "it is a symbolic link";
    }
    const bool folder = expected == ExpectedObject::folder;
    if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) {
        return std::string("it is ") + objectKind(status.st_mode) + ", not " + (folder ? "a folder" : "a regular file");
    }
    if (!ownerIsTrusted(status)) {
        return "it belongs to user " + std::to_string(status.st_uid) + ", not to this user";
    }
    // A folder's link count may include its subfolders, so only files are held to one link.
    if (!folder && status.st_nlink != 1) {
        return "it has " + std::to_string(status.st_nlink) + " links";
    }
    if (!folder && size && static_cast<std::uint64_t>(status.st_size) != *size) {
        return "it holds " + std::to_string(status.st_size) + " bytes, not " + std::to_string(*size);
    }
    return {};
}

std::string unusableObjectReasonAt(int folderFd, const std::string& name, ExpectedObject expected,
                                   std::optional<std::uint64_t> size, int error) {
    struct stat status {};
    // fstatat may change errno, so the earlier failure's code comes in as `error`.
    if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (std::string reason = unusableObjectReason(status, expected, size); !reason.empty()) {
            return reason;
        }
    }
    return error == 0 ? std::string("it cannot be used") : std::generic_category().message(error);
}

}  // namespace vesk::posix
