/*
 * Gives tests a folder that removes itself and a SQLite connection to a file inside it. TempFolder
 * owns the folder; TempDatabase holds one, opens the file and runs all its SQL on that single
 * connection. Its destructor body closes the connection before the folder member goes, so the
 * files are deleted after the close.
 */
#include "temp_database.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace vesk::runtime::testing {

bool fileHolds(const std::filesystem::path& file, std::string_view needle) {
    std::ifstream in(file, std::ios::binary);
    // Reading the whole file at once means no match can be lost across a block border. A file that
    // cannot be opened yields no bytes.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halvo-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer that
    // ends in a null.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {  // mkdtemp creates the folder with mode 0700
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = buffer.data();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

TempDatabase::TempDatabase() : file_(folder_.databaseFile()) {
    open();
}

TempDatabase::~TempDatabase() {
    sqlite3_close_v2(db_);
}

void TempDatabase::open() {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(file_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot open test database");
    }
    sqlite3_busy_timeout(db_, 5000);
    // SQLite keeps this setting per connection, so it has to be made at each open, reopen
    // included.
    if (exec("PRAGMA foreign_keys=ON;") != SQLITE_OK) {
        throw std::runtime_error("cannot enable foreign keys");
    }
}

void TempDatabase::reopen() {
    // Pointers taken from db() earlier are no longer valid after this.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    open();
}

int TempDatabase::exec(std::string_view sql) const {
    const std::string text(sql);
    // The low byte of a SQLite result is its primary code: 2067, a unique constraint failure,
    // becomes 19, the plain constraint code.
    return sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) & 0xFF;
}

std::string TempDatabase::lastError() const {
    return sqlite3_errmsg(db_);
}

std::optional<std::int64_t> TempDatabase::queryInt(std::string_view sql) const {
    sqlite3_stmt* statement = nullptr;
    std::optional<std::int64_t> value;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL) {
        value = sqlite3_column_int64(statement, 0);
    }
    // This runs on success and failure alike; a failed prepare leaves a null statement, which
    // finalize accepts.
    sqlite3_finalize(statement);
    return value;
}

std::optional<std::string> TempDatabase::queryText(std::string_view sql) const {
    sqlite3_stmt* statement = nullptr;
    std::optional<std::string> value;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL) {
        // The text is fetched before its byte count, the order SQLite asks for, and copied before
        // finalize frees it. Using the count keeps any null bytes inside the text.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        value = std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    }
    sqlite3_finalize(statement);
    return value;
}

}  // namespace vesk::runtime::testing
