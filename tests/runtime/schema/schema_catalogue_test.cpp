// The version-74 statements as SQLite keeps them, and their column layouts.
#include "schema/base_schema_v1.h"
#include "schema/runtime_schema.h"
#include "schema/runtime_tables.h"
#include "schema/schema_checks.h"
#include "schema/schema_layouts.h"
#include "schema/time_shape.h"
#include "schema_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vesk::runtime::testing {
namespace {

// type, tbl_name and sql of the named object in sqlite_master, joined by '|'.
std::string storedObject(const TempDatabase& database, std::string_view name) {
    sqlite3_stmt* statement = nullptr;
    std::string out;
    sqlite3_prepare_v2(database.db(), "SELECT type, tbl_name, sql FROM sqlite_master WHERE name=?1;", -1,
                       &statement, nullptr);
    sqlite3_bind_text(statement, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(statement) == SQLITE_ROW) {
        for (int column = 0; column < 3; ++column) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            out += text == nullptr ? "<null>" : text;
            out += column < 2 ? "|" : "";
        }
    }
    sqlite3_finalize(statement);
    return out;
}

std::string expectedObject(const SchemaObject& object, std::string_view sql) {
    return std::string(schemaTypeName(object.type)) + "|" + std::string(object.table) + "|" + std::string(sql);
}

TEST(SchemaCatalogue, EveryObjectIsKeptByteForByteAsItsStatement) {
    RuntimeSchemaDatabase database;
    for (const SchemaObject* object : runtimeSchemaObjects()) {
        EXPECT_EQ(storedObject(database, object->name), expectedObject(*object, object->sql));
    }
    // Nothing else was created besides the automatic indexes of UNIQUE and PRIMARY KEY clauses.
    EXPECT_EQ(countRows(database, "SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_autoindex_%';"),
              static_cast<std::int64_t>(runtimeSchemaObjects().size()));
}

TEST(SchemaCatalogue, EveryTableHasItsFinalLayoutAndNoTableLacksOne) {
    RuntimeSchemaDatabase database;
    std::set<std::string_view> catalogueTables;
    for (const SchemaObject* object : runtimeSchemaObjects()) {
        if (object->type == SchemaObjectType::table) {
            catalogueTables.insert(object->name);
            EXPECT_FALSE(tableBody(*object).empty()) << object->name;
        }
    }
    std::set<std::string_view> layoutTables;
    for (const TableLayout* layout : layouts::finalLayouts()) {
        layoutTables.insert(layout->table);
        EXPECT_TRUE(tableHasColumns(database.db(), *layout)) << layout->table;
    }
    EXPECT_EQ(catalogueTables, layoutTables);
}

TEST(SchemaCatalogue, IfNotExistsFormsAreKeptAsThePlainStatement) {
    TempDatabase database;
    const SchemaObject* objects[] = {&schema::runtimeProjections, &schema::runtimeProjectionsMessageId,
                                     &schema::runtimeProjectionsConversationChronology};
    for (const SchemaObject* object : objects) {
        const std::string sql = createIfNotExistsSql(*object);
        ASSERT_EQ(database.exec(sql), kAccepted) << sql;
        ASSERT_EQ(database.exec(sql), kAccepted) << "a second run must be a no-op";
        EXPECT_EQ(storedObject(database, object->name), expectedObject(*object, object->sql));
    }
}

TEST(SchemaCatalogue, ATableRebuiltUnderATemporaryNameIsKeptWithItsNameQuoted) {
    TempDatabase database;
    const SchemaObject& reads = schema::runtimeConversationReads;
    ASSERT_EQ(database.exec("CREATE TABLE runtime_conversation_reads_v66" + std::string(tableBody(reads))), kAccepted);
    ASSERT_EQ(database.exec("ALTER TABLE runtime_conversation_reads_v66 RENAME TO runtime_conversation_reads;"),
              kAccepted);
    EXPECT_EQ(storedObject(database, reads.name), expectedObject(reads, keptSqlAfterRename(reads)));
    EXPECT_TRUE(keptSqlAfterRename(reads).starts_with("CREATE TABLE \"runtime_conversation_reads\"("));
    EXPECT_TRUE(tableHasColumns(database.db(), layouts::runtimeConversationReads5));
}

TEST(SchemaCatalogue, VersionOneBaseScriptCreatesTheVersionOneShapesAndIsRepeatable) {
    TempDatabase database;
    ASSERT_EQ(database.exec(runtimeSchemaV1BaseSql()), kAccepted) << database.lastError();
    ASSERT_EQ(database.exec(runtimeSchemaV1BaseSql()), kAccepted) << database.lastError();
    EXPECT_TRUE(tableHasColumns(database.db(), layouts::cryptoSessions2));
    EXPECT_TRUE(tableHasColumns(database.db(), layouts::runtimeOutbox9));
    EXPECT_TRUE(tableHasColumns(database.db(), layouts::runtimeOutboxRelationBindings2));
    EXPECT_TRUE(tableHasColumns(database.db(), layouts::inboundEnvelopes14));
    EXPECT_TRUE(tableHasColumns(database.db(), layouts::runtimeProjections11));
    EXPECT_TRUE(uniqueColumnIndexExists(database.db(), "runtime_outbox", "client_message_id"));
    EXPECT_TRUE(uniqueColumnIndexExists(database.db(), "runtime_projections", "client_message_id"));
    EXPECT_EQ(storedObject(database, "runtime_outbox"),
              expectedObject(schema::runtimeOutbox, schema::runtimeOutbox.sql));
}

TEST(SchemaCatalogue, TimePointTablesEmbedTheSixDigitPattern) {
    const std::string check = "CHECK(read_up_to_at GLOB " + std::string(utcMicrosGlob) + ")";
    EXPECT_NE(schema::runtimeConversationReads.sql.find(check), std::string_view::npos);
    const std::string removal = "CHECK(removed_up_to_at GLOB " + std::string(utcMicrosGlob) + ")";
    EXPECT_NE(schema::runtimeRemovedConversations.sql.find(removal), std::string_view::npos);
}

}  // namespace
}  // namespace vesk::runtime::testing
