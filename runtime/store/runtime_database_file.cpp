#include "store/runtime_database_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

namespace vesk::runtime {
namespace {

// A write-ahead log starts with a 32-byte header; every frame follows it.
constexpr off_t kWalHeaderBytes = 32;
// The largest file SQLite reads as holding no page (see the header).
constexpr off_t kLargestEmptyFileBytes = 1;

// The size of the file at `path` (the last component not followed); none when it is missing.
std::optional<off_t> sizeOf(const std::string& path, bool& failed) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        failed = errno != ENOENT;
        return std::nullopt;
    }
    return status.st_size;
}

}  // namespace

RuntimeDatabaseFileState runtimeDatabaseFileState(std::string_view databasePath) {
    const std::string path(databasePath);
    bool failed = false;
    const std::optional<off_t> size = sizeOf(path, failed);
    if (failed) return RuntimeDatabaseFileState::unknown;
    if (size && *size > kLargestEmptyFileBytes) return RuntimeDatabaseFileState::holdsPages;
    const std::optional<off_t> log = sizeOf(path + "-wal", failed);
    if (failed) return RuntimeDatabaseFileState::unknown;
    const bool logHoldsFrames = log && *log > kWalHeaderBytes;
    if (!size) return logHoldsFrames ? RuntimeDatabaseFileState::missingBesideLog : RuntimeDatabaseFileState::missing;
    return logHoldsFrames ? RuntimeDatabaseFileState::emptyBesideLog : RuntimeDatabaseFileState::empty;
}

}  // namespace vesk::runtime
