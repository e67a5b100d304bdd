// What the runtime database file holds before the store opens it, looked at without opening it
// (closing any descriptor of a file that a connection of this process holds would drop SQLite's
// locks on it).
//
// A file of 0 bytes, or of exactly 1 (SQLite's file layer reports a 1-byte file as 0 bytes: the
// byte it writes into a new file on some file systems), has no page for SQLite to read: SQLite
// treats it as a new database and, on the first read, deletes a write-ahead log beside it, frames
// and all. A missing file is made as such an empty one before SQLite opens it. Either is a first
// creation that never committed its schema (nothing was ever in it) or a store that lost its
// content; only the caller, which knows what else the profile holds, can tell which. A log with
// frames beside it is always the content of a store that lost its main file.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk::runtime {

enum class RuntimeDatabaseFileState : std::uint32_t {
    missing = 0,          // no file, and no write-ahead log with frames where it would be
    holdsPages = 1,       // more than 1 byte: SQLite's own checks judge it
    empty = 2,            // 0 or 1 byte, and no write-ahead log with frames beside it
    emptyBesideLog = 3,   // 0 or 1 byte beside a write-ahead log that holds frames
    unknown = 4,          // cannot be looked at; SQLite's open reports why
    missingBesideLog = 5, // no file, but a write-ahead log with frames where its log would be
};

RuntimeDatabaseFileState runtimeDatabaseFileState(std::string_view databasePath);

}  // namespace vesk::runtime
