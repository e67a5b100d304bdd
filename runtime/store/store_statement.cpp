/*
 * Moves values between C++ types and a prepared statement's parameters and columns. Binds report
 * failure as a bool, so a caller can chain them and stop at the first false. The column readers
 * report no errors and need a statement positioned on a row.
 */
#include "store/store_statement.h"

#include "core/text_values.h"

#include <climits>

namespace vesk::runtime::sqlite {

bool bindInt64(Statement& statement, int index, std::int64_t value) {
    return statement.ok() && sqlite3_bind_int64(statement.get(), index, value) == SQLITE_OK;
}

bool bindInt32(Statement& statement, int index, std::int32_t value) {
    return statement.ok() && sqlite3_bind_int(statement.get(), index, value) == SQLITE_OK;
}

bool bindNull(Statement& statement, int index) {
    return statement.ok() && sqlite3_bind_null(statement.get(), index) == SQLITE_OK;
}

bool bindBytes(Statement& statement, int index, std::span<const std::uint8_t> bytes) {
    // The length is passed to SQLite as an int, so a larger size must be refused before the cast
    // below.
    if (!statement.ok() || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    // sqlite3_bind_blob with no data binds NULL; the column needs a value.
    if (bytes.empty()) {
        return sqlite3_bind_zeroblob(statement.get(), index, 0) == SQLITE_OK;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
    // away before the statement runs.
    return sqlite3_bind_blob(statement.get(), index, bytes.data(), static_cast<int>(bytes.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

bool bindOptionalText(Statement& statement, int index, const std::optional<std::string>& text) {
    return text.has_value() ? statement.bindText(index, *text) : bindNull(statement, index);
}

bool bindTimestamp(Statement& statement, int index, std::string_view time) {
    // The parsed form is stored, not the caller's spelling.
    const std::optional<std::string> canonical = parseUtcTimestamp(time);
    return canonical.has_value() && statement.bindText(index, *canonical);
}

std::vector<std::uint8_t> columnBytes(const Statement& statement, int column) {
    // The blob is fetched before its length, because fetching may convert the value and change its
    // size.
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement.get(), column));
    const int length = sqlite3_column_bytes(statement.get(), column);
    if (bytes == nullptr || length <= 0) {
        return {};
    }
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

std::optional<std::string> columnOptionalText(const Statement& statement, int column) {
    if (statement.columnIsNull(column)) {
        return std::nullopt;
    }
    return statement.columnText(column);
}

int columnType(const Statement& statement, int column) {
    // Ask before reading the column as another type; after a conversion SQLite leaves this result
    // undefined.
    return sqlite3_column_type(statement.get(), column);
}

bool changedExactlyOneRow(sqlite3* connection) {
    // SQLite keeps the count of the last INSERT, UPDATE or DELETE, and a SELECT does not reset it,
    // so call this directly after the write.
    return connection != nullptr && sqlite3_changes64(connection) == 1;
}

}  // namespace vesk::runtime::sqlite
