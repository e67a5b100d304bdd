/*
 * Exercises the routine that adds two attachment route tables and two guarding triggers to a
 * schema that already holds the security objects and the outbox. The first test compares the
 * stored statements with text spelled out here, the second breaks single objects and checks the
 * outcome for a given starting version, and the third inserts rows to see the triggers act.
 * ensureRoutesAt turns a version into the routine's single flag: below 57 missing objects may be
 * created, from 57 on they have to be there already. An object whose text differs is refused in
 * either case.
 */
#include "schema/account_attachment_route_schema.h"

#include "account_schema_fixture.h"
#include "schema_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime::testing {
namespace {

// Written out independently of the program's constants.
const std::vector<NamedStatement> kStatements = {
    {"account_attachment_routes",
     "CREATE TABLE account_attachment_routes(profile TEXT NOT NULL,transfer_id TEXT NOT NULL UNIQUE,generation INTEGER "
     "NOT NULL CHECK(generation>0),submission_id TEXT NOT NULL,chat_id TEXT NOT NULL,sender_id TEXT NOT "
     "NULL,sender_security TEXT NOT NULL,sender_device TEXT NOT NULL,recipient_id TEXT NOT NULL,recipient_security TEXT "
     "NOT NULL,reply_id TEXT NOT NULL,created_at TEXT NOT NULL,metadata BLOB NOT NULL CHECK(length(metadata)<=16384),"
     "outbox_id TEXT,PRIMARY KEY(profile,transfer_id),UNIQUE(profile,submission_id),UNIQUE(profile,outbox_id),FOREIGN "
     "KEY(transfer_id) REFERENCES runtime_attachment_transfers(transfer_id),FOREIGN KEY(profile,outbox_id) REFERENCES "
     "account_security_outbox(profile,outbox_id))"},
    {"account_inbound_attachment_descriptors",
     "CREATE TABLE account_inbound_attachment_descriptors(profile TEXT NOT NULL,transfer_id TEXT PRIMARY KEY NOT "
     "NULL,account_envelope_id TEXT NOT NULL,message_id TEXT NOT NULL,conversation_id TEXT NOT NULL,client_message_id "
     "TEXT NOT NULL,sender_user_id TEXT NOT NULL,sender_device_id TEXT NOT NULL,reply_to_message_id TEXT,created_at TEXT "
     "NOT NULL,generation INTEGER NOT NULL CHECK(generation>0),application_metadata BLOB NOT NULL "
     "CHECK(length(application_metadata)<=16384),UNIQUE(profile,account_envelope_id),UNIQUE(profile,message_id),FOREIGN "
     "KEY(profile,account_envelope_id) REFERENCES account_security_inbox(profile,envelope_id),FOREIGN KEY(transfer_id) "
     "REFERENCES runtime_attachment_transfers(transfer_id))"},
    {"account_attachment_exclusive",
     "CREATE TRIGGER account_attachment_exclusive BEFORE INSERT ON account_attachment_routes WHEN EXISTS(SELECT 1 FROM "
     "runtime_attachment_descriptor_routes WHERE transfer_id=NEW.transfer_id) BEGIN SELECT RAISE(ABORT,'attachment "
     "route conflict'); END"},
    {"device_attachment_exclusive",
     "CREATE TRIGGER device_attachment_exclusive BEFORE INSERT ON runtime_attachment_descriptor_routes WHEN "
     "EXISTS(SELECT 1 FROM account_attachment_routes WHERE transfer_id=NEW.transfer_id) BEGIN SELECT RAISE(ABORT,"
     "'attachment route conflict'); END"},
};

// Leaves outbox_id NULL: SQLite does not enforce a foreign key with a NULL column and treats NULLs
// as distinct in a UNIQUE key, so such rows need no outbox entry and do not clash on
// (profile,outbox_id). The profile is fixed, which makes the transfer and the submission the two
// keys a caller has to vary.
std::string accountRoute(std::string_view transfer, std::string_view submission) {
    return "INSERT INTO account_attachment_routes VALUES('p','" + std::string(transfer) + "',1,'" +
           std::string(submission) + "','c1','u1','10','d1','u2','20','','2024-01-02T03:04:05.000000Z',X'',NULL);";
}

// Expects the bare transfer id and adds the quotes itself, as accountRoute does, while
// TransferRow::outgoing is handed the id already quoted.
std::string deviceRoute(std::string_view transfer) {
    return "INSERT INTO runtime_attachment_descriptor_routes VALUES('" + std::string(transfer) +
           "','c1','10042','d1','10043','d2','2024-01-02T03:04:05.000000Z',NULL);";
}

// The runtime schema with the account-security objects and the outbox, as the routine finds them.
class AccountAttachmentRouteSchemaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The security objects and the outbox come first because the route tables have foreign
        // keys to account_security_inbox and account_security_outbox.
        createCurrentSecurity(database);
        ASSERT_TRUE(runInMigration(database, [](sqlite3* db) { return ensureOutboxAt(db, 0); }));
    }

    RuntimeSchemaDatabase database;
};

TEST_F(AccountAttachmentRouteSchemaTest, CreatesBothTablesAndTriggersAndRepeatsWithoutChange) {
    // Taken before the routine runs, so that objects which were already there can be told apart
    // from the added ones below.
    const std::vector<CatalogueEntry> runtimeOnly = catalogue(database);
    // 56 is the highest version that still permits creation, since the flag is version < 57.
    ASSERT_TRUE(runInMigration(database, [](sqlite3* db) { return ensureRoutesAt(db, 56); }));
    for (const NamedStatement& expected : kStatements) {
        EXPECT_EQ(storedSql(database, expected.name), std::string(expected.sql)) << expected.name;
    }
    // Nothing else was added: four objects with a statement, plus SQLite's own key indexes.
    std::size_t added = 0;
    for (const CatalogueEntry& entry : catalogue(database)) {
        // Entries are compared whole, so an existing object whose statement had changed would be
        // counted too and push the sum above four.
        added += (!entry.sql.empty() && std::find(runtimeOnly.begin(), runtimeOnly.end(), entry) == runtimeOnly.end());
    }
    EXPECT_EQ(added, kStatements.size());

    const std::vector<CatalogueEntry> before = catalogue(database);
    // At 0 the routine may create but finds everything in place; at 57 and 74 it may not create
    // and has to accept what it finds.
    for (int version : {0, 57, 74}) {
        SCOPED_TRACE(version);
        EXPECT_TRUE(runInMigration(database, [version](sqlite3* db) { return ensureRoutesAt(db, version); }));
        EXPECT_EQ(catalogue(database), before);
    }
}

TEST_F(AccountAttachmentRouteSchemaTest, MissingOrChangedObjectFailsFrom57AndRollsBackCleanly) {
    ASSERT_TRUE(runInMigration(database, [](sqlite3* db) { return ensureRoutesAt(db, 0); }));
    struct Case {
        std::string_view label;
        std::vector<std::string> tamper;
        int version;
        bool expected;
    };
    // Index 2 is the account trigger, so the order of kStatements matters here. One case below
    // cuts this text just before the message and continues with "route conflict'); END;", which
    // gives a valid trigger that differs in its message alone.
    const std::string routeTrigger = std::string(kStatements[2].sql);
    // The same missing table passes at 56 and fails at 57, which pins the boundary from both
    // sides. The last two cases run at 56 and still fail: leave to create a missing object is not
    // leave to replace one with another statement.
    const Case cases[] = {
        {"routes missing at 56", {"DROP TABLE account_attachment_routes;"}, 56, true},
        {"routes missing at 57", {"DROP TABLE account_attachment_routes;"}, 57, false},
        {"descriptors missing at 57", {"DROP TABLE account_inbound_attachment_descriptors;"}, 57, false},
        {"account trigger missing at 57", {"DROP TRIGGER account_attachment_exclusive;"}, 57, false},
        {"device trigger missing at 74", {"DROP TRIGGER device_attachment_exclusive;"}, 74, false},
        {"account trigger with another message",
         {"DROP TRIGGER account_attachment_exclusive;",
          routeTrigger.substr(0, routeTrigger.find("attachment route conflict")) + "route conflict'); END;"},
         56, false},
        // Routes are created again before the fault in the device trigger shows.
        {"routes missing, device trigger watching another table",
         {"DROP TABLE account_attachment_routes;",  // drops account_attachment_exclusive with it
          "DROP TRIGGER device_attachment_exclusive;",
          "CREATE TRIGGER device_attachment_exclusive BEFORE INSERT ON runtime_attachment_descriptor_routes WHEN "
          "EXISTS(SELECT 1 FROM runtime_attachment_transfers WHERE transfer_id=NEW.transfer_id) BEGIN SELECT "
          "RAISE(ABORT,'attachment route conflict'); END;"},
         56, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Savepoints stand in for runInMigration, whose BEGIN would fail inside the transaction
        // that this one opens. The outer savepoint undoes the tampering, so that the next case
        // starts from the complete schema; the inner one undoes the routine's work alone.
        ASSERT_EQ(database.exec("SAVEPOINT tamper;"), SQLITE_OK);
        for (const std::string& statement : c.tamper) {
            ASSERT_EQ(database.exec(statement), SQLITE_OK) << statement << ": " << database.lastError();
        }
        const std::vector<CatalogueEntry> before = catalogue(database);
        ASSERT_EQ(database.exec("SAVEPOINT routine;"), SQLITE_OK);
        EXPECT_EQ(ensureRoutesAt(database.db(), c.version), c.expected);
        // For the missing routes table this covers the account trigger as well, which went away
        // with its table and has to be created again.
        if (c.expected) {
            for (const NamedStatement& expected : kStatements) {
                EXPECT_EQ(storedSql(database, expected.name), std::string(expected.sql)) << expected.name;
            }
        }
        // ROLLBACK TO undoes the changes but keeps the savepoint open, so RELEASE has to follow.
        // It runs after a success too, which is why the comparison with the earlier catalogue
        // holds for both outcomes.
        ASSERT_EQ(database.exec("ROLLBACK TO routine; RELEASE routine;"), SQLITE_OK);
        EXPECT_EQ(catalogue(database), before);
        ASSERT_EQ(database.exec("ROLLBACK TO tamper; RELEASE tamper;"), SQLITE_OK);
    }
}

TEST_F(AccountAttachmentRouteSchemaTest, TriggersKeepATransferOnOneRoad) {
    ASSERT_TRUE(runInMigration(database, [](sqlite3* db) { return ensureRoutesAt(db, 0); }));
    // The transfers have to exist first because account_attachment_routes refers to them by
    // foreign key.
    for (std::string_view id : {"'t1'", "'t2'", "'t3'"}) {
        ASSERT_EQ(database.exec(TransferRow::outgoing(5, std::string(id)).sql()), SQLITE_OK) << database.lastError();
    }
    // From here t1 belongs to the device table and t2 to the account table, while t3 stays free
    // for the last check.
    ASSERT_EQ(database.exec(deviceRoute("t1")), kAccepted) << database.lastError();
    ASSERT_EQ(database.exec(accountRoute("t2", "s2")), kAccepted) << database.lastError();

    // The unused submission s1 keeps UNIQUE(profile,submission_id) out of play, and the error text
    // shows that the trigger refused the row rather than some other constraint.
    EXPECT_EQ(database.exec(accountRoute("t1", "s1")), kRefused);
    EXPECT_EQ(database.lastError(), "attachment route conflict");
    EXPECT_EQ(database.exec(deviceRoute("t2")), kRefused);
    EXPECT_EQ(database.lastError(), "attachment route conflict");

    EXPECT_EQ(countRows(database, "account_attachment_routes"), 1);
    EXPECT_EQ(countRows(database, "runtime_attachment_descriptor_routes"), 1);
    // A transfer without a device route still gets its account route, so the trigger looks at the
    // transfer id and does not block the table as a whole.
    EXPECT_EQ(database.exec(accountRoute("t3", "s3")), kAccepted) << database.lastError();
}

TEST(AccountAttachmentRouteSchema, MissingConnectionIsFalse) {
    EXPECT_FALSE(ensureAccountAttachmentRouteSchema(nullptr, true));
}

}  // namespace
}  // namespace vesk::runtime::testing
