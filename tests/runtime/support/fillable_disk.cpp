/*
 * Simulates a full disk by placing a wrapper VFS in front of SQLite's default one. Files opened
 * through it forward their calls to the real VFS, except that writes and shared-memory growth fail
 * while the file's path begins with the filled folder. One global state object holds the real VFS,
 * the registered wrapper, the folder and the refusal count. The constructor creates it and the
 * destructor removes it, so connections opened in between must be closed before the object goes
 * away.
 */
#include "runtime/support/fillable_disk.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vesk::runtime::testing {
namespace {

// The file as the wrapper opens it: the real VFS's file follows in the same allocation.
struct WrappedFile {
    // Must stay the first member: SQLite only knows the sqlite3_file pointer, and the callbacks
    // cast that pointer back to WrappedFile.
    sqlite3_file base;
    sqlite3_file* real;
    const char* name;  // SQLite keeps it valid until xClose; null for a temporary file
};

struct DiskState {
    sqlite3_vfs* previous = nullptr;
    // SQLite keeps a pointer to this struct while it is registered and links it into its own list,
    // so it lives in the heap-allocated state and must not move.
    sqlite3_vfs vfs{};
    // Guards only the folder text, which a test may change while another thread is writing. The
    // counter is atomic and is raised without the lock.
    std::mutex lock;
    std::string filled;  // empty: not full
    std::atomic<int> refused{0};
};

// Null while no FillableDisk exists. It is global because the VFS callbacks reach the state
// through it and not through their arguments.
DiskState* state = nullptr;

// Temporary files have no name and are never refused. For named files the start of the path is
// compared, so the database and its "-wal" or "-journal" companions in the folder are all covered.
// A name shorter than the folder path simply compares unequal.
bool refusesWrite(const WrappedFile* file) {
    if (file->name == nullptr) return false;
    std::lock_guard guard(state->lock);
    if (state->filled.empty()) return false;
    return std::string_view(file->name).substr(0, state->filled.size()) == state->filled;
}

sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<WrappedFile*>(file)->real; }

// Closes the real file but frees nothing: both file objects sit in one allocation that belongs to
// SQLite.
int fileClose(sqlite3_file* file) { return real(file)->pMethods->xClose(real(file)); }
int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}
int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    // The refusal comes before the real VFS is called, so the file keeps its old content, and
    // overwriting existing bytes fails just like appending.
    if (refusesWrite(reinterpret_cast<WrappedFile*>(file))) {
        ++state->refused;
        return SQLITE_FULL;
    }
    return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}
// Truncating, syncing and locking are passed on even while the folder is full, as are reads, so
// SQLite can still roll back in memory, shrink files and read what was stored before.
int fileTruncate(sqlite3_file* file, sqlite3_int64 size) { return real(file)->pMethods->xTruncate(real(file), size); }
int fileSync(sqlite3_file* file, int flags) { return real(file)->pMethods->xSync(real(file), flags); }
int fileSize(sqlite3_file* file, sqlite3_int64* size) { return real(file)->pMethods->xFileSize(real(file), size); }
int fileLock(sqlite3_file* file, int level) { return real(file)->pMethods->xLock(real(file), level); }
int fileUnlock(sqlite3_file* file, int level) { return real(file)->pMethods->xUnlock(real(file), level); }
int fileCheckReservedLock(sqlite3_file* file, int* out) {
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int fileControl(sqlite3_file* file, int op, void* argument) {
    return real(file)->pMethods->xFileControl(real(file), op, argument);
}
int fileSectorSize(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }
int fileDeviceCharacteristics(sqlite3_file* file) {
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
// The unix VFS grows the "-shm" file by writing a byte into each new page; on a full disk that write
// fails with ENOSPC, which it answers as SQLITE_IOERR_SHMSIZE, leaving errno for xGetLastError.
int fileShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
    const auto* wrapped = reinterpret_cast<WrappedFile*>(file);
    // With extend at 0 SQLite only asks whether the region already exists, which needs no disk
    // space, so the call always goes through.
    if (extend != 0 && refusesWrite(wrapped)) {
        std::error_code failed;
        // The error_code overload keeps exceptions from crossing SQLite's C frames. A "-shm" file
        // that does not exist yet sets the error and counts as having no room.
        const std::uintmax_t held = std::filesystem::file_size(std::string(wrapped->name) + "-shm", failed);
        // Regions are numbered from 0, hence the + 1: region 1 of 32768 bytes needs a file of
        // 65536. If the file holds only 32768, the growth is refused; if it already holds 65536,
        // mapping needs no new page and is allowed.
        const auto needed = static_cast<std::uintmax_t>(region + 1) * static_cast<std::uintmax_t>(size);
        if (failed || held < needed) {
            ++state->refused;
            errno = ENOSPC;
            return SQLITE_IOERR_SHMSIZE;
        }
    }
    return real(file)->pMethods->xShmMap(real(file), region, size, extend, memory);
}
int fileShmLock(sqlite3_file* file, int offset, int count, int flags) {
    return real(file)->pMethods->xShmLock(real(file), offset, count, flags);
}
void fileShmBarrier(sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); }
int fileShmUnmap(sqlite3_file* file, int deleteFlag) { return real(file)->pMethods->xShmUnmap(real(file), deleteFlag); }

// Version 2: the shared-memory calls WAL needs, and no memory mapping (xFetch answers nothing, so
// SQLite reads through xRead).
constexpr sqlite3_io_methods kMethods{2,
                                      fileClose,
                                      fileRead,
                                      fileWrite,
                                      fileTruncate,
                                      fileSync,
                                      fileSize,
                                      fileLock,
                                      fileUnlock,
                                      fileCheckReservedLock,
                                      fileControl,
                                      fileSectorSize,
                                      fileDeviceCharacteristics,
                                      fileShmMap,
                                      fileShmLock,
                                      fileShmBarrier,
                                      fileShmUnmap,
                                      nullptr,
                                      nullptr};

// The order of the steps keeps the wrapper's method table null until the real file is open,
// because SQLite calls xClose on any file whose pMethods is set, even when xOpen has failed.
int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* wrapped = reinterpret_cast<WrappedFile*>(file);
    wrapped->base.pMethods = nullptr;
    // The real file object starts right behind the wrapper; the constructor reserves this space
    // through szOsFile.
    wrapped->real = reinterpret_cast<sqlite3_file*>(wrapped + 1);
    wrapped->name = name;
    const int opened = state->previous->xOpen(state->previous, name, wrapped->real, flags, outFlags);
    if (opened != SQLITE_OK || wrapped->real->pMethods == nullptr) {
        // A VFS may set its method table and still report failure. SQLite sees only the wrapper
        // with its null table and will not close it, so the real file has to be closed here.
        if (wrapped->real->pMethods != nullptr) wrapped->real->pMethods->xClose(wrapped->real);
        // Success without a method table would leave nothing to forward to, so it is reported as a
        // failure to open.
        return opened == SQLITE_OK ? SQLITE_CANTOPEN : opened;
    }
    wrapped->base.pMethods = &kMethods;
    return SQLITE_OK;
}
// Like the other VFS forwards, this hands over the real VFS's own struct and not the wrapper,
// since its functions may read private data from the struct they are given.
int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) {
    return state->previous->xDelete(state->previous, name, syncDir);
}
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return state->previous->xAccess(state->previous, name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return state->previous->xFullPathname(state->previous, name, size, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) { return state->previous->xDlOpen(state->previous, name); }
void vfsDlError(sqlite3_vfs*, int size, char* out) { state->previous->xDlError(state->previous, size, out); }
void (*vfsDlSym(sqlite3_vfs*, void* library, const char* symbol))(void) {
    return state->previous->xDlSym(state->previous, library, symbol);
}
void vfsDlClose(sqlite3_vfs*, void* library) { state->previous->xDlClose(state->previous, library); }
int vfsRandomness(sqlite3_vfs*, int size, char* out) {
    return state->previous->xRandomness(state->previous, size, out);
}
int vfsSleep(sqlite3_vfs*, int microseconds) { return state->previous->xSleep(state->previous, microseconds); }
int vfsCurrentTime(sqlite3_vfs*, double* now) { return state->previous->xCurrentTime(state->previous, now); }
int vfsGetLastError(sqlite3_vfs*, int size, char* out) {
    return state->previous->xGetLastError(state->previous, size, out);
}
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
    return state->previous->xCurrentTimeInt64(state->previous, now);
}

}  // namespace

FillableDisk::FillableDisk() {
    // A second object would overwrite the shared state, and the wrapper would end up forwarding to
    // itself as the default VFS.
    if (state != nullptr) throw std::logic_error("one FillableDisk at a time");
    sqlite3_vfs* previous = sqlite3_vfs_find(nullptr);
    // xCurrentTimeInt64 exists only from interface version 2 on; with an older VFS the forward
    // would read past the end of its struct.
    if (previous == nullptr || previous->iVersion < 2) throw std::runtime_error("no default SQLite VFS");
    state = new DiskState();
    state->previous = previous;
    sqlite3_vfs& vfs = state->vfs;
    vfs.iVersion = 2;
    // SQLite allocates this many bytes for each file, so the sum has to cover the wrapper and the
    // real VFS's file behind it.
    vfs.szOsFile = static_cast<int>(sizeof(WrappedFile)) + previous->szOsFile;
    vfs.mxPathname = previous->mxPathname;
    vfs.zName = "halvo-test-fillable-disk";
    vfs.xOpen = vfsOpen;
    vfs.xDelete = vfsDelete;
    vfs.xAccess = vfsAccess;
    vfs.xFullPathname = vfsFullPathname;
    vfs.xDlOpen = vfsDlOpen;
    vfs.xDlError = vfsDlError;
    vfs.xDlSym = vfsDlSym;
    vfs.xDlClose = vfsDlClose;
    vfs.xRandomness = vfsRandomness;
    vfs.xSleep = vfsSleep;
    vfs.xCurrentTime = vfsCurrentTime;
    vfs.xGetLastError = vfsGetLastError;
    vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    // The 1 makes the wrapper the default, so databases opened without naming a VFS pass through
    // it. If registration fails, the state is cleared again so that a later FillableDisk can still
    // be constructed.
    if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK) {
        delete state;
        state = nullptr;
        throw std::runtime_error("the fillable disk could not be registered");
    }
}

FillableDisk::~FillableDisk() {
    // Unregistering comes first because SQLite still points into the state that is deleted below.
    sqlite3_vfs_unregister(&state->vfs);
    sqlite3_vfs_register(state->previous, 1);  // the default again, not whichever SQLite would pick
    delete state;
    state = nullptr;
}

// Replaces any folder set before, so one folder at a time is full. The folder need not exist yet:
// weakly_canonical resolves the part that does and keeps the rest.
void FillableDisk::fill(const std::filesystem::path& folder) {
    std::lock_guard guard(state->lock);
    // SQLite names files by their full path with links resolved.
    state->filled = std::filesystem::weakly_canonical(folder).string();
}

// Writes succeed again from the next call on, including on files that are already open, since the
// folder is checked at every write. The refusal count is kept.
void FillableDisk::empty() {
    std::lock_guard guard(state->lock);
    state->filled.clear();
}

// Counts refused shared-memory growth as well as refused writes, over the whole life of the
// object.
int FillableDisk::refusedWrites() const {
    return state->refused.load();
}

}  // namespace vesk::runtime::testing
