// The store connection's write-ahead-log hook: SQLite's own automatic checkpoint (a passive one
// once the log holds 1000 pages, which installing a hook would otherwise switch off), plus one
// truncating checkpoint after a commit that erased words which must not survive in the log's
// old page images.
//
// A request is kept per thread: a transaction begins, writes and commits on one thread (the store
// lock's owner), and SQLite calls the hook on that thread right after the commit. A request whose
// transaction rolls back waits for the connection's next commit on that thread, which then
// checkpoints once more than it needed to; nothing else depends on it.
#pragma once

#include <sqlite3.h>

namespace vesk::runtime {

// Installs the hook on a connection in WAL mode.
void installWalTruncationHook(sqlite3* connection) noexcept;

// Asks for the log of `connection` to be checkpointed and truncated once the transaction open on
// the calling thread commits. The checkpoint is best effort: a reader that holds the log keeps it.
void truncateWalAfterCommit(sqlite3* connection) noexcept;

}  // namespace vesk::runtime
