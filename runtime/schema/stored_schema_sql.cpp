#include "schema/stored_schema_sql.h"

#include "schema/sqlite_statement.h"

#include <sqlite3.h>

namespace vesk::runtime {

StoredSql readStoredSql(sqlite3* db, std::string_view name, std::string& sql) {
    sql.clear();
    sqlite::Statement query(db, "SELECT sql FROM sqlite_master WHERE name=?1");
    if (!query.ok() || !query.bindText(1, name)) {
        return StoredSql::failed;
    }
    const int first = query.step();
    if (first == SQLITE_DONE) {
        return StoredSql::absent;
    }
    if (first != SQLITE_ROW || sqlite3_column_type(query.get(), 0) != SQLITE_TEXT) {
        return StoredSql::failed;
    }
    const unsigned char* text = sqlite3_column_text(query.get(), 0);
    const int length = sqlite3_column_bytes(query.get(), 0);
    if (text == nullptr || length < 0 || static_cast<std::size_t>(length) > kStoredSchemaTextLimit) {
        return StoredSql::failed;
    }
    sql.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    if (query.step() != SQLITE_DONE) {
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
