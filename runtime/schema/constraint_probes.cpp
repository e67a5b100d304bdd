/*
 * Tests whether a database really enforces its constraints by trying sample rows against it and
 * undoing them afterwards. Each probe is an ordered array of statements paired with the outcome
 * they must have, and later entries may depend on rows that earlier ones inserted. One runner
 * opens a savepoint, plays the array, rolls back and releases, and thin wrappers at the end reduce
 * its result to a bool.
 */
#include "schema/constraint_probes.h"

#include "schema/sqlite_statement.h"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace vesk::runtime {
namespace {

// Savepoint names are spliced into SQL, so only the probe naming form is let through.
bool isProbeSavepointName(std::string_view name) {
    // The required prefix makes the name start with a letter, so it can stand unquoted in SQL. The
    // length limit leaves ample room: the longest name used below has 34 characters.
    if (!name.starts_with("vesk_v") || name.size() > 64) {
        return false;
    }
    for (char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// Demands exactly one row whose first column is an integer 0. NULL, text, an empty result, a
// second row or a failed step all give false.
bool queryGivesZero(sqlite3* db, std::string_view sql) {
    sqlite::Statement query(db, sql);
    if (!query.ok() || query.step() != SQLITE_ROW || !query.columnIsInteger(0) ||
        query.columnInt(0) != 0) {
        return false;
    }
    return query.step() == SQLITE_DONE;
}

// Runs one statement; true when its outcome is the expected one. `inserted` tells a later child
// statement whether this one's row went in.
bool runProbeStatement(sqlite3* db, const ProbeStatement& statement, bool& inserted) {
    inserted = false;
    // Only an accepted statement can set inserted, so an entry of the other two kinds can never
    // serve as a parent.
    switch (statement.expected) {
    case ProbeExpectation::accepted:
        inserted = statementOutcome(db, statement.sql) == SQLITE_OK;
        return inserted;
    case ProbeExpectation::refused:
        // Only a constraint failure counts as refusal. An insert into a missing table also fails,
        // but with a different code, and proves nothing about the rule being probed.
        return statementOutcome(db, statement.sql) == SQLITE_CONSTRAINT;
    case ProbeExpectation::zeroCount:
        return queryGivesZero(db, statement.sql);
    }
    return false;
}

// --- Probe rows. Ids, user numbers and keys are made for the probe so that they never meet a
// real row; times are the bare text 'time', which no probed column constrains. -----------------

#define VESK_V1_SESSION                                                                                     \
    {"INSERT INTO crypto_sessions(session_key, record) VALUES(X'7665736b2d70726f626531', X'');",               \
     ProbeExpectation::refused}
// The column list is left open, without its closing bracket, so that a user can append
// delivery_ack_pending. The VALUES macro is open in the same way, and both must be extended
// together.
#define VESK_V1_ENVELOPE "INSERT INTO inbound_envelopes(envelope_id, conversation_id, sender_user_id," \
                         " sender_device_id, recipient_user_id, recipient_device_id, ciphertext, ciphertext_format," \
                         " received_at, state, session_key, message_id, last_error_code, generation"
#define VESK_V1_ENVELOPE_VALUES " VALUES('vesk-v1-probe', 'vesk-v1-probe', 'probe-user-a', 'probe-device-a'," \
                                " 'probe-user-b', 'probe-device-b', X'', 'probe', 'time', 0, NULL, NULL, NULL, 1"
// runtime_projections: an outgoing projection with an empty body and neither source.
#define VESK_V1_PROJECTION                                                                                      \
    {"INSERT INTO runtime_projections(projection_id, message_id, conversation_id, client_message_id, body,"    \
     " created_at, direction, state, source_outbox_id, source_envelope_id, generation)"                         \
     " VALUES('vesk-v1-probe', NULL, 'vesk-v1-probe', NULL, X'', 'time', 0, 0, NULL, NULL, 1);",               \
     ProbeExpectation::refused}

// crypto_sessions: an empty record; inbound_envelopes: an empty ciphertext; then the projection.
constexpr ProbeStatement kV1Probe[] = {
    VESK_V1_SESSION,
    {VESK_V1_ENVELOPE ")" VESK_V1_ENVELOPE_VALUES ");", ProbeExpectation::refused},
    VESK_V1_PROJECTION,
};
// From version 3 on, delivery_ack_pending is NOT NULL: a row without it would be refused by that
// rule alone and prove nothing about the ciphertext CHECK.
constexpr ProbeStatement kV1ProbeWithAckPending[] = {
    VESK_V1_SESSION,
    {VESK_V1_ENVELOPE ", delivery_ack_pending)" VESK_V1_ENVELOPE_VALUES ", 0);", ProbeExpectation::refused},
    VESK_V1_PROJECTION,
};

#undef VESK_V1_PROJECTION
#undef VESK_V1_ENVELOPE_VALUES
#undef VESK_V1_ENVELOPE
#undef VESK_V1_SESSION

#define VESK_V2_TRUST "INSERT INTO remote_identity_trust(remote_user_number, remote_device_id, identity_public_key," \
                      " state, revision) VALUES"
#define VESK_V2_BINDING "INSERT INTO session_identity_binding(session_key, remote_user_number, remote_device_id," \
                        " authorized_identity_public_key, authorized_trust_revision, state, block_reason)" \
                        " VALUES(X'7665736b2d70726f626531', "

// Index in kV2Probe of the accepted trust row. Adding or removing an entry before that row means
// changing this number, or the bindings will look at the wrong parent.
constexpr int kV2Parent = 3;
// The third and fourth trust rows differ only in revision, 0 against 1, which pins the refusal on
// that value. The bindings name the accepted row as parent because a binding without a trust row
// must be refused anyway, as the last entry checks, and would then say nothing about its own
// values.
constexpr ProbeStatement kV2Probe[] = {
    {VESK_V2_TRUST "('probe-user-a', 'probe-device-a', '', 0, 1);", ProbeExpectation::refused},
    {VESK_V2_TRUST "('probe-user-a', 'probe-device-a', 'probe-identity-key', 9, 1);", ProbeExpectation::refused},
    {VESK_V2_TRUST "('probe-user-a', 'probe-device-a', 'probe-identity-key', 0, 0);", ProbeExpectation::refused},
    {VESK_V2_TRUST "('probe-user-a', 'probe-device-a', 'probe-identity-key', 0, 1);", ProbeExpectation::accepted},
    {VESK_V2_BINDING "'probe-user-a', 'probe-device-a', '', 1, 0, 0);", ProbeExpectation::refused, kV2Parent},
    {VESK_V2_BINDING "'probe-user-a', 'probe-device-a', 'probe-identity-key', 0, 0, 0);", ProbeExpectation::refused,
     kV2Parent},
    {VESK_V2_BINDING "'probe-user-a', 'probe-device-a', 'probe-identity-key', 1, 0, 1);", ProbeExpectation::refused,
     kV2Parent},
    {VESK_V2_BINDING "'probe-user-a', 'probe-device-a', 'probe-identity-key', 1, 1, 0);", ProbeExpectation::refused,
     kV2Parent},
    {VESK_V2_BINDING "'probe-user-a', 'probe-device-a', 'probe-identity-key', 1, 1, 6);", ProbeExpectation::refused,
     kV2Parent},
    // A binding whose trust row does not exist.
    {VESK_V2_BINDING "'probe-user-b', 'probe-device-b', 'probe-identity-key', 1, 0, 0);", ProbeExpectation::refused},
};

#undef VESK_V2_TRUST
#undef VESK_V2_BINDING

// Every row that names a source uses a different outbox or envelope id, so a refusal cannot come
// from a repeated source. For example, in-c repeats the conversation and client id of in-a but
// brings its own envelope, and its parent 1 makes sure in-a is there to collide with. The last row
// has a fresh client id and conversation but no source at all, so it tests the missing source
// alone.
#define VESK_V19_PROJECTION "INSERT INTO runtime_projections(projection_id, message_id, conversation_id," \
                            " client_message_id, body, created_at, direction, state, source_outbox_id," \
                            " source_envelope_id, generation) VALUES"

// Outgoing client message ids are unique across conversations; incoming ones only within their
// conversation, and an incoming one may repeat an outgoing one.
constexpr ProbeStatement kV19Probe[] = {
    {VESK_V19_PROJECTION "('vesk-v19-probe-out-a', NULL, 'vesk-v19-probe-conversation-a', 'vesk-v19-probe-client',"
                         " X'01', 'time', 0, 0, 'vesk-v19-probe-outbox-a', NULL, 1);",
     ProbeExpectation::accepted},
    {VESK_V19_PROJECTION "('vesk-v19-probe-in-a', NULL, 'vesk-v19-probe-conversation-a', 'vesk-v19-probe-client',"
                         " X'01', 'time', 1, 1, NULL, 'vesk-v19-probe-envelope-a', 1);",
     ProbeExpectation::accepted},
    {VESK_V19_PROJECTION "('vesk-v19-probe-in-b', NULL, 'vesk-v19-probe-conversation-b', 'vesk-v19-probe-client',"
                         " X'01', 'time', 1, 1, NULL, 'vesk-v19-probe-envelope-b', 1);",
     ProbeExpectation::accepted},
    {VESK_V19_PROJECTION "('vesk-v19-probe-out-b', NULL, 'vesk-v19-probe-conversation-b', 'vesk-v19-probe-client',"
                         " X'01', 'time', 0, 0, 'vesk-v19-probe-outbox-b', NULL, 1);",
     ProbeExpectation::refused, 0},
    {VESK_V19_PROJECTION "('vesk-v19-probe-in-c', NULL, 'vesk-v19-probe-conversation-a', 'vesk-v19-probe-client',"
                         " X'01', 'time', 1, 1, NULL, 'vesk-v19-probe-envelope-c', 1);",
     ProbeExpectation::refused, 1},
    {VESK_V19_PROJECTION "('vesk-v19-probe-in-d', NULL, 'vesk-v19-probe-conversation-d',"
                         " 'vesk-v19-probe-client-d', X'01', 'time', 1, 1, NULL, NULL, 1);",
     ProbeExpectation::refused},
};

#undef VESK_V19_PROJECTION

}  // namespace

int statementOutcome(sqlite3* db, std::string_view sql) {
    return sqlite::executeOutcome(db, sql);
}

// Stops at the first statement that is not refused, and an empty list gives true. No savepoint is
// opened here, so a row that is accepted stays unless the caller rolls it back.
bool allStatementsRefused(sqlite3* db, std::span<const std::string_view> statements) {
    if (db == nullptr) {
        return false;
    }
    for (std::string_view statement : statements) {
        if (statementOutcome(db, statement) != SQLITE_CONSTRAINT) {
            return false;
        }
    }
    return true;
}

ProbeResult runSavepointProbe(sqlite3* db, std::string_view savepointName,
                              std::span<const ProbeStatement> statements, ProbeStyle style) {
    if (db == nullptr || !isProbeSavepointName(savepointName)) {
        return ProbeResult::failed;
    }
    const std::string name(savepointName);
    // ROLLBACK TO undoes the rows but leaves the savepoint open, and RELEASE closes it but keeps
    // whatever was not undone. Both are needed, in this order.
    const std::string rollbackTo = "ROLLBACK TO " + name + ";";
    const std::string release = "RELEASE " + name + ";";
    if (statementOutcome(db, "SAVEPOINT " + name + ";") != SQLITE_OK) {
        return ProbeResult::failed;
    }

    std::vector<char> inserted(statements.size(), 0);
    bool allExpected = true;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const ProbeStatement& statement = statements[i];
        // A negative parent means none. The comparison with i comes first, so a reference to the
        // entry itself or a later one fails before the flag is read. For example, entry 4 of
        // kV2Probe has parent 3 and runs only if inserted[3] is 1.
        const bool parentMissing = statement.parent >= 0 &&
                                   (static_cast<std::size_t>(statement.parent) >= i || inserted[statement.parent] == 0);
        bool rowInserted = false;
        if (parentMissing || !runProbeStatement(db, statement, rowInserted)) {
            allExpected = false;
            if (style == ProbeStyle::stopAtFirst) {
                break;
            }
            // The remaining statements still run, but allExpected never returns to true.
            continue;
        }
        inserted[i] = rowInserted ? 1 : 0;
    }

    if (style == ProbeStyle::judgeAtEnd) {
        // Both outcomes are stored before either is tested, so RELEASE is attempted even when the
        // rollback failed. An unexpected statement outcome then takes precedence over a failure to
        // close.
        const bool rolledBack = statementOutcome(db, rollbackTo) == SQLITE_OK;
        const bool released = statementOutcome(db, release) == SQLITE_OK;
        if (!allExpected) {
            return ProbeResult::failed;
        }
        return rolledBack && released ? ProbeResult::passed : ProbeResult::closeFailed;
    }

    // The conditions short-circuit: after an unexpected outcome neither command runs here, and
    // after a failed rollback RELEASE is held back. The cleanup below covers both cases.
    if (allExpected && statementOutcome(db, rollbackTo) == SQLITE_OK && statementOutcome(db, release) == SQLITE_OK) {
        return ProbeResult::passed;
    }
    // Whatever went wrong, leave no savepoint open.
    statementOutcome(db, rollbackTo);
    statementOutcome(db, release);
    // With all expectations met, this point is reached only because closing failed on the first
    // try, and that is reported even if the repeat succeeded.
    return allExpected ? ProbeResult::closeFailed : ProbeResult::failed;
}

// The caller must choose the form that matches the table. Where delivery_ack_pending does not
// exist, the longer insert cannot be compiled, which is no constraint failure, so the probe fails.
bool probeConstraintsV1(sqlite3* db, EnvelopeProbeForm form) {
    const std::span<const ProbeStatement> statements =
        form == EnvelopeProbeForm::withAckPending ? std::span<const ProbeStatement>(kV1ProbeWithAckPending)
                                                  : std::span<const ProbeStatement>(kV1Probe);
    return runSavepointProbe(db, "vesk_v1_constraint_probe", statements, ProbeStyle::judgeAtEnd) ==
           ProbeResult::passed;
}

bool probeConstraintsV2(sqlite3* db) {
    return runSavepointProbe(db, "vesk_v2_constraint_probe", kV2Probe, ProbeStyle::judgeAtEnd) ==
           ProbeResult::passed;
}

// Fails on the version-1 table: its second row repeats the client id of the first, which the
// table-wide UNIQUE refuses although the probe expects it to be accepted.
bool probeProjectionIdentity(sqlite3* db) {
    return runSavepointProbe(db, "vesk_v19_projection_identity_probe", kV19Probe, ProbeStyle::judgeAtEnd) ==
           ProbeResult::passed;
}

}  // namespace vesk::runtime
