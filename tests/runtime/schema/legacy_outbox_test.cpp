// The rebuild of an outbox table from before version 1.
#include "schema/legacy_outbox.h"
#include "schema/runtime_tables.h"
#include "schema/schema_checks.h"
#include "schema/schema_layouts.h"
#include "schema_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::runtime::testing {
namespace {

// The nine columns of the outbox without the uniqueness of client_message_id.
constexpr const char* kLegacyOutbox =
    "CREATE TABLE runtime_outbox(outbox_id TEXT PRIMARY KEY NOT NULL, conversation_id TEXT NOT NULL,"
    " client_message_id TEXT NOT NULL, session_key BLOB, ciphertext BLOB NOT NULL, state INTEGER NOT NULL,"
    " generation INTEGER NOT NULL, retry_pending INTEGER NOT NULL, last_error_code TEXT);";

// Each call returns a complete statement with its semicolon, so results can be joined into one
// batch. The ids are not escaped and must not contain quotes. The other seven columns are fixed
// and non-null, including the two that may be null, so a lost value shows up in the comparison
// after the rebuild.
std::string legacyRow(std::string_view outboxId, std::string_view clientMessageId) {
    return "INSERT INTO runtime_outbox VALUES('" + std::string(outboxId) + "', 'c1', '" +
           std::string(clientMessageId) + "', X'0a', X'0b', 3, 7, 1, 'e');";
}

TEST(SchemaLegacyOutbox, NothingToDoWithoutAnOutboxOrWithAUniqueClientId) {
    TempDatabase empty;
    std::string reason;
    // A missing outbox counts as success, and nothing is created in its place.
    EXPECT_TRUE(rebuildLegacyOutbox(empty.db(), reason));
    EXPECT_EQ(countRows(empty, "SELECT count(*) FROM sqlite_master;"), 0);

    TempDatabase current;
    ASSERT_EQ(current.exec(schema::runtimeOutbox.sql), kAccepted);
    EXPECT_TRUE(rebuildLegacyOutbox(current.db(), reason));
    // The count stays at 1 because an outbox that already has unique client ids is left alone; a
    // real rebuild also brings the envelope and projection tables, as the next test shows.
    EXPECT_EQ(countRows(current, "SELECT count(*) FROM sqlite_master WHERE type='table';"), 1);
    EXPECT_TRUE(reason.empty());
}

TEST(SchemaLegacyOutbox, AnOutboxWithoutUniqueClientIdsIsRebuiltWithItsRows) {
    TempDatabase database;
    ASSERT_EQ(database.exec(kLegacyOutbox), kAccepted);
    ASSERT_EQ(database.exec(legacyRow("o1", "s1") + legacyRow("o2", "s2")), kAccepted);
    // The caller owns the transaction: the rebuild runs between this BEGIN and the COMMIT below.
    ASSERT_EQ(database.exec("BEGIN IMMEDIATE;"), kAccepted);
    std::string reason;
    ASSERT_TRUE(rebuildLegacyOutbox(database.db(), reason)) << database.lastError();
    ASSERT_EQ(database.exec("COMMIT;"), kAccepted);

    EXPECT_TRUE(reason.empty());
    EXPECT_TRUE(tableHasColumns(database.db(), layouts::runtimeOutbox9));
    EXPECT_TRUE(uniqueColumnIndexExists(database.db(), "runtime_outbox", "client_message_id"));
    // The table name used during the rebuild must be gone, since a leftover one makes a later
    // rebuild refuse to run.
    EXPECT_FALSE(schemaObjectExists(database.db(), "table", "runtime_outbox_v0_migration"));
    EXPECT_TRUE(tableHasColumns(database.db(), layouts::inboundEnvelopes14));
    EXPECT_TRUE(tableHasColumns(database.db(), layouts::runtimeProjections11));
    // The inner query fixes the row order for group_concat. Row o1 becomes o1:s1:0A:0B:3:7:1:e,
    // with hex() turning X'0a' into 0A. A column that came back NULL would make its whole row
    // NULL, and group_concat would drop it, so the text would differ.
    EXPECT_EQ(database.queryText("SELECT group_concat(outbox_id || ':' || client_message_id || ':' || hex(session_key)"
                                 " || ':' || hex(ciphertext) || ':' || state || ':' || generation || ':' ||"
                                 " retry_pending || ':' || last_error_code, ' ') FROM"
                                 " (SELECT * FROM runtime_outbox ORDER BY outbox_id);"),
              "o1:s1:0A:0B:3:7:1:e o2:s2:0A:0B:3:7:1:e");
}

// The setup is a whole batch of SQL, and the reason is compared as exact text.
struct RefusalCase {
    const char* name;
    std::string setup;
    const char* reason;
};

TEST(SchemaLegacyOutbox, RefusalsNameTheirReasonAndTheRollbackLeavesTheTableAsItWas) {
    // The first layout has two columns where nine are expected. The second already holds the table
    // name that the rebuild needs. In the third, both rows carry s1, which the unique
    // client_message_id of the new table cannot take.
    const RefusalCase cases[] = {
        {"another layout",
         "CREATE TABLE runtime_outbox(outbox_id TEXT PRIMARY KEY NOT NULL, client_message_id TEXT);"
         "INSERT INTO runtime_outbox VALUES('o1', 's1');",
         "sqlite_v0_outbox_layout_invalid"},
        {"a rebuild left behind",
         std::string(kLegacyOutbox) + legacyRow("o1", "s1") + "CREATE TABLE runtime_outbox_v0_migration(x);",
         "sqlite_v0_outbox_migration_table_exists"},
        {"two rows with one client id", std::string(kLegacyOutbox) + legacyRow("o1", "s1") + legacyRow("o2", "s1"),
         "sqlite_v0_outbox_migration_failed"},
    };
    for (const RefusalCase& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        TempDatabase database;
        ASSERT_EQ(database.exec(refusal.setup), kAccepted) << database.lastError();
        const auto schemaBefore = database.queryText("SELECT group_concat(sql, ';') FROM sqlite_master;");
        const auto rowsBefore = database.queryText("SELECT group_concat(outbox_id) FROM runtime_outbox;");

        ASSERT_EQ(database.exec("BEGIN IMMEDIATE;"), kAccepted);
        // Starts with other text to show that a refusal replaces the reason and does not append to
        // it or leave it alone.
        std::string reason = "earlier";
        EXPECT_FALSE(rebuildLegacyOutbox(database.db(), reason));
        EXPECT_EQ(reason, refusal.reason);
        // The tables are compared only after this rollback, so undoing a half-done rebuild is the
        // caller's part.
        ASSERT_EQ(database.exec("ROLLBACK;"), kAccepted);

        EXPECT_EQ(database.queryText("SELECT group_concat(sql, ';') FROM sqlite_master;"), schemaBefore);
        EXPECT_EQ(database.queryText("SELECT group_concat(outbox_id) FROM runtime_outbox;"), rowsBefore);
    }
}

}  // namespace
}  // namespace vesk::runtime::testing
