#include "schema/sqlite_statement.h"

#include <climits>

namespace vesk::runtime::sqlite {

Statement::Statement(sqlite3* db, std::string_view sql) {
    if (db == nullptr || sql.size() > static_cast<std::size_t>(INT_MAX)) {
        return;
    }
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &prepared, nullptr) != SQLITE_OK) {
        sqlite3_finalize(prepared);
        return;
    }
    // An input of only whitespace or comments prepares to no statement at all.
    statement_ = prepared;
}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

bool Statement::bindText(int index, std::string_view text) {
    if (statement_ == nullptr || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    return sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

int Statement::step() {
    if (statement_ == nullptr) {
        return SQLITE_MISUSE;
    }
    return sqlite3_step(statement_);
}

bool Statement::columnIsNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t Statement::columnInt(int column) const {
    return sqlite3_column_int64(statement_, column);
}

std::string Statement::columnText(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    const int length = sqlite3_column_bytes(statement_, column);
    if (text == nullptr || length <= 0) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

int executeOutcome(sqlite3* db, std::string_view sql) {
    if (db == nullptr) {
        return SQLITE_MISUSE;
    }
    const std::string text(sql);  // sqlite3_exec needs a terminated text
    return sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr) & 0xFF;
}

bool execute(sqlite3* db, std::string_view sql) {
    return executeOutcome(db, sql) == SQLITE_OK;
}

}  // namespace vesk::runtime::sqlite
