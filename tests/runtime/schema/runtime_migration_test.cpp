// The runtime migration end to end on real database files: from an empty file, from files that
// earlier builds left at intermediate versions, refusals that must leave the file untouched, and
// the data rules of the steps that rewrite rows.
#include "migration_fixture.h"

#include "schema/account_attachment_route_schema.h"
#include "schema/account_security_schema.h"
#include "schema/runtime_migration.h"
#include "schema/runtime_schema.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

constexpr std::string_view kGoldenDump = "schema/runtime_schema_v74.dump";

// The schema dump of a file migrated from empty in this run, for comparing other paths with it.
const std::string& freshSchemaDump() {
    static const std::string dump = [] {
        MigrationFile file;
        file.overwrite(currentFileBytes());
        return schemaDump(file.db());
    }();
    return dump;
}

TEST(MigrationFromEmpty, ReachesVersion74WithTheCheckedInSchema) {
    MigrationFile file;
    EXPECT_EQ(file.userVersion(), 0);
    ASSERT_EQ(file.migrate(), "");
    EXPECT_EQ(file.userVersion(), 74);
    EXPECT_EQ(file.queryInt("PRAGMA application_id;"), kRuntimeApplicationId);
    EXPECT_NE(sqlite3_get_autocommit(file.db()), 0) << "no transaction or savepoint may stay open";

    const std::string dump = schemaDump(file.db());
    const std::optional<std::string> golden = readTestData(kGoldenDump);
    if (!golden.has_value() || *golden != dump) {
        const std::string actual = ::testing::TempDir() + "runtime_schema_v74.dump";
        std::ofstream(actual, std::ios::binary) << dump;
        ADD_FAILURE() << "the schema differs from " << kGoldenDump << "; the actual dump is in " << actual;
    }
}

TEST(MigrationFromEmpty, ReopeningAtVersion74ChangesNoSchemaAndNoRow) {
    MigrationFile file;
    ASSERT_EQ(file.migrate(), "");
    // A few rows in tables that the probes of every open write into.
    ASSERT_EQ(file.exec("INSERT INTO runtime_outbox VALUES('o1', 'c1', 'm1', NULL, X'', 3, 1, 0, NULL);"
                        "INSERT INTO runtime_projections(projection_id, conversation_id, client_message_id, body,"
                        " created_at, direction, state, source_outbox_id, generation)"
                        " VALUES('p1', 'c1', 'm1', X'01', '2024-01-02T03:04:05.000000Z', 0, 0, 'o1', 1);"
                        "INSERT INTO runtime_attachment_transfers(transfer_id, direction, state, generation,"
                        " chunk_count, retry_pending) VALUES('t1', 0, 0, 1, 1, 0);"
                        "INSERT INTO runtime_direct_relation_decisions VALUES('c1', 'u1', 'd1', 5, 1, 1);"),
              SQLITE_OK)
        << file.lastError();
    const std::string schema = schemaDump(file.db());
    const std::string rows = contentDump(file.db());

    file.reopen();
    ASSERT_EQ(file.migrate(), "");
    EXPECT_EQ(file.userVersion(), 74);
    EXPECT_EQ(schemaDump(file.db()), schema);
    EXPECT_EQ(contentDump(file.db()), rows);
    EXPECT_NE(sqlite3_get_autocommit(file.db()), 0);
}

TEST(MigrationRefusal, UnsupportedVersionsLeaveTheFileUntouched) {
    struct Case {
        int version;
        std::string_view reason;
    };
    const Case cases[] = {
        {75, "sqlite_schema_future_version_unsupported"},
        {1000, "sqlite_schema_future_version_unsupported"},
        {-1, "sqlite_schema_version_invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        MigrationFile file;
        file.overwrite(currentFileBytes());
        ASSERT_EQ(file.exec("PRAGMA user_version=" + std::to_string(c.version) + ";"), SQLITE_OK);
        const std::vector<char> before = file.bytes();
        EXPECT_EQ(file.migrate(), c.reason);
        EXPECT_EQ(file.userVersion(), c.version);
        EXPECT_EQ(file.bytes(), before);
    }
}

TEST(MigrationRefusal, NoConnectionFailsToBegin) {
    std::string reason = "stale";
    EXPECT_FALSE(migrateRuntimeSchema(nullptr, reason));
    EXPECT_EQ(reason, "sqlite_schema_transaction_begin_failed");
}

// Files from before version 1: a legacy table of opened plaintexts may only be dropped when it is
// empty; an outbox without the uniqueness of client_message_id is rebuilt with its rows.
TEST(MigrationFromVersion0, LegacyTablesAreDroppedRebuiltOrRefused) {
    struct Case {
        std::string_view name;
        std::string_view setup;
        std::string_view reason;
        std::string_view check;  // a query that must give 1 after a successful migration
    };
    const Case cases[] = {
        {"projection rows", "CREATE TABLE inbound_projections(envelope_id TEXT PRIMARY KEY NOT NULL, plaintext BLOB NOT NULL);"
                            "INSERT INTO inbound_projections VALUES('e1', X'01');",
         "sqlite_v0_projection_data_requires_explicit_migration", ""},
        {"projection layout", "CREATE TABLE inbound_projections(envelope_id TEXT PRIMARY KEY NOT NULL, plaintext TEXT);",
         "sqlite_v0_projection_layout_invalid", ""},
        {"another program's tables", "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
                                     "INSERT INTO notes VALUES(1, 'kept');",
         "sqlite_v0_foreign_schema_objects_present", ""},
        {"empty projections", "CREATE TABLE inbound_projections(envelope_id TEXT PRIMARY KEY NOT NULL, plaintext BLOB NOT NULL);",
         "", "SELECT count(*)=0 FROM sqlite_master WHERE name='inbound_projections';"},
        {"outbox without unique client id",
         "CREATE TABLE runtime_outbox(outbox_id TEXT PRIMARY KEY NOT NULL, conversation_id TEXT NOT NULL,"
         " client_message_id TEXT NOT NULL, session_key BLOB, ciphertext BLOB NOT NULL, state INTEGER NOT NULL,"
         " generation INTEGER NOT NULL, retry_pending INTEGER NOT NULL, last_error_code TEXT);"
         "INSERT INTO runtime_outbox VALUES('o1', 'c1', 'm1', NULL, X'00', 8, 1, 0, NULL);",
         "", "SELECT count(*)=1 FROM runtime_outbox WHERE outbox_id='o1' AND state=8 AND ciphertext=X'00';"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MigrationFile file;
        ASSERT_EQ(file.exec(c.setup), SQLITE_OK) << file.lastError();
        const std::vector<char> before = file.bytes();
        ASSERT_EQ(file.migrate(), c.reason);
        if (c.reason.empty()) {
            EXPECT_EQ(file.queryInt(c.check), 1);
            EXPECT_EQ(schemaDump(file.db()), freshSchemaDump());
        } else {
            EXPECT_EQ(file.userVersion(), 0);
            EXPECT_EQ(file.bytes(), before);
        }
    }
}

// A file that an earlier build left at version N is what the steps up to N make; from there the
// migration reaches the same schema, text for text, as from an empty file.
class MigrationStartVersion : public ::testing::TestWithParam<int> {};

TEST_P(MigrationStartVersion, ReachesTheSameSchemaAsFromEmpty) {
    MigrationFile file;
    ASSERT_EQ(file.migrateTo(GetParam()), "");
    ASSERT_EQ(file.userVersion(), GetParam());
    file.reopen();
    ASSERT_EQ(file.migrate(), "");
    EXPECT_EQ(file.userVersion(), 74);
    EXPECT_EQ(schemaDump(file.db()), freshSchemaDump());
}

INSTANTIATE_TEST_SUITE_P(Migration, MigrationStartVersion,
                         ::testing::Values(1, 11, 19, 23, 34, 47, 50, 57, 63, 68, 73, 74));

TEST(MigrationFailure, AFailingStepLeavesTheFileUntouched) {
    MigrationFile file;
    ASSERT_EQ(file.migrateTo(23), "");
    // Prepare intents of an unknown earlier form are not guessed at.
    ASSERT_EQ(file.exec("CREATE TABLE runtime_attachment_prepare_intents(transfer_id TEXT PRIMARY KEY, metadata BLOB);"
                        "INSERT INTO runtime_attachment_prepare_intents VALUES('t1', X'00');"),
              SQLITE_OK);
    const std::vector<char> before = file.bytes();
    EXPECT_EQ(file.migrate(), "sqlite_v23_unexpected_attachment_prepare_intent_data");
    EXPECT_EQ(file.bytes(), before);
    EXPECT_EQ(file.userVersion(), 23);
}

TEST(MigrationFailure, ACommitThatCannotTakeTheLockLeavesTheFileUntouched) {
    MigrationFile file;
    file.overwrite(currentFileBytes());
    const std::vector<char> before = file.bytes();

    // Another connection reading holds the shared lock that the commit has to wait out.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.path().c_str(), &reader, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM runtime_outbox;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(file.db(), 0);
    EXPECT_EQ(file.migrate(), "sqlite_schema_transaction_commit_failed");
    EXPECT_NE(sqlite3_get_autocommit(file.db()), 0) << "the failed commit must be rolled back";
    sqlite3_exec(reader, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close_v2(reader);

    EXPECT_EQ(file.bytes(), before);
}

// Step 43 -> 63: decisions stored between versions 43 and 62 are given up; at 74 the tables take
// code 5 (the deleted account).
TEST(MigrationFromIntermediate, RelationDecisionsOfVersion50AreDropped) {
    MigrationFile file;
    ASSERT_EQ(file.migrateTo(50), "");
    ASSERT_EQ(file.exec("INSERT INTO runtime_direct_relation_decisions VALUES('c1', 'u1', 'd1', 4, 1, 1);"
                        "INSERT INTO runtime_critical_application_events VALUES('u1', 'd1', 'r1', 'chat', X'01', 1);"
                        "INSERT INTO runtime_critical_relation_decisions VALUES('u1', 'd1', 'r1', 'c1', 1, 1, 1);"),
              SQLITE_OK)
        << file.lastError();
    EXPECT_EQ(file.exec("INSERT INTO runtime_direct_relation_decisions VALUES('c2', 'u1', 'd1', 5, 1, 1);"), 19);

    ASSERT_EQ(file.migrate(), "");
    EXPECT_EQ(file.queryInt("SELECT count(*) FROM runtime_direct_relation_decisions;"), 0);
    EXPECT_EQ(file.queryInt("SELECT count(*) FROM runtime_critical_relation_decisions;"), 0);
    EXPECT_EQ(file.queryInt("SELECT count(*) FROM runtime_critical_application_events;"), 1);
    EXPECT_EQ(file.exec("INSERT INTO runtime_direct_relation_decisions VALUES('c2', 'u1', 'd1', 5, 1, 1);"), SQLITE_OK);
}

// Step 22 -> 23: only uploads that have not reached the service go on; in state 1 with their source.
TEST(MigrationFromIntermediate, TransfersWithoutAPublicIdEndAtVersion23) {
    MigrationFile file;
    ASSERT_EQ(file.migrateTo(22), "");
    ASSERT_EQ(file.exec("INSERT INTO runtime_attachment_transfers VALUES"
                        "('up-0', 0, 0, 1, 1, 0, NULL, NULL, NULL, NULL, NULL, NULL),"
                        "('up-1', 0, 1, 1, 1, 0, NULL, NULL, 'key', 'identity', 10, NULL),"
                        "('up-5', 0, 5, 1, 1, 0, NULL, NULL, 'key', 'identity', 10, X'01'),"
                        "('up-14', 0, 14, 1, 1, 0, NULL, 'earlier', NULL, NULL, NULL, NULL),"
                        "('down-8', 1, 8, 1, 1, 0, NULL, NULL, NULL, NULL, NULL, X'01');"
                        "INSERT INTO runtime_attachment_chunks VALUES('up-5', 0, 2, 'identity', 'key');"),
              SQLITE_OK)
        << file.lastError();
    ASSERT_EQ(file.migrateTo(23), "");

    const std::string expected =
        "'up-0' 0 NULL NULL\n"
        "'up-1' 1 NULL 'key'\n"
        "'up-5' 14 'attachment_public_id_missing_after_v23_migration' NULL\n"
        "'up-14' 14 'earlier' NULL\n"
        "'down-8' 14 'attachment_public_id_missing_after_v23_migration' NULL\n";
    std::string actual;
    for (const char* id : {"up-0", "up-1", "up-5", "up-14", "down-8"}) {
        actual += "'" + std::string(id) + "' " +
                  std::to_string(*file.queryInt("SELECT state FROM runtime_attachment_transfers WHERE transfer_id='" +
                                                std::string(id) + "';")) +
                  " " +
                  file.queryText("SELECT quote(last_error_code) || ' ' || quote(source_storage_key) FROM"
                                 " runtime_attachment_transfers WHERE transfer_id='" + std::string(id) + "';")
                      .value_or("?") +
                  "\n";
    }
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(file.queryInt("SELECT count(*) FROM runtime_attachment_chunks WHERE state=0 AND ciphertext_identity IS NULL;"),
              1);
}

// Step 7 -> 8: free-text enrolment errors become the numbered codes their state admits.
TEST(MigrationFromIntermediate, EnrollmentErrorsAreNormalizedAtVersion8) {
    struct Case {
        int state;
        std::string_view error;  // an SQL literal
        int code;
    };
    const Case cases[] = {
        {2, "'device_revoked'", 0},       {1, "NULL", 0},
        {1, "''", 0},                     {1, "'Network_Down'", 1},
        {1, "'transport_unavailable'", 1}, {1, "'server_unavailable'", 2},
        {1, "'rate_limited'", 3},         {1, "'RATE_LIMITED_RETRY'", 3},
        {1, "'unauthorized'", 4},         {1, "'authentication_required'", 4},
        {1, "'protocol_error'", 5},       {1, "'device_conflict'", 13},
        {3, "'device_conflict'", 6},      {3, "'device_keys_conflict'", 7},
        {3, "'device_revoked'", 8},       {3, "'device_limit_exceeded'", 9},
        {3, "'network_down'", 14},        {3, "NULL", 14},
        {4, "'invalid_input'", 10},       {4, "'Invalid_Request'", 10},
        {4, "'unsupported_crypto_version'", 11}, {4, "'authentication_rejected'", 12},
        {4, "'device_conflict'", 15},     {4, "NULL", 15},
    };
    MigrationFile file;
    ASSERT_EQ(file.migrateTo(7), "");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string row = "INSERT INTO runtime_device_enrollment VALUES('account-" + std::to_string(i) +
                                "', 'device', 'body', " + std::to_string(cases[i].state) + ", " +
                                std::string(cases[i].error) + ", " + std::to_string(i + 1) + ");";
        ASSERT_EQ(file.exec(row), SQLITE_OK) << row << ": " << file.lastError();
    }
    ASSERT_EQ(file.migrateTo(8), "");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::to_string(cases[i].state) + " " + std::string(cases[i].error));
        const std::string account = "'account-" + std::to_string(i) + "'";
        EXPECT_EQ(file.queryInt("SELECT normalized_error_code FROM runtime_device_enrollment WHERE account_id=" +
                                account + ";"),
                  cases[i].code);
        EXPECT_EQ(file.queryInt("SELECT revision FROM runtime_device_enrollment WHERE account_id=" + account + ";"),
                  static_cast<std::int64_t>(i + 1));
    }
}

// Step 10 -> 11: after a change of the sealed form, what can be sealed again is put back; the
// rest of the undelivered outbox fails for good; sessions and their bindings are gone.
TEST(MigrationFromIntermediate, OutboxCutoverAtVersion11) {
    MigrationFile file;
    ASSERT_EQ(file.migrateTo(10), "");
    ASSERT_EQ(file.exec("INSERT INTO runtime_outbox VALUES"
                        "('resealable', 'c1', 'm1', X'01', X'aa', 2, 1, 1, 'busy'),"
                        "('no-route', 'c1', 'm2', X'01', X'aa', 3, 1, 0, NULL),"
                        "('delivered', 'c1', 'm3', X'01', X'aa', 8, 1, 0, NULL);"
                        "INSERT INTO runtime_projections VALUES"
                        "('p1', NULL, 'c1', 'm1', X'01', 'time', 0, 0, 'resealable', NULL, 1);"
                        "INSERT INTO runtime_outbound_routes VALUES('resealable', 'u1', 'u2', 'd2');"
                        "INSERT INTO crypto_sessions VALUES(X'01', X'01');"
                        "INSERT INTO remote_identity_trust VALUES('u2', 'd2', 'key', 0, 1);"
                        "INSERT INTO session_identity_binding VALUES(X'01', 'u2', 'd2', 'key', 1, 0, 0);"),
              SQLITE_OK)
        << file.lastError();
    ASSERT_EQ(file.migrateTo(11), "");
    EXPECT_EQ(file.queryText("SELECT group_concat(outbox_id || ':' || state || ':' || hex(ciphertext) || ':' ||"
                             " retry_pending || ':' || ifnull(last_error_code, '-'), ' ') FROM"
                             " (SELECT * FROM runtime_outbox ORDER BY outbox_id);"),
              "delivered:8:AA:0:- no-route:7::0:signed_prekey_v2_cutover_requires_recreate resealable:0::0:-");
    EXPECT_EQ(file.queryInt("SELECT count(*) FROM crypto_sessions;"), 0);
    EXPECT_EQ(file.queryInt("SELECT count(*) FROM session_identity_binding;"), 0);
    EXPECT_EQ(file.queryInt("SELECT count(*) FROM remote_identity_trust;"), 1);
}

// Step 43 -> 44: entries admitted without a relation revision wait for one.
TEST(MigrationFromIntermediate, OutboxWithoutRelationRevisionWaitsAtVersion44) {
    MigrationFile file;
    ASSERT_EQ(file.migrateTo(43), "");
    ASSERT_EQ(file.exec("INSERT INTO runtime_outbox VALUES"
                        "('routed', 'c1', 'm1', NULL, X'', 1, 1, 1, 'busy'),"
                        "('prepared', 'c1', 'm2', NULL, X'', 3, 1, 0, NULL),"
                        "('unrouted', 'c1', 'm3', NULL, X'', 2, 1, 0, NULL),"
                        "('bound', 'c1', 'm4', NULL, X'', 1, 1, 0, NULL);"
                        "INSERT INTO runtime_outbound_routes VALUES('routed', 'u1', 'u2', 'd2');"
                        "INSERT INTO runtime_pending_direct_outbound_routes VALUES('bound', 'u1', 'u2');"
                        "INSERT INTO runtime_outbox_relation_bindings VALUES('bound', 3);"
                        "INSERT INTO runtime_projections(projection_id, conversation_id, client_message_id, body,"
                        " created_at, direction, state, source_outbox_id, generation) VALUES"
                        "('p-routed', 'c1', 'm1', X'01', 'time', 0, 0, 'routed', 1),"
                        "('p-unrouted', 'c1', 'm3', X'01', 'time', 0, 0, 'unrouted', 1);"),
              SQLITE_OK)
        << file.lastError();
    ASSERT_EQ(file.migrateTo(44), "");
    EXPECT_EQ(file.queryText("SELECT group_concat(outbox_id || ':' || state || ':' || retry_pending || ':' ||"
                             " ifnull(last_error_code, '-'), ' ') FROM (SELECT * FROM runtime_outbox ORDER BY outbox_id);"),
              "bound:1:0:- prepared:9:0:RELATION_REVISION_REQUIRED routed:9:0:RELATION_REVISION_REQUIRED "
              "unrouted:2:0:-");
    EXPECT_EQ(file.queryText("SELECT group_concat(projection_id || ':' || state, ' ') FROM"
                             " (SELECT * FROM runtime_projections ORDER BY projection_id);"),
              "p-routed:2 p-unrouted:0");
}

// Step 66 -> 67: timeline times take the one shape; read and removal points that cannot are
// dropped.
TEST(MigrationFromIntermediate, TimesTakeTheOneShapeAtVersion67) {
    MigrationFile file;
    ASSERT_EQ(file.migrateTo(66), "");
    ASSERT_EQ(file.exec("INSERT INTO runtime_conversation_reads VALUES"
                        "('whole', '2024-01-02T03:04:05Z', 'm1', 1, 0),"
                        "('fraction', '2024-01-02T03:04:05.5Z', 'm1', 1, 1),"
                        "('spaced', '2024-01-02 03:04:05', 'm1', 1, 0);"
                        "INSERT INTO runtime_removed_conversations VALUES"
                        "('nine', '2024-01-02T03:04:05.123456789Z', NULL, 1, 1),"
                        "('offset', '2024-01-02T03:04:05+01:00', 'm1', 0, 1);"
                        "INSERT INTO runtime_projections(projection_id, conversation_id, body, created_at, direction,"
                        " state, source_history_message_id, generation)"
                        " VALUES('p1', 'c1', X'01', '2024-01-02T03:04:05.123Z', 1, 1, 'h1', 1);"),
              SQLITE_OK)
        << file.lastError();
    ASSERT_EQ(file.migrateTo(67), "");
    EXPECT_EQ(file.queryText("SELECT group_concat(conversation_id || '=' || read_up_to_at || ':' || reported, ' ') FROM"
                             " (SELECT * FROM runtime_conversation_reads ORDER BY conversation_id);"),
              "fraction=2024-01-02T03:04:05.500000Z:1 whole=2024-01-02T03:04:05.000000Z:0");
    EXPECT_EQ(file.queryText("SELECT group_concat(conversation_id || '=' || removed_up_to_at, ' ') FROM"
                             " runtime_removed_conversations;"),
              "nine=2024-01-02T03:04:05.123456Z");
    EXPECT_EQ(file.queryText("SELECT created_at FROM runtime_projections;"), "2024-01-02T03:04:05.123000Z");
    EXPECT_EQ(file.exec("INSERT INTO runtime_conversation_reads VALUES('late', '2024-01-02T03:04:05Z', 'm1', 1, 0);"),
              19);
}

// Files that started at 57 to 59 hold an account inbox of an older form and, since 57, the account
// inbound attachment descriptors that refer to it. Rebuilding the inbox must carry the child
// along: renaming a parent rewrites its children's references.
class MigrationAccountInbox : public ::testing::TestWithParam<int> {};

std::string olderInboxSql(int version) {
    std::string sql(schema::accountSecurityInbox.sql);
    sql.replace(sql.find("BETWEEN 1 AND 6"), 15, "BETWEEN 1 AND 4");
    if (version < 59) {
        sql.insert(sql.find(",UNIQUE(profile,seq)"), ",UNIQUE(profile,message_id)");
    }
    return sql;
}

TEST_P(MigrationAccountInbox, RebuildKeepsTheAttachmentDescriptorsOfTheInbox) {
    const int version = GetParam();
    MigrationFile file;
    ASSERT_EQ(file.migrateTo(version), "");
    // Put the account tables back into the form of that version: the older inbox and pending
    // index, and none of the objects of versions 61, 62 and 72. Done with foreign keys off and
    // the legacy rename, so that the descriptors keep their text.
    const std::string older = "PRAGMA foreign_keys=OFF; PRAGMA legacy_alter_table=ON; BEGIN;"
                              "DROP INDEX account_security_pending; DROP INDEX account_security_inbox_message;"
                              "ALTER TABLE account_security_inbox RENAME TO inbox_fixture_previous;" +
                              olderInboxSql(version) +
                              ";INSERT INTO account_security_inbox SELECT * FROM inbox_fixture_previous;"
                              "DROP TABLE inbox_fixture_previous;" +
                              std::string(schema::accountSecurityPendingBefore60) +
                              ";DROP TABLE account_security_history; DROP TABLE account_security_closed; COMMIT;"
                              "PRAGMA legacy_alter_table=OFF; PRAGMA foreign_keys=ON;";
    ASSERT_EQ(file.exec(older), SQLITE_OK) << file.lastError();
    ASSERT_EQ(file.exec("INSERT INTO account_security_inbox VALUES('profile', 'envelope', 'message', 1, X'01', 1, '',"
                        " 'sender', 'client');"
                        "INSERT INTO runtime_attachment_transfers(transfer_id, direction, state, generation,"
                        " chunk_count, retry_pending, last_error_code) VALUES('transfer', 1, 14, 1, 1, 0, 'failed');"
                        "INSERT INTO account_inbound_attachment_descriptors VALUES('profile', 'transfer', 'envelope',"
                        " 'message', 'chat', 'client', 'sender', 'device', NULL, '2024-01-02T03:04:05Z', 1, X'');"),
              SQLITE_OK)
        << file.lastError();

    ASSERT_EQ(file.migrate(), "");
    EXPECT_EQ(schemaDump(file.db()), freshSchemaDump());
    EXPECT_EQ(file.queryText("SELECT envelope_id || ':' || state FROM account_security_inbox;"), "envelope:1");
    EXPECT_EQ(file.queryText("SELECT account_envelope_id || ':' || created_at FROM"
                             " account_inbound_attachment_descriptors;"),
              "envelope:2024-01-02T03:04:05.000000Z");
    EXPECT_EQ(file.queryInt("SELECT count(*) FROM pragma_foreign_key_check;"), 0);
}

INSTANTIATE_TEST_SUITE_P(Migration, MigrationAccountInbox, ::testing::Values(57, 58, 59));

}  // namespace
}  // namespace vesk::runtime::testing
