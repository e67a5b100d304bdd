// Binding and column-reading rules shared by every store operation, over sqlite::Statement.
// Parameters are bound by position as copies; every bind answers false when it cannot be made,
// and a failed bind fails the operation like a failed statement.
#pragma once

#include "schema/sqlite_statement.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime::sqlite {

// Generations, revisions, lengths and counts.
bool bindInt64(Statement& statement, int index, std::int64_t value);
// States, codes and small numbers.
bool bindInt32(Statement& statement, int index, std::int32_t value);
// An absent optional value.
bool bindNull(Statement& statement, int index);
// A byte string as a BLOB; an empty one as a zero-length BLOB, never as NULL. Refused above
// 2147483647 bytes.
bool bindBytes(Statement& statement, int index, std::span<const std::uint8_t> bytes);
// An optional text: NULL when absent, else TEXT (a present empty text stays an empty TEXT).
bool bindOptionalText(Statement& statement, int index, const std::optional<std::string>& text);
// A time in the runtime's canonical form; a text that parseUtcTimestamp refuses is not bound.
bool bindTimestamp(Statement& statement, int index, std::string_view time);

// A BLOB column's bytes; NULL and zero length both read as empty.
std::vector<std::uint8_t> columnBytes(const Statement& statement, int column);
// An optional text column: NULL reads as absent, an empty text as present and empty.
std::optional<std::string> columnOptionalText(const Statement& statement, int column);
// The column's storage class (SQLITE_INTEGER, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL, ...).
int columnType(const Statement& statement, int column);

// The last statement on the connection changed exactly one row. An UPDATE that matches a row
// counts it even when it writes the values the row already held.
bool changedExactlyOneRow(sqlite3* connection);

}  // namespace vesk::runtime::sqlite
