/*
 * Gives the migration tests a SQLite file on disk, ways to migrate and query it, and text dumps
 * for comparing schema and content. MigrationFile holds one connection from its constructor to its
 * destructor. Reading or replacing the raw bytes closes that connection and opens a new one, so a
 * sqlite3 pointer or statement taken earlier must not be used afterwards. The queries and dumps go
 * through Query, which owns one prepared statement.
 */
#include "migration_fixture.h"
#include "halvo_test_paths.h"

#include "schema/runtime_migration.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace vesk::runtime::testing {
namespace {

// One prepared statement for the test helpers, finalized on every path.
class Query {
public:
    // The length is passed along, so the text need not end in a zero byte. Only the first
    // statement in it is prepared. After an error the statement is null, and ok() and next()
    // return false.
    Query(sqlite3* db, std::string_view sql) {
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement_);
            statement_ = nullptr;
        }
    }
    ~Query() { sqlite3_finalize(statement_); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    bool ok() const { return statement_ != nullptr; }
    // False means either no more rows or a failed step; callers cannot tell the two apart.
    bool next() { return statement_ != nullptr && sqlite3_step(statement_) == SQLITE_ROW; }
    sqlite3_stmt* get() const { return statement_; }

    // Needs a current row, so next() must have returned true. NULL reads as an empty string, and
    // taking the length from SQLite keeps zero bytes inside the text.
    std::string text(int column) const {
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return value == nullptr ? std::string()
                                : std::string(value, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// Keeps the storage class visible, so that the integer 1, the text '1' and the blob X'31' give
// different dumps.
std::string renderValue(sqlite3_stmt* statement, int column) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return "NULL";
    case SQLITE_INTEGER:
        return std::to_string(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        // std::to_string writes six decimals, so reals that differ only beyond them look the same.
        return "real:" + std::to_string(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return "'" + std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))) + "'";
    }
    default: {
        // SQLite returns a null pointer for an empty blob; the size is then 0, the loop does not
        // run and the result is X''.
        const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
        const int size = sqlite3_column_bytes(statement, column);
        std::string out = "X'";
        for (int i = 0; i < size; ++i) {
            // High half first: byte 0x0a is written as 0a.
            out += kHex[blob[i] >> 4];
            out += kHex[blob[i] & 0x0f];
        }
        return out + "'";
    }
    }
}

}  // namespace

// file_ is built from folder_, so folder_ has to be declared before it in the class.
MigrationFile::MigrationFile() : file_(folder_.path() / "runtime.sqlite") {
    open();
}

MigrationFile::~MigrationFile() {
    close();
}

void MigrationFile::open() {
    // Opening twice keeps the existing connection.
    if (db_ != nullptr) {
        return;
    }
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(file_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot open test database");
    }
    sqlite3_busy_timeout(db_, 5000);
    if (exec("PRAGMA synchronous=FULL;") != SQLITE_OK || exec("PRAGMA foreign_keys=ON;") != SQLITE_OK) {
        throw std::runtime_error("cannot set up test database");
    }
}

void MigrationFile::close() {
    // Accepts null, so closing twice does no harm; the reset below is what lets open() connect
    // again.
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void MigrationFile::reopen() {
    close();
    open();
}

std::string MigrationFile::migrateTo(int target) {
    // The text set beforehand shows whether the migration clears the reason on success. An empty
    // return value therefore means migrated, and any other is the reason for the refusal.
    std::string reason = "not run";
    const bool migrated = migrateRuntimeSchemaTo(db_, target, reason);
    EXPECT_EQ(migrated, reason.empty()) << reason;
    return reason;
}

std::string MigrationFile::migrate() {
    std::string reason = "not run";
    const bool migrated = migrateRuntimeSchema(db_, reason);
    EXPECT_EQ(migrated, reason.empty()) << reason;
    return reason;
}

int MigrationFile::exec(std::string_view sql) const {
    const std::string text(sql);
    // Reduces an extended code to its primary one, for example 275 to 19.
    return sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) & 0xFF;
}

std::string MigrationFile::lastError() const {
    return sqlite3_errmsg(db_);
}

std::optional<std::int64_t> MigrationFile::queryInt(std::string_view sql) const {
    Query query(db_, sql);
    // Failed SQL, no row and a NULL value all give nullopt.
    if (!query.next() || sqlite3_column_type(query.get(), 0) == SQLITE_NULL) {
        return std::nullopt;
    }
    return sqlite3_column_int64(query.get(), 0);
}

std::optional<std::string> MigrationFile::queryText(std::string_view sql) const {
    Query query(db_, sql);
    if (!query.next() || sqlite3_column_type(query.get(), 0) == SQLITE_NULL) {
        return std::nullopt;
    }
    return query.text(0);
}

std::int64_t MigrationFile::userVersion() const {
    // A failed read must not look like version 0, which is what a new file reports.
    return queryInt("PRAGMA user_version;").value_or(-12345);
}

std::vector<char> MigrationFile::bytes() {
    // Closing the last connection moves any write-ahead log into the main file, so the main file
    // alone has the full content.
    close();
    std::ifstream in(file_, std::ios::binary);
    std::vector<char> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    open();
    return content;
}

void MigrationFile::overwrite(const std::vector<char>& content) {
    close();
    {
        // The inner scope closes the stream, and so writes out its buffer, before SQLite opens the
        // file. Truncating removes the old tail when the new content is shorter.
        std::ofstream out(file_, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    open();
}

const std::vector<char>& currentFileBytes() {
    // Migrates once, on the first call; later calls share the same bytes.
    static const std::vector<char> content = [] {
        MigrationFile file;
        EXPECT_EQ(file.migrate(), "");
        return file.bytes();
    }();
    return content;
}

std::string schemaDump(sqlite3* db) {
    // Sorting by type and name makes the dump independent of the order in which objects were
    // created.
    Query query(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name;");
    EXPECT_TRUE(query.ok());
    std::string out;
    while (query.next()) {
        out += "-- " + query.text(0) + " " + query.text(1) + " on " + query.text(2) + "\n";
        // Indexes that SQLite creates for keys and unique columns have no SQL text.
        out += sqlite3_column_type(query.get(), 3) == SQLITE_NULL ? "(automatic)" : query.text(3);
        out += "\n\n";
    }
    return out;
}

std::string contentDump(sqlite3* db) {
    std::vector<std::string> tables;
    {
        // The names are collected first, and this statement is finalized at the end of the block,
        // before the tables are read.
        Query names(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;");
        while (names.next()) {
            tables.push_back(names.text(0));
        }
    }
    std::string out;
    for (const std::string& table : tables) {
        out += "-- " + table + "\n";
        // Rowid order makes the dump repeatable. A table without a rowid fails to prepare, which
        // the check below reports with the table's name.
        Query rows(db, "SELECT * FROM \"" + table + "\" ORDER BY rowid;");
        EXPECT_TRUE(rows.ok()) << table << ": " << sqlite3_errmsg(db);
        while (rows.next()) {
            for (int column = 0; column < sqlite3_column_count(rows.get()); ++column) {
                out += column == 0 ? "" : " | ";
                out += renderValue(rows.get(), column);
            }
            out += "\n";
        }
    }
    return out;
}

std::optional<std::string> readTestData(std::string_view relativePath) {
    const std::filesystem::path path = std::filesystem::path(HALVO_RUNTIME_TEST_DATA_DIR) / relativePath;
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives nullopt, while an empty one gives an empty string.
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace vesk::runtime::testing
