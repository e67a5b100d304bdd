// What the runtime database file holds before the store opens it, looked at without opening it
// (closing any descriptor of a file that a connection of this process holds would drop SQLite's
// locks on it).
//
// A file of 0 bytes has no page for SQLite to read: SQLite treats it as a new database and, on
// the first read, deletes a write-ahead log beside it, frames and all. Such a file is either a
// first creation that never committed its schema (nothing was ever in it) or a store that lost its
// content; only the caller, which knows what else the profile holds, can tell which.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk::runtime {

enum class RuntimeDatabaseFileState : std::uint32_t {
    missing = 0,
    holdsPages = 1,     // more than 0 bytes: SQLite's own checks judge it
    empty = 2,          // 0 bytes, and no write-ahead log with frames beside it
    emptyBesideLog = 3, // 0 bytes beside a write-ahead log that holds frames
    unknown = 4,        // cannot be looked at; SQLite's open reports why
};

RuntimeDatabaseFileState runtimeDatabaseFileState(std::string_view databasePath);

}  // namespace vesk::runtime
