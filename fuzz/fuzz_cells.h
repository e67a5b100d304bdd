// One column value of a stored row as a fuzz input chooses it, for the targets that write damaged
// rows into a real database and read them back through the store: its storage class (text,
// blob, integer, real, or NULL where the target allows it) and its value.
#pragma once

#include "fuzz_input.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

struct FuzzCell {
    int type = SQLITE_TEXT;
    std::string bytes;
    std::int64_t integer = 0;  // an integer, or the bits of a real
};

// One selector byte, then the value: text or blob bytes (at most `maxBytes`), or 8 bytes of an
// integer or real. With `withNull` a fifth class, NULL, takes no value.
inline FuzzCell readFuzzCell(FuzzInput& input, std::size_t maxBytes = 0xFFFF, bool withNull = false) {
    FuzzCell cell;
    switch (input.u8() % (withNull ? 5 : 4)) {
        case 0: cell.type = SQLITE_TEXT; cell.bytes = input.bytes(maxBytes); break;
        case 1: cell.type = SQLITE_BLOB; cell.bytes = input.bytes(maxBytes); break;
        case 2: cell.type = SQLITE_INTEGER; cell.integer = input.i64(); break;
        case 3: cell.type = SQLITE_FLOAT; cell.integer = input.i64(); break;
        default: cell.type = SQLITE_NULL; break;
    }
    return cell;
}

inline void bindFuzzCell(sqlite3_stmt* statement, int index, const FuzzCell& cell) {
    switch (cell.type) {
        case SQLITE_TEXT:
            sqlite3_bind_text(statement, index, cell.bytes.data(), static_cast<int>(cell.bytes.size()),
                              SQLITE_TRANSIENT);
            break;
        case SQLITE_BLOB:
            // A zero-length blob binds as an empty blob, not NULL.
            sqlite3_bind_blob(statement, index, cell.bytes.empty() ? "" : cell.bytes.data(),
                              static_cast<int>(cell.bytes.size()), SQLITE_TRANSIENT);
            break;
        case SQLITE_INTEGER: sqlite3_bind_int64(statement, index, cell.integer); break;
        case SQLITE_FLOAT: {
            double value = 0;
            static_assert(sizeof value == sizeof cell.integer);
            std::memcpy(&value, &cell.integer, sizeof value);
            sqlite3_bind_double(statement, index, value);
            break;
        }
        default: sqlite3_bind_null(statement, index); break;
    }
}

// The text a read would be asked with: the cell's bytes when it is text or blob.
inline std::optional<std::string> fuzzCellKey(const FuzzCell& cell) {
    if (cell.type == SQLITE_TEXT || cell.type == SQLITE_BLOB) return cell.bytes;
    return std::nullopt;
}
