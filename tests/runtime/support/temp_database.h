// A real SQLite database file in a fresh temporary folder, for runtime tests. The connection is
// opened like the store opens its own (read-write, create, serialized, foreign keys on, extended
// result codes left off); folder and file are removed when the object goes away.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::runtime::testing {

// Whether the file holds `needle` anywhere in its bytes (false when it cannot be read): how the
// tests look for words a revoke must have taken off the disk.
bool fileHolds(const std::filesystem::path& file, std::string_view needle);

// A fresh folder under the system temporary folder, owner-only, removed with everything in it;
// the benchmarks use it too. Throws when the folder cannot be made.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Where the runtime database goes in the folder.
    std::filesystem::path databaseFile() const { return path_ / "runtime.sqlite"; }

private:
    std::filesystem::path path_;
};

class TempDatabase {
public:
    TempDatabase();
    ~TempDatabase();
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;

    sqlite3* db() const { return db_; }
    const std::filesystem::path& file() const { return file_; }

    // Closes and opens the file again (a later open of the same database).
    void reopen();

    // Primary result code of running `sql` (one or more statements).
    int exec(std::string_view sql) const;
    // The connection's last error message, for failure output.
    std::string lastError() const;

    // The first column of the single row `sql` returns, or nothing (no row, NULL, an error).
    std::optional<std::int64_t> queryInt(std::string_view sql) const;
    std::optional<std::string> queryText(std::string_view sql) const;

private:
    void open();

    TempFolder folder_;
    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
};

}  // namespace vesk::runtime::testing
