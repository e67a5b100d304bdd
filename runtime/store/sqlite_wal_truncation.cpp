#include "store/sqlite_wal_truncation.h"

namespace vesk::runtime {
namespace {

// SQLite's default automatic checkpoint threshold, in log pages.
constexpr int kAutomaticCheckpointPages = 1000;

thread_local sqlite3* walTruncationRequest = nullptr;

int afterWalCommit(void*, sqlite3* connection, const char* database, int pages) {
    if (walTruncationRequest == connection) {
        walTruncationRequest = nullptr;
        sqlite3_wal_checkpoint_v2(connection, database, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    } else if (pages >= kAutomaticCheckpointPages) {
        sqlite3_wal_checkpoint(connection, database);
    }
    return SQLITE_OK;  // a checkpoint that could not run leaves the commit as it is
}

}  // namespace

void installWalTruncationHook(sqlite3* connection) noexcept {
    sqlite3_wal_hook(connection, &afterWalCommit, nullptr);
}

void truncateWalAfterCommit(sqlite3* connection) noexcept { walTruncationRequest = connection; }

}  // namespace vesk::runtime
