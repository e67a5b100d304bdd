/*
 * Decides whether a logout folder, a profile name and a database path fit together, and derives
 * the relative path from the database's folder to the logout folder. Paths are split into
 * components, compared or extended as lists, and joined again for file system calls.
 * checkProfileLayout tests the names and folders before the database file, so a verdict about the
 * file itself implies that its path was already right. Nothing here creates, opens or changes a
 * file, and no state is kept between calls.
 */
#include "handle/profile_layout.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace vesk::runtime {
namespace {

constexpr std::string_view kLogoutFolderName = "logout-v1";
constexpr std::string_view kProfilesFolderName = "profiles";
constexpr std::string_view kDatabaseFileName = "runtime.sqlite3";

// The parts are views into `path`, so its text must outlive them. For "/a//b" the empty pieces
// before "a" and between the double slash are skipped, giving "a" and "b"; "." and ".." stay
// ordinary components.
std::vector<std::string_view> componentsOf(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t next = std::min(path.find('/', at), path.size());
        if (next > at) parts.push_back(path.substr(at, next - at));
        at = next + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string_view>& parts) {
    std::string path;
    for (const std::string_view part : parts) {
        path += '/';
        path += part;
    }
    return path;
}

// stat follows links, so a link that leads to a folder counts as one; checkDatabaseFile uses lstat
// instead, to see a link itself.
bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// B itself: missing or one regular file holds; anything else breaks the last rule.
ProfileLayoutCheck checkDatabaseFile(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        // Only ENOENT counts as missing; a lookup that fails with EACCES, for example, does not
        // hold.
        return errno == ENOENT ? ProfileLayoutCheck::holds : ProfileLayoutCheck::databaseNotSingleFile;
    }
    if (S_ISDIR(status.st_mode)) return ProfileLayoutCheck::databaseIsFolder;
    if (S_ISLNK(status.st_mode)) return ProfileLayoutCheck::databaseIsLink;
    return S_ISREG(status.st_mode) && status.st_nlink == 1 ? ProfileLayoutCheck::holds
                                                            : ProfileLayoutCheck::databaseNotSingleFile;
}

}  // namespace

bool logoutFolderNameHolds(std::string_view logoutDirectory) {
    if (!logoutDirectory.starts_with('/')) return false;
    const std::vector<std::string_view> parts = componentsOf(logoutDirectory);
    return !parts.empty() && parts.back() == kLogoutFolderName;
}

ProfileLayoutCheck checkProfileLayout(std::string_view logoutDirectory, std::string_view profileName,
                                      std::string_view databasePath) {
    if (!logoutFolderNameHolds(logoutDirectory) || !databasePath.starts_with('/')) {
        return ProfileLayoutCheck::layoutInvalid;
    }
    std::vector<std::string_view> parent = componentsOf(logoutDirectory);
    parent.pop_back();
    std::vector<std::string_view> expected = parent;
    expected.push_back(kProfilesFolderName);
    if (!isFolder(joined(expected))) return ProfileLayoutCheck::layoutInvalid;
    // A name that is empty or contains '/' cannot pass the comparison below, since componentsOf
    // yields no such part.
    expected.push_back(profileName);
    if (!isFolder(joined(expected))) return ProfileLayoutCheck::layoutInvalid;
    expected.push_back(kDatabaseFileName);
    if (componentsOf(databasePath) != expected) return ProfileLayoutCheck::layoutInvalid;
    return checkDatabaseFile(joined(expected));
}

std::string_view profileLayoutRefusalReason(ProfileLayoutCheck check) {
    switch (check) {
        case ProfileLayoutCheck::databaseIsFolder: return "runtime_database_path_is_folder";
        case ProfileLayoutCheck::databaseIsLink: return "runtime_database_path_is_link";
        case ProfileLayoutCheck::databaseNotSingleFile: return "runtime_database_path_not_single_file";
        case ProfileLayoutCheck::holds:
        case ProfileLayoutCheck::layoutInvalid: break;
    }
    return {};
}

std::string logoutLayoutValue(std::string_view logoutDirectory, std::string_view databasePath) {
    if (!logoutDirectory.starts_with('/') || !databasePath.starts_with('/')) return {};
    const std::vector<std::string_view> target = componentsOf(logoutDirectory);
    std::vector<std::string_view> folder = componentsOf(databasePath);
    if (folder.empty()) return {};
    folder.pop_back();
    // With "/a/b" and "/a/c/f", folder is "a", "c" and common becomes 1: one step up, then "b",
    // gives "../b".
    std::size_t common = 0;
    while (common < target.size() && common < folder.size() && target[common] == folder[common]) ++common;
    std::string value;
    for (std::size_t up = common; up < folder.size(); ++up) value += value.empty() ? ".." : "/..";
    for (std::size_t down = common; down < target.size(); ++down) {
        if (!value.empty()) value += '/';
        value += target[down];
    }
    // Nothing was added when both folders are the same, as with "/a" and "/a/f".
    return value.empty() ? std::string(".") : value;
}

}  // namespace vesk::runtime
