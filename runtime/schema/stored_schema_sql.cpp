/*
 * Reads stored statement text from the SQLite catalogue, tests whether a query yields a row, runs
 * statement lists and replaces text once, with errors returned as values.
 */
#include "schema/stored_schema_sql.h"

#include "schema/sqlite_statement.h"

namespace vesk::runtime {

StoredSql readStoredSql(sqlite3* db, std::string_view name, std::string& sql) {
    sql.clear();
    sqlite::Statement query(db, "SELECT sql FROM sqlite_master WHERE name=?1");
    query.bindText(1, name);
    const int first = query.step();
    if (first == SQLITE_DONE) {
        return StoredSql::absent;
    }
    // The text is taken before the second step, because stepping a statement invalidates the
    // values of its current row.
    sql = query.text(0, kStoredSchemaTextLimit);
    if (first != SQLITE_ROW || !query.ok() || query.step() != SQLITE_DONE) {
        sql.clear();
        return StoredSql::failed;
    }
    return StoredSql::found;
}

std::optional<bool> queryYieldsRow(sqlite3* db, std::string_view query) {
    sqlite::Statement statement(db, query);
    if (!statement.ok()) {
        return std::nullopt;
    }
    switch (statement.step()) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        return std::nullopt;
    }
}

bool executeInOrder(sqlite3* db, std::initializer_list<std::string_view> statements) {
    for (std::string_view statement : statements) {
        if (!sqlite::execute(db, statement)) {
            return false;
        }
    }
    return true;
}

std::string replaceFirst(std::string_view text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    // An empty `from` is found at position 0, so without its own test `to` would be put in front
    // of the text. "a b a" with "a" to "x" gives "x b a".
    if (from.empty() || at == std::string_view::npos) {
        return {};
    }
    std::string out;
    out.reserve(text.size() - from.size() + to.size());
    out.append(text.substr(0, at));
    out.append(to);
    out.append(text.substr(at + from.size()));
    return out;
}

}  // namespace vesk::runtime
