// The account-security store's raising form of the statement layer (schema/sqlite_statement.h).
//
// Inside an operation every storage failure and every stored value of the wrong shape is raised
// as a StoreFailure carrying one short fixed text. Only the runner catches it: it rolls the whole
// transaction back and answers status 7, so the text never leaves the store.
#pragma once

#include "ports/account_limits.h"

#include "schema/sqlite_statement.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>

namespace vesk::runtime::account_store {

class StoreFailure final : public std::exception {
public:
    // `text` must be a string literal: nothing is copied, so raising never allocates.
    explicit StoreFailure(const char* text) noexcept : text_(text) {}
    const char* what() const noexcept override { return text_; }

private:
    const char* text_;
};

[[noreturn]] void raise(const char* text);

// One statement, prepared for this call only and finalized on every path: the statement layer's
// Statement (its binding and reading rules), with each call's failure raised at once as a
// StoreFailure carrying the layer's failure text ("sqlite prepare", "sqlite bind", "sqlite
// timeline time", "sqlite step", "sqlite text type", "sqlite text size", "sqlite text
// allocation", "sqlite integer type", "sqlite integer range").
class Query {
public:
    using Bytes = sqlite::ColumnBytes;

    Query(sqlite3* db, std::string_view sql);

    void bindText(int index, std::string_view text) { raiseIfFailed(statement_.bindText(index, text)); }
    void bindBlob(int index, std::span<const std::uint8_t> bytes) {
        raiseIfFailed(statement_.bindBytes(index, bytes));
    }
    void bindInt(int index, std::int64_t value) { raiseIfFailed(statement_.bindInt64(index, value)); }
    void bindNull(int index) { raiseIfFailed(statement_.bindNull(index)); }
    void bindTimelineTime(int index, std::string_view text) {
        raiseIfFailed(statement_.bindTimestamp(index, text));
    }

    // True on a row, false when done.
    bool step();
    // Steps a statement that returns no row to its end.
    void run();

    // Column readers for the current row.
    std::string text(int column, std::size_t maxBytes) const {
        std::string value = statement_.text(column, maxBytes);
        raiseIfFailed(statement_.ok());
        return value;
    }
    std::int64_t integer(int column, std::int64_t minimum, std::int64_t maximum) const {
        const std::int64_t value = statement_.integer(column, minimum, maximum);
        raiseIfFailed(statement_.ok());
        return value;
    }
    int columnType(int column) const { return statement_.columnType(column); }
    Bytes bytes(int column) const { return statement_.columnView(column); }

private:
    void raiseIfFailed(bool ok) const {
        if (!ok) raise(statement_.failure().text);
    }

    sqlite::Statement statement_;
};

// Runs a count query whose only parameter ?1 is the profile; it must return one row ("sqlite
// count"), whose value is read within 0..2147483647.
std::int64_t countForProfile(sqlite3* db, std::string_view sql, std::string_view profile);

using sqlite::changedRows;

}  // namespace vesk::runtime::account_store
