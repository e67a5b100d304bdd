// Probes run inside savepoints and leave nothing behind, pass on the real schema and fail on a
// table that lost one of its constraints.
#include "schema/base_schema_v1.h"
#include "schema/constraint_probes.h"
#include "schema/runtime_schema.h"
#include "schema/runtime_tables.h"
#include "schema_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::runtime::testing {
namespace {

// The version-1 probe as the current schema's validators run it.
bool probeConstraintsV1Current(sqlite3* db) {
    // Binds the second argument, so the probe has the bool(sqlite3*) shape that
    // LostConstraintCase::probe can point to.
    return probeConstraintsV1(db, EnvelopeProbeForm::withAckPending);
}

// Inside an open transaction a released savepoint can no longer be released.
bool savepointOpen(TempDatabase& database, std::string_view name) {
    // A RELEASE that succeeds also closes the savepoint, so asking has a side effect when the
    // answer is true. The name goes into the SQL unquoted and must be a plain identifier.
    return database.exec("RELEASE " + std::string(name) + ";") == kAccepted;
}

TEST(SchemaProbes, OutcomesAreThePrimaryCodes) {
    RuntimeSchemaDatabase database;
    // X'' has length 0 and breaks the record's length check; 19 is SQLITE_CONSTRAINT.
    EXPECT_EQ(statementOutcome(database.db(), "INSERT INTO crypto_sessions VALUES(X'01', X'');"), 19);
    EXPECT_EQ(statementOutcome(database.db(), "INSERT INTO crypto_sessions VALUES(X'01', X'01');"), 0);
    EXPECT_EQ(statementOutcome(database.db(), "INSERT INTO crypto_sessions VALUES(X'01', X'01');"), 19) << "key";
    // An unknown column is a plain SQL error, 1, and must stay distinguishable from a constraint
    // refusal, 19.
    EXPECT_EQ(statementOutcome(database.db(), "INSERT INTO crypto_sessions(no_such) VALUES(1);"), 1);
    // With extended codes switched on the outcome is still the primary code.
    sqlite3_extended_result_codes(database.db(), 1);
    EXPECT_EQ(statementOutcome(database.db(), "INSERT INTO crypto_sessions VALUES(X'02', X'');"), 19);
    // The connection itself now reports 275, which is 19 | (1 << 8); its low byte, 275 & 0xFF, is
    // the 19 expected above.
    EXPECT_EQ(sqlite3_extended_errcode(database.db()), SQLITE_CONSTRAINT_CHECK);
}

TEST(SchemaProbes, SharedProbesPassAndLeaveNoSavepointAndNoRow) {
    RuntimeSchemaDatabase database;
    // Existing rows make the before and after counts sensitive to a probe that deletes rows, not
    // just to one that leaves rows behind.
    ASSERT_EQ(database.exec(TransferRow::outgoing(3).sql()), kAccepted);
    ASSERT_EQ(database.exec(ProjectionRow().sql()), kAccepted);
    const auto before = runtimeTableRowCounts(database);

    // Outside a transaction: a savepoint opens one, and releasing it returns to autocommit.
    EXPECT_TRUE(probeConstraintsV1Current(database.db()));
    EXPECT_TRUE(probeConstraintsV2(database.db()));
    EXPECT_TRUE(probeProjectionIdentity(database.db()));
    // Autocommit is 1 only when no transaction is open, so a savepoint left behind by one of the
    // probes would show up here.
    EXPECT_EQ(sqlite3_get_autocommit(database.db()), 1);
    EXPECT_EQ(runtimeTableRowCounts(database), before);

    // Inside the migration's transaction, as the validators run them.
    ASSERT_EQ(database.exec("BEGIN IMMEDIATE;"), kAccepted);
    EXPECT_TRUE(probeConstraintsV1Current(database.db()));
    EXPECT_TRUE(probeConstraintsV2(database.db()));
    EXPECT_TRUE(probeProjectionIdentity(database.db()));
    // Releasing an unknown savepoint fails without ending the surrounding transaction, so the
    // three checks can follow each other and the COMMIT below still has a transaction to end.
    EXPECT_FALSE(savepointOpen(database, "vesk_v1_constraint_probe"));
    EXPECT_FALSE(savepointOpen(database, "vesk_v2_constraint_probe"));
    EXPECT_FALSE(savepointOpen(database, "vesk_v19_projection_identity_probe"));
    EXPECT_EQ(runtimeTableRowCounts(database), before);
    ASSERT_EQ(database.exec("COMMIT;"), kAccepted);
}

TEST(SchemaProbes, SharedProbesAlsoPassOnTheEarlyFormsTheyWereWrittenFor) {
    TempDatabase database;
    ASSERT_EQ(database.exec(runtimeSchemaV1BaseSql()), kAccepted) << database.lastError();
    EXPECT_TRUE(probeConstraintsV1(database.db(), EnvelopeProbeForm::withoutAckPending));
    // The two tables that the version-2 probe needs are added only now, after the version-1 probe
    // has passed on the base schema alone.
    ASSERT_EQ(database.exec(std::string(schema::remoteIdentityTrust.sql) + ";" +
                            std::string(schema::sessionIdentityBinding.sql) + ";"),
              kAccepted);
    EXPECT_TRUE(probeConstraintsV2(database.db()));
    EXPECT_EQ(sqlite3_get_autocommit(database.db()), 1);
    EXPECT_EQ(countRows(database, "crypto_sessions") + countRows(database, "remote_identity_trust"), 0);
}

// Pairs a table with one clause to cut out of its statement and the probe that has to notice the
// loss.
struct LostConstraintCase {
    const char* name;
    const SchemaObject* table;
    std::string_view lost;  // a clause of the real statement that the damaged table lacks
    bool (*probe)(sqlite3*);
};

TEST(SchemaProbes, ATableThatLostAConstraintFailsItsProbeAndLeavesNothingOpen) {
    // Each clause has to match the real statement byte for byte, line breaks included. A
    // table-level CHECK is listed with the comma before it, so that cutting it out still leaves a
    // valid CREATE TABLE.
    const LostConstraintCase cases[] = {
        {"session binding without its state rule", &schema::sessionIdentityBinding,
         ",\n  CHECK((state = 0 AND block_reason = 0) OR (state = 1 AND block_reason != 0))", probeConstraintsV2},
        {"trust without its revision check", &schema::remoteIdentityTrust, " CHECK(revision > 0)", probeConstraintsV2},
        {"crypto sessions without the record length", &schema::cryptoSessions, " CHECK(length(record) > 0)",
         probeConstraintsV1Current},
        // The row must be refused by the length rule, not by a column added after version 1.
        {"inbound envelopes without the ciphertext length", &schema::inboundEnvelopes,
         " CHECK(length(ciphertext) > 0)", probeConstraintsV1Current},
        {"projections without the source rule", &schema::runtimeProjections,
         ",\n  CHECK((source_outbox_id IS NOT NULL AND source_envelope_id IS NULL"
         " AND source_history_message_id IS NULL AND direction=0)"
         " OR (source_envelope_id IS NOT NULL AND source_outbox_id IS NULL"
         " AND source_history_message_id IS NULL AND direction=1)"
         " OR (source_outbox_id IS NULL AND source_envelope_id IS NULL AND source_history_message_id IS NOT NULL))",
         probeProjectionIdentity},
    };
    for (const LostConstraintCase& lostCase : cases) {
        SCOPED_TRACE(lostCase.name);
        // A new database for each case keeps the damage of one case out of the next.
        RuntimeSchemaDatabase database;
        std::string damaged(lostCase.table->sql);
        const std::size_t at = damaged.find(lostCase.lost);
        // Stops the case when the schema text has changed and the clause is no longer found;
        // erase() would throw on npos, and an undamaged table would prove nothing.
        ASSERT_NE(at, std::string::npos);
        damaged.erase(at, lostCase.lost.size());
        ASSERT_EQ(database.exec("PRAGMA foreign_keys=OFF; DROP TABLE " + std::string(lostCase.table->name) + "; " +
                                damaged + "; PRAGMA foreign_keys=ON;"),
                  kAccepted)
            << database.lastError();
        // Dropping the table dropped its indexes; they come back unchanged.
        for (const SchemaObject* object : runtimeSchemaObjects()) {
            // Indexes that SQLite makes for keys return with the CREATE TABLE, but separately
            // created ones do not. Without them a probe could fail over a missing index instead of
            // the clause that was cut out.
            if (object->type == SchemaObjectType::index && object->table == lostCase.table->name) {
                ASSERT_EQ(database.exec(object->sql), kAccepted) << database.lastError();
            }
        }

        const auto before = runtimeTableRowCounts(database);
        ASSERT_EQ(database.exec("BEGIN IMMEDIATE;"), kAccepted);
        EXPECT_FALSE(lostCase.probe(database.db()));
        // The names of all three probes are checked in every case, whichever probe ran.
        EXPECT_FALSE(savepointOpen(database, "vesk_v1_constraint_probe"));
        EXPECT_FALSE(savepointOpen(database, "vesk_v2_constraint_probe"));
        EXPECT_FALSE(savepointOpen(database, "vesk_v19_projection_identity_probe"));
        EXPECT_EQ(runtimeTableRowCounts(database), before);
        ASSERT_EQ(database.exec("ROLLBACK;"), kAccepted);
    }
}

// The table keeps all its clauses and loses only an index, so the probe has to test uniqueness by
// inserting rows and not just the CHECK rules. It runs outside a transaction here, which makes
// autocommit show whether the failing path closed its savepoint.
TEST(SchemaProbes, ProjectionIdentityFailsWhenOutgoingIdsAreOnlyUniquePerConversation) {
    RuntimeSchemaDatabase database;
    ASSERT_EQ(database.exec("DROP INDEX runtime_projections_outgoing_client_message_id;"), kAccepted);
    EXPECT_FALSE(probeProjectionIdentity(database.db()));
    EXPECT_EQ(sqlite3_get_autocommit(database.db()), 1);
    EXPECT_EQ(countRows(database, "runtime_projections"), 0);
}

// The statements build on each other: key X'70' goes in, X'71' is still absent and counts 0, and
// the second X'70' is refused as a duplicate key.
const ProbeStatement kPassingProbes[] = {
    {"INSERT INTO crypto_sessions VALUES(X'70', X'01');", ProbeExpectation::accepted},
    {"SELECT count(*) FROM crypto_sessions WHERE session_key=X'71';", ProbeExpectation::zeroCount},
    {"INSERT INTO crypto_sessions VALUES(X'70', X'02');", ProbeExpectation::refused, 0},
};

// The mismatch comes first and a statement that behaves as expected follows it, so a verdict taken
// from the last statement alone would wrongly pass.
const ProbeStatement kWronglyAccepted[] = {
    {"INSERT INTO crypto_sessions VALUES(X'70', X'01');", ProbeExpectation::refused},
    {"INSERT INTO crypto_sessions VALUES(X'71', X'01');", ProbeExpectation::accepted},
};

// This statement does fail, but with code 1 and not 19; a refusal counts only when a constraint
// caused it.
const ProbeStatement kUnexpectedError[] = {
    {"INSERT INTO crypto_sessions(no_such) VALUES(1);", ProbeExpectation::refused},
};

// The row inserted first makes the count 1.
const ProbeStatement kCountNotZero[] = {
    {"INSERT INTO crypto_sessions VALUES(X'70', X'01');", ProbeExpectation::accepted},
    {"SELECT count(*) FROM crypto_sessions;", ProbeExpectation::zeroCount},
};

TEST(SchemaProbes, BothProbeStylesCloseTheirSavepointWhateverHappened) {
    struct Case {
        const char* name;
        std::span<const ProbeStatement> statements;
        ProbeResult expected;
    };
    const Case cases[] = {
        {"passing", kPassingProbes, ProbeResult::passed},
        {"a refusal wrongly accepted", kWronglyAccepted, ProbeResult::failed},
        {"an error that is no constraint", kUnexpectedError, ProbeResult::failed},
        {"a count that is not zero", kCountNotZero, ProbeResult::failed},
    };
    // Both styles have to reach the same result for each list and leave the same clean state.
    for (ProbeStyle style : {ProbeStyle::judgeAtEnd, ProbeStyle::stopAtFirst}) {
        for (const Case& probeCase : cases) {
            SCOPED_TRACE(std::string(probeCase.name) + (style == ProbeStyle::judgeAtEnd ? " / judge" : " / stop"));
            RuntimeSchemaDatabase database;
            ASSERT_EQ(database.exec("BEGIN IMMEDIATE;"), kAccepted);
            EXPECT_EQ(runSavepointProbe(database.db(), "vesk_v99_test_probe", probeCase.statements, style),
                      probeCase.expected);
            EXPECT_FALSE(savepointOpen(database, "vesk_v99_test_probe"));
            // Holds for the passing list too, whose first insert is accepted. Releasing a
            // savepoint keeps its changes, so the probe has to roll back to it before the release.
            EXPECT_EQ(countRows(database, "crypto_sessions"), 0);
            // Fails if the probe ended the outer transaction along with its own savepoint.
            ASSERT_EQ(database.exec("COMMIT;"), kAccepted);
        }
    }
}

TEST(SchemaProbes, OnlyProbeSavepointNamesAreSpliced) {
    RuntimeSchemaDatabase database;
    // The statements would pass on this database, so a failed result comes from the name alone.
    // The names cover an empty one, a missing prefix, a second statement after a semicolon, a
    // space and upper case.
    for (const char* name : {"", "probe", "vesk_v1; DROP TABLE crypto_sessions", "vesk_v1 x", "VESK_V1_PROBE"}) {
        EXPECT_EQ(runSavepointProbe(database.db(), name, kPassingProbes, ProbeStyle::judgeAtEnd), ProbeResult::failed)
            << name;
    }
    // Here the name is acceptable and the connection is null, which has to give a failed result
    // and not a crash.
    EXPECT_EQ(runSavepointProbe(nullptr, "vesk_v1_constraint_probe", kPassingProbes, ProbeStyle::judgeAtEnd),
              ProbeResult::failed);
    EXPECT_EQ(sqlite3_get_autocommit(database.db()), 1);
}

TEST(SchemaProbes, RefusalOnlyChecksAnswerWhetherEveryStatementWasRefused) {
    RuntimeSchemaDatabase database;
    const std::string_view refused[] = {
        "INSERT INTO crypto_sessions VALUES(X'01', X'');",
        "INSERT INTO runtime_outbound_routes VALUES('missing', '1', '2', 'd');",
    };
    EXPECT_TRUE(allStatementsRefused(database.db(), refused));
    // The first insert is refused and so never takes key X'01'; the second is therefore no
    // duplicate and is accepted. One accepted statement is enough for false.
    const std::string_view oneAccepted[] = {
        "INSERT INTO crypto_sessions VALUES(X'01', X'');",
        "INSERT INTO crypto_sessions VALUES(X'01', X'01');",
    };
    EXPECT_FALSE(allStatementsRefused(database.db(), oneAccepted));
}

}  // namespace
}  // namespace vesk::runtime::testing
