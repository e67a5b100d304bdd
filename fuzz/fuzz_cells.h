// Column values chosen by a fuzz input, for the targets that write damaged rows into a real
// database and read them back through the store: a value of any storage class, bound as it is,
// and the second connection those rows are written through.
#pragma once

#include "fuzz_input.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// One column value as the input chooses it: text, blob, integer, real (the integer's bits) or NULL.
struct Cell {
    int type = SQLITE_TEXT;
    std::string bytes;
    std::int64_t integer = 0;
};

// A selector byte picks the class (NULL only when `withNull`), then the value follows: a byte
// string of at most `maxBytes`, or eight bytes.
inline Cell readCell(FuzzInput& input, bool withNull = false, std::size_t maxBytes = 0xFFFF) {
    Cell cell;
    switch (input.u8() % (withNull ? 5 : 4)) {
        case 0: cell.type = SQLITE_TEXT; cell.bytes = input.bytes(maxBytes); break;
        case 1: cell.type = SQLITE_BLOB; cell.bytes = input.bytes(maxBytes); break;
        case 2: cell.type = SQLITE_INTEGER; cell.integer = input.i64(); break;
        case 3: cell.type = SQLITE_FLOAT; cell.integer = input.i64(); break;
        default: cell.type = SQLITE_NULL; break;
    }
    return cell;
}

inline void bindCell(sqlite3_stmt* statement, int index, const Cell& cell) {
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
inline std::optional<std::string> keyOf(const Cell& cell) {
    if (cell.type == SQLITE_TEXT || cell.type == SQLITE_BLOB) return cell.bytes;
    return std::nullopt;
}

// "INSERT INTO <table> VALUES(?1,...,?columns)": a row of every column, in table order.
inline std::string insertEveryColumn(const char* table, int columns) {
    std::string sql = std::string("INSERT INTO ") + table + " VALUES(";
    for (int i = 1; i <= columns; ++i) sql += (i > 1 ? ",?" : "?") + std::to_string(i);
    return sql + ")";
}

// The second connection a damaged-row target writes through, beside the store's own: CHECK
// constraints are ignored, so a row holds whatever classes and values the input chose. Its
// prepared inserts live as long as it; it closes before the store it writes under.
class DamagedRowWriter {
public:
    DamagedRowWriter() = default;
    ~DamagedRowWriter() {
        for (sqlite3_stmt* statement : inserts_) sqlite3_finalize(statement);
        sqlite3_close(connection_);
    }

    DamagedRowWriter(const DamagedRowWriter&) = delete;
    DamagedRowWriter& operator=(const DamagedRowWriter&) = delete;

    // Opens `file` and prepares one insert per text, numbered in order; false on any failure.
    bool open(const std::string& file, const std::vector<std::string>& inserts) {
        if (sqlite3_open_v2(file.c_str(), &connection_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            !exec("PRAGMA ignore_check_constraints=ON; PRAGMA busy_timeout=5000;")) {
            return false;
        }
        for (const std::string& sql : inserts) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(connection_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return false;
            inserts_.push_back(statement);
        }
        return true;
    }

    bool exec(const char* sql) { return sqlite3_exec(connection_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // Writes one row through insert `which`, the cells bound from ?1; a row SQLite still refuses
    // (NOT NULL, a duplicate key) is left out.
    void insert(std::size_t which, const std::vector<Cell>& cells) {
        sqlite3_stmt* statement = inserts_[which];
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        for (std::size_t i = 0; i < cells.size(); ++i) bindCell(statement, static_cast<int>(i) + 1, cells[i]);
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }

private:
    sqlite3* connection_ = nullptr;
    std::vector<sqlite3_stmt*> inserts_;
};
