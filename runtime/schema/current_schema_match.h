// Whether a database already at the current version holds, text for text, the schema this code
// creates. Every check of the schema validators and the account schema routines (column layouts,
// indexes, triggers, constraint probes) is decided by the stored statement texts and by how the
// connection enforces constraints; when both are the ones this code makes, every such check
// passes, so an open of a current file may skip them. Any difference sends the open through the
// full validators, with their exact reasons.
#pragma once

struct sqlite3;

namespace vesk::runtime {

// True when, on the open transaction of `db`:
// - the connection enforces constraints as the store's does: foreign keys on, check constraints
//   not ignored, foreign keys not deferred, recursive triggers off;
// - every sqlite_master row that has a statement text (SQLite's own automatic indexes have none
//   and follow from their table's text) is one of the runtime's and the account store's objects,
//   with its type, name and table, and its exact text (a table's text may also be the one kept
//   after a rebuild under a temporary name, which differs only in quoting the name);
// - every one of those objects is there.
// Any read failure answers false.
bool storedSchemaIsCurrent(sqlite3* db);

}  // namespace vesk::runtime
