/*
 * Builds and takes apart the SQL texts of schema objects by string work alone; no database handle
 * is used here. createPrefix and tableBody cut a stored text at its CREATE keywords and name,
 * addedColumnOffset finds a place inside the column list, and the builders put the pieces together
 * again. Where a text does not open as its type demands, the functions that cut it there return an
 * empty string, so callers must test for empty before executing the result.
 */
#include "schema/schema_object.h"

namespace vesk::runtime {
namespace {

constexpr std::string_view kCreateTable = "CREATE TABLE ";
constexpr std::string_view kCreateIndex = "CREATE INDEX ";
constexpr std::string_view kCreateUniqueIndex = "CREATE UNIQUE INDEX ";
constexpr std::string_view kCreateTrigger = "CREATE TRIGGER ";

std::string_view createPrefix(const SchemaObject& object) {
    switch (object.type) {
    case SchemaObjectType::table:
        return kCreateTable;
    case SchemaObjectType::index:
        // The enum has one index type, so the text decides. The plain prefix would not match a
        // unique index, since "CREATE UNIQUE INDEX " does not begin with "CREATE INDEX ".
        return object.sql.starts_with(kCreateUniqueIndex) ? kCreateUniqueIndex : kCreateIndex;
    case SchemaObjectType::trigger:
        return kCreateTrigger;
    }
    return {};
}

}  // namespace

std::string_view schemaTypeName(SchemaObjectType type) {
    switch (type) {
    case SchemaObjectType::table:
        return "table";
    case SchemaObjectType::index:
        return "index";
    case SchemaObjectType::trigger:
        return "trigger";
    }
    return {};
}

std::string_view tableBody(const SchemaObject& table) {
    if (table.type != SchemaObjectType::table) {
        return {};
    }
    const std::size_t start = kCreateTable.size() + table.name.size();
    // A text that ends with the name has no body and is turned away too. For table t in "CREATE
    // TABLE t(a)", start is 13 + 1 = 14 and the body is "(a)".
    if (!table.sql.starts_with(kCreateTable) || table.sql.size() <= start ||
        table.sql.substr(kCreateTable.size(), table.name.size()) != table.name) {
        return {};
    }
    return table.sql.substr(start);
}

std::string createIfNotExistsSql(const SchemaObject& object) {
    const std::string_view prefix = createPrefix(object);
    if (prefix.empty() || !object.sql.starts_with(prefix)) {
        return {};
    }
    std::string out(prefix);
    out += "IF NOT EXISTS ";
    out += object.sql.substr(prefix.size());
    return out;
}

namespace {

bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether `text` at `at` starts with `word` (any case) as a whole word.
bool startsWithWord(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = text[at + i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != word[i]) {
            return false;
        }
    }
    // Without this boundary test a column named check_state would pass for a CHECK constraint.
    return at + word.size() == text.size() || !isWordCharacter(text[at + word.size()]);
}

bool startsTableConstraint(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\t' || text[at] == '\r')) {
        ++at;
    }
    for (std::string_view word : {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"}) {
        if (startsWithWord(text, at, word)) {
            return true;
        }
    }
    return false;
}

// Where SQLite inserts an added column: the comma before the first table constraint, else the
// closing parenthesis of the column list; npos when the text has no column list.
std::size_t addedColumnOffset(std::string_view sql) {
    int depth = 0;
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote != 0) {
            // Parentheses and commas inside quotes do not count. A doubled quote closes and
            // reopens at once, which leaves the state as it was.
            quote = c == quote ? 0 : quote;
        } else if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // The parentheses of a type or a CHECK return to depth 1, not 0, and so do not end the
            // scan.
            if (--depth == 0) {
                return i;
            }
        } else if (c == ',' && depth == 1 && startsTableConstraint(sql, i + 1)) {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::string addColumnSql(const AddedColumn& column) {
    std::string out = "ALTER TABLE ";
    out += column.table->name;
    out += " ADD COLUMN ";
    out += column.definition;
    out += ';';
    return out;
}

std::string keptSqlAfterAddColumn(const AddedColumn& column) {
    const std::string_view sql = column.table->sql;
    const std::size_t offset = addedColumnOffset(sql);
    if (column.table->type != SchemaObjectType::table || offset == std::string_view::npos) {
        return {};
    }
    // With the definition "c TEXT", "CREATE TABLE t(a, UNIQUE(a))" becomes "CREATE TABLE t(a, c
    // TEXT, UNIQUE(a))": the comma at the offset stays behind the new column.
    std::string out(sql.substr(0, offset));
    out += ", ";
    out += column.definition;
    out += sql.substr(offset);
    return out;
}

std::string keptSqlAfterRename(const SchemaObject& table) {
    const std::string_view body = tableBody(table);
    if (body.empty()) {
        return {};
    }
    std::string out(kCreateTable);
    out += '"';
    out += table.name;
    out += '"';
    out += body;
    return out;
}

std::string joinStatements(std::initializer_list<std::string_view> statements) {
    std::string out;
    for (std::string_view statement : statements) {
        out += statement;
        out += ";\n";
    }
    return out;
}

}  // namespace vesk::runtime
