// Read-only proofs of the live catalogue: column layouts, indexes, the one composite foreign key
// the schema relies on, and the presence of named objects. They never change the database and
// never set a reason code; a SQLite error counts as a mismatch. The caller picks the reason.
#pragma once

#include "schema/schema_layouts.h"

#include <initializer_list>
#include <span>
#include <string_view>

struct sqlite3;

namespace vesk::runtime {

// True when `pragmaStatement` (the full "PRAGMA table_info(<table>);" text) yields exactly as
// many rows as `columns`, row i equal to entry i in name, declared type, NOT NULL, DEFAULT text
// (a column without an expected default must have none) and primary-key place, byte for byte.
// A missing table yields no rows and therefore false.
bool tableHasColumns(sqlite3* db, std::string_view pragmaStatement, std::span<const ExpectedColumn> columns);
bool tableHasColumns(sqlite3* db, const TableLayout& layout);

// True when some index of the table, of any kind, has exactly these columns in this order.
bool indexHasColumns(sqlite3* db, std::string_view table, std::span<const std::string_view> columns);
bool indexHasColumns(sqlite3* db, std::string_view table, std::initializer_list<std::string_view> columns);

// As indexHasColumns, counting only unique indexes whose partial flag equals `partial`.
bool uniqueIndexHasColumns(sqlite3* db, std::string_view table, std::span<const std::string_view> columns,
                           bool partial);
bool uniqueIndexHasColumns(sqlite3* db, std::string_view table, std::initializer_list<std::string_view> columns,
                           bool partial);

// True when some unique index of the table, partial or not, covers exactly that one column; this
// is how a UNIQUE column constraint shows in the catalogue.
bool uniqueColumnIndexExists(sqlite3* db, std::string_view table, std::string_view column);

// True when session_identity_binding has exactly one foreign key, of two columns, mapping
// remote_user_number and remote_device_id to the same columns of remote_identity_trust.
bool sessionBindingReferencesTrust(sqlite3* db);

// True when sqlite_master holds an object of that type ("table", "index" or "trigger") and name.
bool schemaObjectExists(sqlite3* db, std::string_view type, std::string_view name);
bool triggerExists(sqlite3* db, std::string_view name);

// True when the named index exists on the table, is neither unique nor partial, and covers
// exactly these columns in this order.
bool plainIndexMatches(sqlite3* db, std::string_view table, std::string_view indexName,
                       std::initializer_list<std::string_view> columns);

// As plainIndexMatches for a unique partial index, whose stored CREATE INDEX text must also equal
// `createSql` byte for byte (SQLite keeps it without the final semicolon). This pins the WHERE
// clause, which no pragma reports.
bool partialUniqueIndexMatches(sqlite3* db, std::string_view table, std::string_view indexName,
                               std::initializer_list<std::string_view> columns, std::string_view createSql);

}  // namespace vesk::runtime
