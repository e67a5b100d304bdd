// One table, index or trigger of the runtime database, held with the exact text SQLite keeps
// for it once it is created: "CREATE TABLE name(...", "CREATE [UNIQUE] INDEX name ON ..." or
// "CREATE TRIGGER name ...", never "IF NOT EXISTS", never a closing semicolon. Executing `sql`
// as it stands therefore stores it byte for byte, and a stored text can be compared with it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

struct sqlite3;

namespace vesk::runtime {

enum class SchemaObjectType { table, index, trigger };

struct SchemaObject {
    SchemaObjectType type;
    std::string_view name;
    std::string_view table;  // the table an index or trigger belongs to; a table's own name
    std::string_view sql;
};

namespace schema {

// The catalogue's constant objects are written with these; a table belongs to itself.
constexpr SchemaObject table(std::string_view name, std::string_view sql) {
    return SchemaObject{SchemaObjectType::table, name, name, sql};
}

constexpr SchemaObject index(std::string_view name, std::string_view onTable, std::string_view sql) {
    return SchemaObject{SchemaObjectType::index, name, onTable, sql};
}

constexpr SchemaObject trigger(std::string_view name, std::string_view onTable, std::string_view sql) {
    return SchemaObject{SchemaObjectType::trigger, name, onTable, sql};
}

}  // namespace schema

// "table", "index" or "trigger", as sqlite_master.type names them.
std::string_view schemaTypeName(SchemaObjectType type);

// The part of a table statement after "CREATE TABLE <name>", from its opening parenthesis, so
// that a rebuild can create the same table under a temporary name. Empty for non-tables.
std::string_view tableBody(const SchemaObject& table);

// The statement with "IF NOT EXISTS" after its CREATE keywords. SQLite drops those words when
// it stores the statement, so the stored text still equals `sql`.
std::string createIfNotExistsSql(const SchemaObject& object);

// The text SQLite keeps for a table that was created under another name and then renamed to its
// own: ALTER TABLE ... RENAME TO writes the new name quoted, `CREATE TABLE "name"(...`.
std::string keptSqlAfterRename(const SchemaObject& table);

// A column that a migration step adds with ALTER TABLE ... ADD COLUMN: the form of the table the
// step extends and the column's definition as the step writes it.
struct AddedColumn {
    const SchemaObject* table;
    std::string_view definition;
};

// "ALTER TABLE <name> ADD COLUMN <definition>;", the statement of the step.
std::string addColumnSql(const AddedColumn& column);

// The text SQLite keeps for the table after that statement: ", " and the definition inserted
// where the table's constraints begin (at their comma), or before its closing parenthesis when
// it has none. Empty for a text that is not a table statement.
std::string keptSqlAfterAddColumn(const AddedColumn& column);

// Joins statements into one script, each ended by ";" and a line feed.
std::string joinStatements(std::initializer_list<std::string_view> statements);

}  // namespace vesk::runtime
