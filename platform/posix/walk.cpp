#include "posix/walk.h"

#include "posix/paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

namespace vesk::posix {

namespace {

constexpr int kPassThrough = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kForReading = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void report(int* failure, int error) {
    if (failure != nullptr) {
        *failure = error;
    }
}

struct HeldEntry {
    std::string path;
    int fd;
};

std::mutex& heldMutex() {
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: a folder released by a thread still ending at exit finds it whole.
std::vector<HeldEntry>& heldFolders() {
    static std::vector<HeldEntry>* const held = new std::vector<HeldEntry>();
    return *held;
}

// A fresh descriptor of the longest held folder at or above `path`, and the components of the
// rest of the path below it; "/" with the whole path when none is held. The start is opened with
// `lastFlags` when it is the folder asked for, and held to pass through otherwise.
std::pair<Descriptor, std::vector<std::string_view>> walkStart(std::string_view path, int lastFlags) {
    const std::lock_guard guard(heldMutex());
    const HeldEntry* best = nullptr;
    for (const HeldEntry& entry : heldFolders()) {
        const bool below = path == entry.path ||
                           (path.size() > entry.path.size() && path.substr(0, entry.path.size()) == entry.path &&
                            path[entry.path.size()] == '/');
        if (below && (best == nullptr || entry.path.size() > best->path.size())) {
            best = &entry;
        }
    }
    std::vector<std::string_view> rest = pathComponents(best == nullptr ? path : path.substr(best->path.size()));
    const int flags = rest.empty() ? lastFlags : kPassThrough;
    Descriptor start(best == nullptr ? ::open("/", flags) : ::openat(best->fd, ".", flags));
    return {std::move(start), std::move(rest)};
}

// Passing through a folder needs only search permission: the folders on the way are held with
// O_PATH, and only the last one is opened with `lastFlags`.
Descriptor walk(std::string_view path, int* failure, int lastFlags) {
    if (path != "/" && !isNormalAbsolutePath(path)) {
        report(failure, EINVAL);
        return Descriptor{};
    }
    // Named objects, not a structured binding: only those are moved from implicitly on return.
    std::pair<Descriptor, std::vector<std::string_view>> start = walkStart(path, lastFlags);
    Descriptor folder = std::move(start.first);
    const std::vector<std::string_view>& components = start.second;
    if (!folder.valid()) {
        report(failure, errno);
        return folder;
    }
    for (std::size_t at = 0; at < components.size(); ++at) {
        const std::string name(components[at]);
        const int flags = at + 1 == components.size() ? lastFlags : kPassThrough;
        const int next = ::openat(folder.get(), name.c_str(), flags);
        if (next < 0) {
            // With O_DIRECTORY a link fails as ENOTDIR; it must read as a link, not a missing way.
            int error = errno;
            struct stat status {};
            if (error == ENOTDIR && ::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode)) {
                error = ELOOP;
            }
            report(failure, error);
            return Descriptor{};
        }
        folder.reset(next);
    }
    return folder;
}

}  // namespace

Descriptor openDirectoryNoFollow(std::string_view path, int* failure) {
    return walk(path, failure, kForReading);
}

Descriptor holdDirectoryNoFollow(std::string_view path, int* failure) {
    return walk(path, failure, kPassThrough);
}

std::optional<ParentAndName> openParentNoFollow(std::string_view path, int* failure) {
    if (!isNormalAbsolutePath(path)) {
        report(failure, EINVAL);
        return std::nullopt;
    }
    ParentAndName opened{openDirectoryNoFollow(parentPath(path), failure), std::string(lastComponent(path))};
    if (!opened.parent.valid()) {
        return std::nullopt;
    }
    return opened;
}

HeldFolder::HeldFolder(std::string path) : path_(std::move(path)), folder_(openDirectoryNoFollow(path_)) {
    if (folder_.valid()) {
        const std::lock_guard guard(heldMutex());
        heldFolders().push_back(HeldEntry{path_, folder_.get()});
    }
}

HeldFolder::~HeldFolder() {
    if (!folder_.valid()) {
        return;
    }
    const std::lock_guard guard(heldMutex());
    std::vector<HeldEntry>& held = heldFolders();
    const auto found = std::find_if(held.begin(), held.end(), [this](const HeldEntry& entry) {
        return entry.fd == folder_.get();
    });
    if (found != held.end()) {
        held.erase(found);
    }
}

}  // namespace vesk::posix
