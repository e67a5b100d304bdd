/*
 * Checks the routine that creates the account outbox with its partial index, or rebuilds an outbox
 * that has the smaller record bound. ensureOutboxAt derives two flags from a version: missing
 * objects may be created below 49, and the older table may be rebuilt below 55. Most checks go
 * through the stored SQL text, so a table that behaves the same but is spelled differently counts
 * as wrong. The refusal cases run inside runInMigration, whose rollback has to bring back the
 * catalogue taken beforehand.
 */
#include "schema/account_outbox_schema.h"

#include "account_schema_fixture.h"
#include "schema_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime::testing {
namespace {

// Written out independently of the program's constants.
constexpr std::string_view kOutbox =
    "CREATE TABLE account_security_outbox(profile TEXT NOT NULL,outbox_id TEXT NOT NULL,submission_id TEXT NOT NULL,"
    "message_id TEXT NOT NULL,client_id TEXT NOT NULL,revision INTEGER NOT NULL CHECK(revision>0),state INTEGER NOT "
    "NULL CHECK(state BETWEEN 1 AND 5),record BLOB NOT NULL CHECK(length(record) BETWEEN 1 AND 131072),PRIMARY "
    "KEY(profile,outbox_id),UNIQUE(profile,submission_id),UNIQUE(profile,message_id),UNIQUE(profile,client_id))";
constexpr std::string_view kOutboxPending =
    "CREATE INDEX account_security_outbox_pending ON account_security_outbox(profile,outbox_id,state) WHERE state!=5";

// Derives the unique columns from the id, so rows with different ids do not collide: "o1" gives
// so1, mo1 and co1. The record is pasted in as an SQL expression, which lets callers pass
// zeroblob(n) instead of a long literal.
std::string outboxRecordRow(std::string_view id, int state, std::string_view record) {
    const std::string text(id);
    return "INSERT INTO account_security_outbox VALUES('p','" + text + "','s" + text + "','m" + text + "','c" + text +
           "',1," + std::to_string(state) + "," + std::string(record) + ");";
}

TEST(AccountOutboxSchema, CreatesTableAndIndexOnAnEmptyFileAndRepeatsWithoutChange) {
    TempDatabase database;
    ASSERT_TRUE(runInMigration(database, [](sqlite3* db) { return ensureOutboxAt(db, 0); }));
    // The empty prefix matches any name, and the indexes SQLite makes for the keys are left out
    // because they have no statement. The list therefore also proves that nothing else was
    // created.
    EXPECT_EQ(objectNames(database, ""),
              (std::vector<std::string>{"account_security_outbox", "account_security_outbox_pending"}));
    EXPECT_EQ(storedSql(database, "account_security_outbox"), std::string(kOutbox));
    EXPECT_EQ(storedSql(database, "account_security_outbox_pending"), std::string(kOutboxPending));

    const std::vector<CatalogueEntry> before = catalogue(database);
    // At 54 a rebuild is allowed but the table is already current, so the catalogue has to stay as
    // it is; at 74 neither flag is set.
    for (int version : {0, 54, 74}) {
        SCOPED_TRACE(version);
        EXPECT_TRUE(runInMigration(database, [version](sqlite3* db) { return ensureOutboxAt(db, version); }));
        EXPECT_EQ(catalogue(database), before);
    }
}

TEST(AccountOutboxSchema, OlderRecordBoundIsRebuiltBelowVersion55WithRowsKept) {
    TempDatabase database;
    ASSERT_EQ(database.exec(std::string(kOutboxBefore55) + ";" + std::string(kOutboxPending) + ";"), SQLITE_OK);
    // The second record has 49152 bytes, the largest the older table takes, and state 5, which the
    // partial index leaves out. Both rows have to survive the copy.
    ASSERT_EQ(database.exec(outboxRecordRow("o1", 1, "X'0102'") + outboxRecordRow("o2", 5, "zeroblob(49152)")),
              SQLITE_OK)
        << database.lastError();

    // 54 permits the rebuild but not the creation of missing objects, so the index has to come
    // back as part of the rebuild itself.
    ASSERT_TRUE(runInMigration(database, [](sqlite3* db) { return ensureOutboxAt(db, 54); }));
    EXPECT_EQ(storedSql(database, "account_security_outbox"), std::string(kOutbox));
    EXPECT_EQ(storedSql(database, "account_security_outbox_pending"), std::string(kOutboxPending));
    // The rebuild's working table has to be gone once it has succeeded.
    EXPECT_FALSE(storedSql(database, "account_security_outbox_v54").has_value());
    // The inner query fixes the row order for group_concat. Lengths stand in for the contents:
    // X'0102' gives 2 and the zeroblob 49152.
    EXPECT_EQ(database.queryText("SELECT group_concat(outbox_id||':'||state||':'||length(record)) FROM "
                                 "(SELECT * FROM account_security_outbox ORDER BY outbox_id)"),
              "o1:1:2,o2:5:49152");
    // Tries both sides of the new bound: 131072 bytes fit and one more is refused.
    EXPECT_EQ(database.exec(outboxRecordRow("o3", 1, "zeroblob(131072)")), kAccepted) << database.lastError();
    EXPECT_EQ(database.exec(outboxRecordRow("o4", 1, "zeroblob(131073)")), kRefused);
}

// Every refusal is checked to leave the file as it was once the caller rolls back, including the
// one that fails after the rebuild has begun.
TEST(AccountOutboxSchema, RefusesWhatItMayNotCreateOrRebuild) {
    struct Case {
        std::string_view label;
        std::vector<std::string> setup;
        int version;
        bool expected;
    };
    const std::string oldTable = std::string(kOutboxBefore55) + ";";
    const std::string table = std::string(kOutbox) + ";";
    const std::string index = std::string(kOutboxPending) + ";";
    // Comparison is by text, not by meaning. "state<5" selects the same rows as "state!=5" under
    // the CHECK of 1 to 5 and is still refused, and so is one space more after the opening
    // parenthesis, which is the 37th character of the statement. An extra index is a problem only
    // when the table has to be rebuilt, so the same index fails with the older table at 50 and
    // passes with the current one.
    const Case cases[] = {
        {"older bound at 55", {oldTable, index}, 55, false},
        {"index missing at 48", {table}, 48, true},
        {"index missing at 49", {table}, 49, false},
        {"table and index missing at 49", {}, 49, false},
        {"index on other rows",
         {table, "CREATE INDEX account_security_outbox_pending ON account_security_outbox(profile,outbox_id,state) WHERE "
                 "state<5;"},
         48, false},
        {"table with a space more",
         {std::string(kOutbox.substr(0, 37)) + " " + std::string(kOutbox.substr(37)) + ";", index}, 48, false},
        {"another index blocks the rebuild",
         {oldTable, index, "CREATE INDEX outbox_by_state ON account_security_outbox(state);"}, 50, false},
        {"another index without a rebuild",
         {table, index, "CREATE INDEX outbox_by_state ON account_security_outbox(state);"}, 50, true},
        {"leftover table stops the rebuild midway",
         {oldTable, index, "CREATE TABLE account_security_outbox_v54(x);"}, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDatabase database;
        for (const std::string& statement : c.setup) {
            ASSERT_EQ(database.exec(statement), SQLITE_OK) << statement << ": " << database.lastError();
        }
        const std::vector<CatalogueEntry> before = catalogue(database);
        const int version = c.version;
        // The routine's false makes runInMigration roll back, so the comparison below sees the
        // file after the caller has cleaned up, including the case where the rebuild had already
        // begun.
        EXPECT_EQ(runInMigration(database, [version](sqlite3* db) { return ensureOutboxAt(db, version); }), c.expected);
        if (c.expected) {
            EXPECT_EQ(storedSql(database, "account_security_outbox"), std::string(kOutbox));
            EXPECT_EQ(storedSql(database, "account_security_outbox_pending"), std::string(kOutboxPending));
        } else {
            EXPECT_EQ(catalogue(database), before);
        }
    }
}

TEST(AccountOutboxSchema, MissingConnectionIsFalse) {
    EXPECT_FALSE(ensureAccountOutboxSchema(nullptr, true, true));
}

}  // namespace
}  // namespace vesk::runtime::testing
