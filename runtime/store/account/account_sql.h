// The SQLite value rules of the account-security store.
//
// Inside an operation every storage failure and every stored value of the wrong shape is raised
// as a StoreFailure carrying one short fixed text. Only the runner catches it: it rolls the whole
// transaction back and answers status 7, so the text never leaves the store.
#pragma once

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

// Longest texts read back, in bytes.
inline constexpr std::size_t kIdMaxBytes = 36;
inline constexpr std::size_t kSecurityIdMaxBytes = 19;
inline constexpr std::size_t kReasonMaxBytes = 128;
inline constexpr std::size_t kCreatedAtMaxBytes = 128;

// One statement, prepared for this call only and finalized on every path. Parameters are bound
// as copies.
class Query {
public:
    // Raises "sqlite prepare".
    Query(sqlite3* db, std::string_view sql);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Binding raises "sqlite bind"; texts and byte strings above 2147483647 bytes are refused.
    void bindText(int index, std::string_view text);
    // An empty byte string is bound as a zero-length BLOB, never as NULL.
    void bindBlob(int index, std::span<const std::uint8_t> bytes);
    void bindInt(int index, std::int64_t value);
    void bindNull(int index);
    // Binds the canonical form that parseUtcTimestamp gives; a text it refuses raises
    // "sqlite timeline time".
    void bindTimelineTime(int index, std::string_view text);

    // True on a row, false when done; anything else raises "sqlite step".
    bool step();
    // Steps a statement that returns no row to its end.
    void run();

    // Column readers for the current row. A TEXT column of 0..maxBytes bytes ("sqlite text type",
    // "sqlite text size", "sqlite text allocation").
    std::string text(int column, std::size_t maxBytes) const;
    // An INTEGER column within [minimum, maximum] ("sqlite integer type", "sqlite integer range").
    std::int64_t integer(int column, std::int64_t minimum, std::int64_t maximum) const;
    int columnType(int column) const;
    // The bytes of a column of the current row, valid until the next step. `data` is null for a
    // zero-length value and when SQLite could not allocate.
    struct Bytes {
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
    };
    Bytes bytes(int column) const;

private:
    sqlite3_stmt* statement_ = nullptr;
};

// Runs a count query whose only parameter ?1 is the profile; it must return one row ("sqlite
// count"), whose value is read within 0..2147483647.
std::int64_t countForProfile(sqlite3* db, std::string_view sql, std::string_view profile);

// Rows changed by the connection's latest INSERT, UPDATE or DELETE.
std::int64_t changedRows(sqlite3* db);

}  // namespace vesk::runtime::account_store
