// A disk that fills up on demand, for tests of what a full disk does to a real database file.
//
// While a FillableDisk lives, an SQLite VFS of its own is the default one: it hands every call to
// the VFS that was the default before, so files are real files on the real disk, except that
// while the disk is full a write to a file under the filled folder answers SQLITE_FULL, as the
// unix VFS answers a write that meets ENOSPC, and growing the shared memory of a database under it
// (its "-shm" file) answers SQLITE_IOERR_SHMSIZE with errno ENOSPC, as the unix VFS answers the
// write of the new pages that meets a full disk (so SQLite reads "disk I/O error" and
// sqlite3_system_errno ENOSPC). Reads, locks, syncs, truncations and mapping shared memory the
// file already holds go through. The
// previous default is the default again when the object goes away; connections opened meanwhile
// must be closed first. One FillableDisk at a time per process.
#pragma once

#include <filesystem>

namespace vesk::runtime::testing {

class FillableDisk {
public:
    FillableDisk();
    ~FillableDisk();
    FillableDisk(const FillableDisk&) = delete;
    FillableDisk& operator=(const FillableDisk&) = delete;

    // From now on every write to a file whose path begins with `folder`, and every growth of such a
    // database's shared memory, fails as on a full disk.
    void fill(const std::filesystem::path& folder);
    // Writes succeed again.
    void empty();
    // Writes refused since the object was made.
    int refusedWrites() const;
};

}  // namespace vesk::runtime::testing
