// Thin ownership and reading helpers over the SQLite C interface, shared by the schema code.
// Statements are always finalized by their owner, on every path.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::runtime::sqlite {

// One prepared statement; finalized when the object goes away.
class Statement {
public:
    // Prepares the first statement of `sql`; `ok()` tells whether that worked.
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return statement_ != nullptr; }
    sqlite3_stmt* get() const { return statement_; }

    // Texts are bound as TEXT; a text above 2147483647 bytes is refused.
    bool bindText(int index, std::string_view text);
    // sqlite3_step's result code (SQLITE_ROW, SQLITE_DONE or an error).
    int step();

    bool columnIsNull(int column) const;
    std::int64_t columnInt(int column) const;
    // The column's bytes as text; NULL and empty both read as the empty text.
    std::string columnText(int column) const;

private:
    sqlite3_stmt* statement_ = nullptr;
};

// Primary result code of executing `sql` (one or more statements) with no row callback.
// The extended code, when the connection has them enabled, is reduced to its primary part so
// that every constraint failure reads 19. A missing connection reads as SQLITE_MISUSE.
int executeOutcome(sqlite3* db, std::string_view sql);

// True when `sql` ran to the end without error.
bool execute(sqlite3* db, std::string_view sql);

}  // namespace vesk::runtime::sqlite
