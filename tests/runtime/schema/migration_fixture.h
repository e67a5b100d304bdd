// Helpers of the migration tests: a database file opened the way the store opens it before the
// migration, dumps of its catalogue and of every row, and its raw bytes for "the file is
// unchanged" checks (read only while the connection is closed, so that no descriptor of ours
// ever closes under SQLite's locks).
#pragma once

#include "runtime/support/temp_database.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime::testing {

class MigrationFile {
public:
    MigrationFile();
    ~MigrationFile();
    MigrationFile(const MigrationFile&) = delete;
    MigrationFile& operator=(const MigrationFile&) = delete;

    sqlite3* db() const { return db_; }
    const std::filesystem::path& path() const { return file_; }

    // Opens like the store: read-write, create, serialized, "PRAGMA synchronous=FULL;",
    // "PRAGMA foreign_keys=ON;", a 5000 ms busy timeout.
    void open();
    void close();
    void reopen();

    // Runs the migration to `target` and returns its reason ("" on success).
    std::string migrateTo(int target);
    std::string migrate();

    int exec(std::string_view sql) const;
    std::string lastError() const;
    std::optional<std::int64_t> queryInt(std::string_view sql) const;
    std::optional<std::string> queryText(std::string_view sql) const;
    std::int64_t userVersion() const;

    // The file's bytes; closes the connection first and opens it again afterwards.
    std::vector<char> bytes();
    // Replaces the file with `content` (closed while it is written) and opens it again.
    void overwrite(const std::vector<char>& content);

private:
    TempFolder folder_;
    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
};

// The bytes of a file migrated from empty to version 74, made once per test run: cases that
// start from a current file copy it instead of migrating again.
const std::vector<char>& currentFileBytes();

// Every sqlite_master row ordered by type and name: a header line with type, name and table,
// then the stored SQL text (or "(automatic)" for an index SQLite made itself), then a blank line.
std::string schemaDump(sqlite3* db);

// Every row of every table, tables by name and rows by rowid, each value tagged with its type.
std::string contentDump(sqlite3* db);

// The text of a file in the test data folder (tests/runtime/...); nothing when it cannot be read.
std::optional<std::string> readTestData(std::string_view relativePath);

}  // namespace vesk::runtime::testing
