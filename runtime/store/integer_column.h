// The range test every row reader applies to a stored number: the column must hold an INTEGER
// (a text or real in its place is a malformed row, not a number to convert) within the bounds.
#pragma once

#include "store/store_statement.h"

#include <cstdint>
#include <optional>

namespace vesk::runtime::sqlite {

inline std::optional<std::int64_t> integerColumnIn(const Statement& statement, int column, std::int64_t low,
                                                   std::int64_t high) {
    if (columnType(statement, column) != SQLITE_INTEGER) {
        return std::nullopt;
    }
    const std::int64_t value = statement.columnInt(column);
    if (value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

}  // namespace vesk::runtime::sqlite
