// The first action of the schema step to version 1: an outbox table from before version 1 that
// lacks the uniqueness of client_message_id is rebuilt with it, its rows kept.
#pragma once

#include <string>

struct sqlite3;

namespace vesk::runtime {

// Succeeds at once when there is no runtime_outbox, or when one of its unique indexes has exactly
// the column client_message_id. Otherwise the table must have the nine-column outbox layout
// ("sqlite_v0_outbox_layout_invalid" is checked first), no runtime_outbox_v0_migration may exist
// ("sqlite_v0_outbox_migration_table_exists"), and the table is renamed aside, the version-1 base
// schema created, the rows copied and the old table dropped; the first failing statement stops
// with "sqlite_v0_outbox_migration_failed" (two rows with one client_message_id make the copy
// fail). Runs inside the caller's transaction, whose rollback undoes a partial rebuild.
bool rebuildLegacyOutbox(sqlite3* db, std::string& reason);

}  // namespace vesk::runtime
