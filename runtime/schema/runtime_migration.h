// The runtime database migration: brings a database of any schema version from 0 (empty or
// pre-versioned) to 74 inside one "BEGIN IMMEDIATE;" transaction, proving the shape at every
// step, or leaves the file exactly as it was. The store's open calls it after "PRAGMA
// synchronous=FULL;" and "PRAGMA foreign_keys=ON;" and before switching to WAL; a failed
// migration fails the open with its reason.
#pragma once

#include <string>

struct sqlite3;

namespace vesk::runtime {

// True when version 74 was committed. `reason` is cleared on entry and holds one snake_case
// reason code after a failure. An empty file goes through every step from 0; a file at 74 runs
// only the checks of the final stage, which prove the schema again at every open. A future
// version (75 and above) or a negative one is refused untouched, and so is a file whose
// application id is neither 0 nor kRuntimeApplicationId, or a file without a version that holds
// any table, index, view or trigger besides the runtime's pre-version tables and SQLite's own
// objects. A committed migration leaves kRuntimeApplicationId as the file's application id. No
// connection, or a failing "BEGIN IMMEDIATE;", fails with "sqlite_schema_transaction_begin_failed"
// and nothing to undo.
bool migrateRuntimeSchema(sqlite3* db, std::string& reason);

// The same driver stopped at `targetVersion` (1 to 74), in one transaction: the runtime steps up
// to that version run, and the final stage only at 74. Below 74 the account schema routines run
// once the target reaches the first version of their tables (48, 49 and 57) and leave those
// objects in their current form; the target is written as user_version. A start version above
// the target is refused as a future version, a target outside 1..74 as an invalid version.
// migrateRuntimeSchema is this driver with target 74; lower targets bring test databases to the
// versions that earlier builds left.
bool migrateRuntimeSchemaTo(sqlite3* db, int targetVersion, std::string& reason);

}  // namespace vesk::runtime
