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
