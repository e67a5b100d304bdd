/*
 * Checks the routine that creates, verifies and upgrades the ten account-security objects. A
 * starting version becomes eight flags through ensureSecurityAt, and these decide which missing
 * objects may be created and which older inbox forms may be rebuilt. The tests approach this from
 * several sides: an empty file, one object removed, an older inbox, a foreign index, and a
 * tampered object. Each attempt runs through runInMigration, so a refusal is followed by a
 * rollback, and a refused file is compared with its state before the call. Accepted files are held
 * against the statements written out here.
 */
#include "schema/account_security_schema.h"

#include "account_schema_fixture.h"
#include "schema_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime::testing {
namespace {

// Written out independently of the program's constants, so a stray byte in either shows.
const std::vector<NamedStatement> kCurrentStatements = {
    {"account_security_notices",
     "CREATE TABLE account_security_notices(profile TEXT NOT NULL,security_id TEXT NOT NULL,baseline INTEGER NOT NULL "
     "CHECK(baseline BETWEEN 0 AND 2147483647),notice INTEGER NOT NULL CHECK(notice BETWEEN 0 AND baseline),dismissed "
     "INTEGER NOT NULL CHECK(dismissed BETWEEN 0 AND notice),PRIMARY KEY(profile,security_id))"},
    {"account_security_scope",
     "CREATE TABLE account_security_scope(singleton INTEGER PRIMARY KEY CHECK(singleton=1),profile TEXT NOT NULL "
     "CHECK(length(profile) BETWEEN 1 AND 128))"},
    {"account_security_bootstrap",
     "CREATE TABLE account_security_bootstrap(profile TEXT PRIMARY KEY NOT NULL,user_id TEXT NOT NULL,security_id TEXT "
     "NOT NULL,mode INTEGER NOT NULL CHECK(mode IN(1,2)))"},
    {"account_security_trust",
     "CREATE TABLE account_security_trust(profile TEXT NOT NULL,security_id TEXT NOT NULL,user_id TEXT NOT NULL,revision "
     "INTEGER NOT NULL CHECK(revision>0),high_water INTEGER NOT NULL CHECK(high_water BETWEEN 0 AND 2147483647),revoked "
     "INTEGER NOT NULL CHECK(revoked IN(0,1)),PRIMARY KEY(profile,security_id),UNIQUE(profile,user_id))"},
    {"account_security_keys",
     "CREATE TABLE account_security_keys(profile TEXT NOT NULL,security_id TEXT NOT NULL,generation INTEGER NOT NULL "
     "CHECK(generation BETWEEN 1 AND 2147483647),pending INTEGER NOT NULL CHECK(pending IN(0,1)),state INTEGER NOT NULL "
     "CHECK(state BETWEEN 1 AND 3),encryption BLOB NOT NULL CHECK(length(encryption)=65),signing BLOB NOT NULL "
     "CHECK(length(signing)=65),PRIMARY KEY(profile,security_id,generation,pending),FOREIGN KEY(profile,security_id) "
     "REFERENCES account_security_trust(profile,security_id))"},
    {"account_security_inbox",
     "CREATE TABLE account_security_inbox(profile TEXT NOT NULL,envelope_id TEXT NOT NULL,message_id TEXT NOT NULL,seq "
     "INTEGER NOT NULL CHECK(seq>0),immutable BLOB NOT NULL CHECK(length(immutable) BETWEEN 1 AND 32768),state INTEGER "
     "NOT NULL CHECK(state BETWEEN 1 AND 6),reason TEXT NOT NULL CHECK(length(reason)<=128),sender_id TEXT NOT "
     "NULL,client_id TEXT NOT NULL,PRIMARY KEY(profile,envelope_id),UNIQUE(profile,seq),UNIQUE(profile,sender_id,client_id))"},
    {"account_security_pending",
     "CREATE INDEX account_security_pending ON account_security_inbox(profile,seq,state) WHERE state NOT IN(4,6)"},
    {"account_security_history",
     "CREATE TABLE account_security_history(profile TEXT PRIMARY KEY NOT NULL,after_seq INTEGER NOT NULL "
     "CHECK(after_seq>=0))"},
    {"account_security_inbox_message", "CREATE INDEX account_security_inbox_message ON account_security_inbox(message_id)"},
    {"account_security_closed",
     "CREATE TABLE account_security_closed(profile TEXT NOT NULL,envelope_id TEXT NOT NULL,PRIMARY KEY(profile,envelope_id))"},
};

// Sorted because objectNames returns names in the order of the catalogue, while the statement list
// has tables before the objects that depend on them. Both sides sort by plain byte order, so the
// two lists can be compared directly.
std::vector<std::string> sortedNames() {
    std::vector<std::string> names;
    for (const NamedStatement& statement : kCurrentStatements) {
        names.emplace_back(statement.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Proves that the ten objects are there with the right text but says nothing about additional
// ones; tests that care about those compare objectNames as well.
void expectCurrentStatements(const TempDatabase& database) {
    for (const NamedStatement& expected : kCurrentStatements) {
        EXPECT_EQ(storedSql(database, expected.name), std::string(expected.sql)) << expected.name;
    }
}

TEST(AccountSecuritySchema, CreatesExactlyTheTenObjectsOnAnEmptyFileAndRepeatsWithoutChange) {
    TempDatabase database;
    ASSERT_TRUE(runInMigration(database, [](sqlite3* db) { return ensureSecurityAt(db, 0); }));
    expectCurrentStatements(database);
    // The statement check alone would miss an eleventh object, which this comparison of the full
    // name list catches.
    EXPECT_EQ(objectNames(database, ""), sortedNames());
    // Ties the text written out here to the program's own constant for the pending index.
    EXPECT_EQ(storedSql(database, "account_security_pending"), std::string(schema::accountSecurityPending.sql));

    const std::vector<CatalogueEntry> before = catalogue(database);
    // 0 and 47 set all eight flags, 55 sets the five from v < 59 onward, and 74 sets none. A flag
    // is leave to create or rebuild, not an order to do so, so a current file has to come out the
    // same in each case.
    for (int version : {0, 47, 55, 74}) {
        SCOPED_TRACE(version);
        EXPECT_TRUE(runInMigration(database, [version](sqlite3* db) { return ensureSecurityAt(db, version); }));
        EXPECT_EQ(catalogue(database), before);
    }
}

// A missing object is created only while the starting version predates it.
TEST(AccountSecuritySchema, MissingObjectIsCreatedOnlyBeforeItsVersion) {
    struct Case {
        std::string_view missing;
        int version;
        bool expected;
    };
    // Most objects appear as a pair around their boundary: notices are created at 52 and refused
    // at 53, in line with v < 53. The closed table is tried at 70 and 72 around v < 72. The keys
    // belong to the first group, bounded by v < 48, so a file at 50 without them is refused even
    // though several later flags are still set.
    const Case cases[] = {
        {"account_security_notices", 52, true},        {"account_security_notices", 53, false},
        {"account_security_history", 60, true},        {"account_security_history", 61, false},
        {"account_security_inbox_message", 61, true},  {"account_security_inbox_message", 62, false},
        {"account_security_closed", 70, true},         {"account_security_closed", 72, false},
        {"account_security_scope", 47, true},          {"account_security_scope", 48, false},
        {"account_security_keys", 50, false},          {"account_security_pending", 74, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.missing) + " at " + std::to_string(c.version));
        TempDatabase database;
        createCurrentSecurity(database);
        // The two indexes need DROP INDEX, and their names are the ones containing "pending" or
        // "message". A new case for an object with either word in its name would be taken for an
        // index too.
        const bool isIndex = std::string_view(c.missing).find("pending") != std::string_view::npos ||
                             std::string_view(c.missing).find("message") != std::string_view::npos;
        ASSERT_EQ(database.exec((isIndex ? "DROP INDEX " : "DROP TABLE ") + std::string(c.missing) + ";"), SQLITE_OK);
        // Taken after the drop, so a refused run is expected to leave the object missing, not to
        // bring it back.
        const std::vector<CatalogueEntry> before = catalogue(database);

        const int version = c.version;
        EXPECT_EQ(runInMigration(database, [version](sqlite3* db) { return ensureSecurityAt(db, version); }),
                  c.expected);
        // On success the whole set is checked, not just the object that was missing, so a side
        // effect on its neighbours would show.
        if (c.expected) {
            expectCurrentStatements(database);
        } else {
            EXPECT_EQ(catalogue(database), before);
        }
    }
}

// Each older inbox is accepted, and rebuilt, only while the starting version is that old.
TEST(AccountSecuritySchema, OlderInboxIsRebuiltOnlyFromItsVersions) {
    struct Case {
        std::string_view label;
        std::string_view inbox;
        std::string_view pending;
        int version;
        bool expected;
    };
    // Picked by position: 5 is the inbox and 6 its pending index. Inserting a statement earlier in
    // the list would shift both.
    const std::string_view currentInbox = kCurrentStatements[5].sql;
    const std::string_view currentPending = kCurrentStatements[6].sql;
    // Each older form is tried at the last version that may hold it and at the next one: states 1
    // to 4 at 59 and 60, unique message ids at 58 and 59, the 16384-byte payload at 53 and 54. The
    // older pending index is tolerated only together with an inbox that gets rebuilt, so beside a
    // current inbox it is refused. All versions here are below 62, so the message index that the
    // setup leaves out may be created and is not the cause of a refusal.
    const Case cases[] = {
        {"states 1..4 at 59", kInboxBefore60, kPendingBefore60, 59, true},
        {"states 1..4 at 60", kInboxBefore60, kPendingBefore60, 60, false},
        {"states 1..4, current pending index", kInboxBefore60, currentPending, 59, true},
        {"message uniqueness at 55", kInboxBefore59, kPendingBefore60, 55, true},
        {"message uniqueness at 58", kInboxBefore59, kPendingBefore60, 58, true},
        {"message uniqueness at 59", kInboxBefore59, kPendingBefore60, 59, false},
        {"small payload at 53", kInboxBefore54, kPendingBefore60, 53, true},
        {"small payload at 54", kInboxBefore54, kPendingBefore60, 54, false},
        {"older pending index without a rebuild", currentInbox, kPendingBefore60, 55, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDatabase database;
        // Starts from the current objects and swaps the inbox alone, so the other tables cannot
        // influence the outcome.
        createSecurityWithInbox(database, c.inbox, c.pending);
        // One row has state 1 and the other state 4, both valid in the older and the current
        // table. State 4 lies outside the pending index, so the copy has to come from the table
        // and not just from what is pending.
        ASSERT_EQ(database.exec(inboxRow("e1", 1, 1) + inboxRow("e2", 2, 4)), SQLITE_OK) << database.lastError();
        const std::vector<CatalogueEntry> before = catalogue(database);

        const int version = c.version;
        EXPECT_EQ(runInMigration(database, [version](sqlite3* db) { return ensureSecurityAt(db, version); }),
                  c.expected);
        if (!c.expected) {
            EXPECT_EQ(catalogue(database), before);
            continue;
        }
        expectCurrentStatements(database);
        // The prefix would also match a leftover account_security_inbox_previous, so this list
        // shows that the working table is gone and the message index was created.
        EXPECT_EQ(objectNames(database, "account_security_inbox"),
                  (std::vector<std::string>{"account_security_inbox", "account_security_inbox_message"}));
        // Sorted by seq in the inner query. The row e1 with seq 1, state 1 and payload X'01' reads
        // "e1:1:1:01", and e2 follows with state 4.
        EXPECT_EQ(database.queryText("SELECT group_concat(envelope_id||':'||seq||':'||state||':'||hex(immutable)) FROM "
                                     "(SELECT * FROM account_security_inbox ORDER BY seq)"),
                  "e1:1:1:01,e2:2:4:01");
        // The new shape holds: state 6, a 20000-byte payload and a repeated message id.
        EXPECT_EQ(database.exec("INSERT INTO account_security_inbox VALUES('p','e3','m-e1',3,zeroblob(20000),6,'','s','c3');"),
                  SQLITE_OK)
            << database.lastError();
    }
}

// The same additional index is tried on two files at 55. On the older inbox, which has to be
// replaced, it makes the routine fail; on the current inbox, where nothing is replaced, it is left
// alone and stays in the file.
TEST(AccountSecuritySchema, OtherInboxIndexBlocksOnlyANeededRebuild) {
    TempDatabase older;
    createSecurityWithInbox(older, kInboxBefore59, kPendingBefore60);
    ASSERT_EQ(older.exec("CREATE INDEX inbox_by_sender ON account_security_inbox(sender_id);"), SQLITE_OK);
    // 55 is below 59, so the older inbox itself would be acceptable and the additional index is
    // what makes the difference.
    EXPECT_FALSE(runInMigration(older, [](sqlite3* db) { return ensureSecurityAt(db, 55); }));
    EXPECT_EQ(older.queryText("SELECT sql FROM sqlite_master WHERE name='account_security_inbox'"),
              std::string(kInboxBefore59));

    TempDatabase current;
    createCurrentSecurity(current);
    ASSERT_EQ(current.exec("CREATE INDEX inbox_by_sender ON account_security_inbox(sender_id);"), SQLITE_OK);
    EXPECT_TRUE(runInMigration(current, [](sqlite3* db) { return ensureSecurityAt(db, 55); }));
    // The routine checks its own objects and neither removes nor rejects an index it does not know
    // when there is no rebuild.
    EXPECT_TRUE(storedSql(current, "inbox_by_sender").has_value());
}

// Earlier objects get created and the rebuild starts before the fault shows; the caller's
// rollback must then leave the file exactly as it was.
TEST(AccountSecuritySchema, TamperedObjectFailsAndRollbackLeavesNoChange) {
    struct Case {
        std::string_view label;
        std::vector<std::string> tamper;
    };
    // The faults sit at different points of the routine's work. A space after a comma or a wider
    // CHECK is a difference in text, the view occupies the name of a table, and
    // account_security_inbox_previous occupies the name that the rebuild needs. The tampered
    // message index can be created without a drop because its original went away with the inbox.
    const Case cases[] = {
        {"closed table with a space more",
         {"DROP TABLE account_security_closed;",
          "CREATE TABLE account_security_closed(profile TEXT NOT NULL, envelope_id TEXT NOT NULL,PRIMARY "
          "KEY(profile,envelope_id));"}},
        {"inbox message index on other columns",
         {"CREATE INDEX account_security_inbox_message ON account_security_inbox(message_id,seq);"}},
        {"bootstrap mode range widened",
         {"DROP TABLE account_security_bootstrap;",
          "CREATE TABLE account_security_bootstrap(profile TEXT PRIMARY KEY NOT NULL,user_id TEXT NOT NULL,security_id "
          "TEXT NOT NULL,mode INTEGER NOT NULL CHECK(mode IN(1,2,3)));"}},
        {"pending index missing", {"DROP INDEX account_security_pending;"}},
        {"history is a view", {"ALTER TABLE account_security_history RENAME TO account_security_history_x;",
                                     "CREATE VIEW account_security_history AS SELECT 1;"}},
        {"leftover table stops the rebuild midway",
         {"CREATE TABLE account_security_inbox_previous(x);"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDatabase database;
        // A file from version 52 (an inbox to rebuild, notices, history and closed still to create).
        createSecurityWithInbox(database, kInboxBefore59, kPendingBefore60);
        // Only the notices table is removed here. History and closed are still present from
        // createCurrentSecurity, which the cases that drop or rename them rely on.
        ASSERT_EQ(database.exec("DROP TABLE account_security_notices;"), SQLITE_OK);
        // A row in the older inbox lets the last check tell whether the rollback brought back data
        // as well as definitions.
        ASSERT_EQ(database.exec(inboxRow("e1", 1, 2)), SQLITE_OK);
        for (const std::string& statement : c.tamper) {
            ASSERT_EQ(database.exec(statement), SQLITE_OK) << statement << ": " << database.lastError();
        }
        // Includes the tampering, so the rollback is expected to return to the broken file and not
        // to a repaired one.
        const std::vector<CatalogueEntry> before = catalogue(database);
        // At 52 the missing notices may be created (v < 53) and the older inbox may be rebuilt (v
        // < 59), while a missing pending index is not forgiven.
        EXPECT_FALSE(runInMigration(database, [](sqlite3* db) { return ensureSecurityAt(db, 52); }));
        EXPECT_EQ(catalogue(database), before);
        // The catalogue holds definitions only, so the row is counted separately.
        EXPECT_EQ(countRows(database, "account_security_inbox"), 1);
    }
}

TEST(AccountSecuritySchema, MissingConnectionIsFalse) {
    // With all eight flags set nothing is forbidden by version, which leaves the missing
    // connection as the reason for the false.
    EXPECT_FALSE(ensureAccountSecuritySchema(nullptr, true, true, true, true, true, true, true, true));
}

}  // namespace
}  // namespace vesk::runtime::testing
