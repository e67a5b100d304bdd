// The inbox rebuild of files from versions 57 to 59, which already hold the inbound attachment
// descriptors: a child of the inbox by foreign key, with foreign keys enforced.
#include "schema/account_attachment_route_schema.h"
#include "schema/account_security_schema.h"

#include "account_schema_fixture.h"
#include "schema_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

// Depends on two parents, the envelope e1 of profile p and the transfer t1. The metadata bytes 01
// 02 are the marker by which the test recognises the row after the rebuild.
constexpr std::string_view kDescriptorRow =
    "INSERT INTO account_inbound_attachment_descriptors VALUES('p','t1','e1','m-e1','c1','cm1','s','d1',NULL,"
    "'2024-01-02T03:04:05.000000Z',1,X'0102');";

// The runtime schema and the account objects as a file at `version` (57..59) holds them: the
// inbox in its older form, no history, inbox-message index or closed table yet.
void createFileAt(TempDatabase& database, std::string_view inboxSql, bool withDescriptorRow) {
    // The inbox is swapped before the routes are added, so no descriptor table refers to it while
    // it is dropped. The drop also removes account_security_inbox_message, which is not put back.
    createSecurityWithInbox(database, inboxSql, kPendingBefore60);
    ASSERT_EQ(database.exec("DROP TABLE account_security_history; DROP TABLE account_security_closed;"), SQLITE_OK);
    ASSERT_TRUE(runInMigration(database, [](sqlite3* db) { return ensureOutboxAt(db, 0) && ensureRoutesAt(db, 0); }));
    // The transfer and the inbox rows go in before the descriptor, whose foreign keys need them.
    ASSERT_EQ(database.exec(TransferRow::incoming(11).sql()), SQLITE_OK) << database.lastError();
    ASSERT_EQ(database.exec(inboxRow("e1", 1, 3) + inboxRow("e2", 2, 1)), SQLITE_OK) << database.lastError();
    if (withDescriptorRow) {
        ASSERT_EQ(database.exec(kDescriptorRow), SQLITE_OK) << database.lastError();
    }
}

TEST(AccountSecuritySchemaInboxRebuild, CarriesTheInboundAttachmentDescriptorsAlong) {
    struct Case {
        std::string_view inbox;
        int version;
        bool withDescriptorRow;
    };
    // The inbox with unique message ids is paired with 57 and 58 and the later form with 59, which
    // matches the v < 59 and v < 60 flags of ensureSecurityAt. Both forms run with and without a
    // descriptor row, as an empty child table has to come through as well.
    const Case cases[] = {
        {kInboxBefore59, 57, true}, {kInboxBefore59, 58, false}, {kInboxBefore60, 59, true}, {kInboxBefore60, 59, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + (c.withDescriptorRow ? " with" : " without") +
                     " a descriptor row");
        RuntimeSchemaDatabase database;
        createFileAt(database, c.inbox, c.withDescriptorRow);

        const int version = c.version;
        // At these versions ensureRoutesAt passes false and nothing may be created there. The
        // security routine, which runs first, therefore has to leave the descriptor table with its
        // exact statement, or the chain ends in false.
        ASSERT_TRUE(runInMigration(database, [version](sqlite3* db) { return ensureAccountSchemaAt(db, version); }));
        EXPECT_EQ(storedSql(database, "account_security_inbox"), std::string(schema::accountSecurityInbox.sql));
        EXPECT_EQ(storedSql(database, "account_inbound_attachment_descriptors"),
                  std::string(schema::accountInboundAttachmentDescriptors.sql));
        // Neither working name may be left over, for the inbox or for its child.
        EXPECT_FALSE(storedSql(database, "account_security_inbox_previous").has_value());
        EXPECT_FALSE(storedSql(database, "account_inbound_attachment_descriptors_previous").has_value());
        EXPECT_EQ(countRows(database, "account_security_inbox"), 2);
        // With the row the three parts t1, e1 and 0102 join to "t1e10102". Without it group_concat
        // runs over no rows and gives NULL, which is read as nullopt.
        EXPECT_EQ(database.queryText("SELECT group_concat(transfer_id||account_envelope_id||hex(application_metadata)) "
                                     "FROM account_inbound_attachment_descriptors"),
                  c.withDescriptorRow ? std::optional<std::string>("t1e10102") : std::nullopt);
        EXPECT_EQ(database.queryInt("SELECT count(*) FROM pragma_foreign_key_check"), 0);

        // The child's key points at the live inbox: a descriptor of an unknown envelope is refused.
        ASSERT_EQ(database.exec("DELETE FROM account_inbound_attachment_descriptors;"), SQLITE_OK);
        // Accepted only if e1 is found in the rebuilt inbox. The DELETE before it frees the
        // primary key t1 in the cases that already held this row.
        EXPECT_EQ(database.exec(kDescriptorRow), SQLITE_OK) << database.lastError();
        EXPECT_EQ(database.exec("INSERT INTO account_inbound_attachment_descriptors VALUES('p','t1x','e9','m9','c1',"
                                "'cm9','s','d1',NULL,'2024-01-02T03:04:05.000000Z',1,X'');"),
                  kRefused);

        const std::vector<CatalogueEntry> after = catalogue(database);
        // At 74 none of the flags is set, so the rebuilt objects have to pass as current ones
        // without any leave to create or rebuild.
        EXPECT_TRUE(runInMigration(database, [](sqlite3* db) { return ensureAccountSchemaAt(db, 74); }));
        EXPECT_EQ(catalogue(database), after);
    }
}

TEST(AccountSecuritySchemaInboxRebuild, RefusesAChildItCannotRebuildExactly) {
    // An extra index, an extra trigger and a table with fewer columns: three ways in which the
    // child differs from what the routine could put back from its own statement.
    const std::vector<std::string> tamperings = {
        "CREATE INDEX descriptors_by_message ON account_inbound_attachment_descriptors(message_id);",
        "CREATE TRIGGER descriptors_seen AFTER INSERT ON account_inbound_attachment_descriptors BEGIN SELECT 1; END;",
        "DROP TABLE account_inbound_attachment_descriptors; CREATE TABLE account_inbound_attachment_descriptors("
        "profile TEXT NOT NULL,transfer_id TEXT PRIMARY KEY NOT NULL,account_envelope_id TEXT NOT NULL,FOREIGN "
        "KEY(profile,account_envelope_id) REFERENCES account_security_inbox(profile,envelope_id));",
    };
    for (const std::string& tamper : tamperings) {
        SCOPED_TRACE(tamper);
        RuntimeSchemaDatabase database;
        createFileAt(database, kInboxBefore59, false);
        ASSERT_EQ(database.exec(tamper), SQLITE_OK) << database.lastError();
        const std::vector<CatalogueEntry> before = catalogue(database);
        // Calls the security routine alone, so the refusal has to come from the rebuild and not
        // from the later check of the route tables, which would also turn down the shortened
        // table.
        EXPECT_FALSE(runInMigration(database, [](sqlite3* db) { return ensureSecurityAt(db, 57); }));
        EXPECT_EQ(catalogue(database), before);
    }
}

}  // namespace
}  // namespace vesk::runtime::testing
