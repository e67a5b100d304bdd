// Catalogue reads and statement runs shared by the account schema routines. They report
// failures as values and run only fixed statement texts; names are bound as parameters.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace vesk::runtime {

// The longest stored statement text the account schema routines read.
inline constexpr std::size_t kStoredSchemaTextLimit = 4096;

enum class StoredSql { absent, found, failed };

// Reads sqlite_master.sql of the object called `name` into `sql`. `failed` covers every SQLite
// error, a value that is not TEXT or is longer than kStoredSchemaTextLimit, and a second row.
StoredSql readStoredSql(sqlite3* db, std::string_view name, std::string& sql);

// Whether the parameterless `query` yields a row; nothing when it cannot be run.
std::optional<bool> queryYieldsRow(sqlite3* db, std::string_view query);

// Executes the statements in order, stopping at the first that fails.
bool executeInOrder(sqlite3* db, std::initializer_list<std::string_view> statements);

// `text` with the first occurrence of `from` replaced by `to`; empty when `from` does not occur.
std::string replaceFirst(std::string_view text, std::string_view from, std::string_view to);

}  // namespace vesk::runtime
