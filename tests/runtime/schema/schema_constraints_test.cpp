// Accept/refuse cases for the constraints of the version-74 tables, over a real database file.
#include "schema_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

// Feeds single INSERT statements to the schema and compares whether SQLite accepts or refuses
// them. A test lists RowCase entries, made of a name, setup statements that must come first, the
// statement under test and the expected result, and passes them through expect() to the shared
// runner with the fixture's database. Small builder functions write the SQL and leave open just
// the values a group of cases varies. Most refusals start from a row that is accepted elsewhere in
// the list and change one thing, so the refusal can be traced to one rule. When a rule changes,
// the accepted neighbour has to be kept valid as well.
class SchemaConstraints : public ::testing::Test {
protected:
    // GoogleTest constructs a new fixture object for each TEST_F, so the tests do not see one
    // another's rows. The cases within one test share this database.
    RuntimeSchemaDatabase database;

    // Cases reuse the same ids: the unchanged projection row, for example, is inserted by two
    // accepted cases of one list. The rows of a case must therefore be gone before the next one
    // runs, otherwise the second would collide with the first.
    void expect(const std::vector<RowCase>& cases) { expectRowCases(database, cases); }
};

// The arguments are SQL literals with their quotes, such as "'p1'", because the row fields are
// pasted into the statement as they are. This is also what allows a field to hold NULL or a blob
// literal.
ProjectionRow outgoingFromOutbox(std::string id, std::string conversation, std::string client, std::string outbox) {
    ProjectionRow row;
    row.id = std::move(id);
    row.conversation = std::move(conversation);
    row.clientMessageId = std::move(client);
    row.outbox = std::move(outbox);
    // An unchanged ProjectionRow has a history source. A projection may have just one source, so
    // history has to be cleared once the outbox is set.
    row.history = "NULL";
    // An outbox source is accepted for direction 0 only; the unchanged row is incoming.
    row.direction = 0;
    row.state = 0;
    return row;
}

// The incoming counterpart: the envelope replaces the history source, and the direction is 1, the
// one that an envelope source requires.
ProjectionRow incomingFromEnvelope(std::string id, std::string conversation, std::string client,
                                   std::string envelope) {
    ProjectionRow row;
    row.id = std::move(id);
    row.conversation = std::move(conversation);
    row.clientMessageId = std::move(client);
    row.envelope = std::move(envelope);
    row.history = "NULL";
    row.direction = 1;
    return row;
}

// Starts from the unchanged ProjectionRow, which the schema accepts: kind 1 with a body, a history
// source and direction 1. The callback then alters single fields. A lambda that does nothing
// yields the accepted row itself.
template <typename Change>
std::string projection(Change change) {
    ProjectionRow row;
    change(row);
    return row.sql();
}

// The row is taken by value, so the callback changes a copy made for this statement. The caller
// chooses direction and state first, and the callback then breaks or adjusts single columns.
template <typename Change>
std::string transfer(TransferRow row, Change change) {
    change(row);
    return row.sql();
}

// Overload for rows that need no change, so that the case lists can write both kinds the same way.
std::string transfer(const TransferRow& row) {
    return row.sql();
}

TEST_F(SchemaConstraints, ProjectionKindBodyAndSourceRules) {
    // Setup row for the case of a message id already taken. The last case of the list is its
    // counterpart: two rows whose message id is NULL do not collide, because SQLite treats NULLs
    // as distinct in a unique index.
    const std::string withMessageM1 = projection([](ProjectionRow& p) { p.messageId = "'m1'"; });
    // Kind 1 needs a non-empty body and no transfer, kind 2 a transfer and no body. Empty and NULL
    // are separate cases because X'' passes a NOT NULL test. Exactly one of outbox, envelope and
    // history must be set: the outbox goes with direction 0, an envelope with direction 1, and
    // history with both. The outbox-and-envelope case clears history first, so that precisely two
    // sources are left.
    expect({
        {"text with a body", {}, projection([](ProjectionRow&) {}), kAccepted},
        {"kind 1 with an empty body", {}, projection([](ProjectionRow& p) { p.body = "X''"; }), kRefused},
        {"kind 1 without a body", {}, projection([](ProjectionRow& p) { p.body = "NULL"; }), kRefused},
        {"kind 1 naming a transfer", {}, projection([](ProjectionRow& p) { p.transfer = "'t1'"; }), kRefused},
        {"kind 2 with a transfer and no body", {},
         projection([](ProjectionRow& p) { p.kind = 2; p.body = "NULL"; p.transfer = "'t1'"; }), kAccepted},
        {"kind 2 with a body", {},
         projection([](ProjectionRow& p) { p.kind = 2; p.transfer = "'t1'"; }), kRefused},
        {"kind 2 without a transfer", {},
         projection([](ProjectionRow& p) { p.kind = 2; p.body = "NULL"; }), kRefused},
        {"kind 2 with an empty transfer id", {},
         projection([](ProjectionRow& p) { p.kind = 2; p.body = "NULL"; p.transfer = "''"; }), kRefused},
        {"kind 3", {}, projection([](ProjectionRow& p) { p.kind = 3; p.body = "NULL"; p.transfer = "'t1'"; }),
         kRefused},
        {"two attachment projections of one transfer",
         {projection([](ProjectionRow& p) { p.kind = 2; p.body = "NULL"; p.transfer = "'t1'"; })},
         projection([](ProjectionRow& p) {
             // The second row gets its own id and history source, so the shared transfer 't1' is
             // the only thing left that can cause the refusal.
             p.id = "'p2'"; p.history = "'h2'"; p.kind = 2; p.body = "NULL"; p.transfer = "'t1'";
         }),
         kRefused},
        {"history source, outgoing", {}, projection([](ProjectionRow& p) { p.direction = 0; }), kAccepted},
        {"history source, incoming", {}, projection([](ProjectionRow&) {}), kAccepted},
        {"outbox and envelope source", {},
         projection([](ProjectionRow& p) { p.history = "NULL"; p.outbox = "'o1'"; p.envelope = "'e1'"; p.direction = 0; }),
         kRefused},
        {"outbox and history source", {},
         projection([](ProjectionRow& p) { p.outbox = "'o1'"; p.direction = 0; }), kRefused},
        {"outgoing from an envelope", {},
         projection([](ProjectionRow& p) { p.history = "NULL"; p.envelope = "'e1'"; p.direction = 0; }), kRefused},
        {"incoming from the outbox", {},
         projection([](ProjectionRow& p) { p.history = "NULL"; p.outbox = "'o1'"; }), kRefused},
        {"no source", {}, projection([](ProjectionRow& p) { p.history = "NULL"; }), kRefused},
        {"empty reply target", {}, projection([](ProjectionRow& p) { p.replyTo = "''"; }), kRefused},
        {"reply target", {}, projection([](ProjectionRow& p) { p.replyTo = "'m0'"; }), kAccepted},
        {"message id taken", {withMessageM1},
         projection([](ProjectionRow& p) { p.id = "'p2'"; p.history = "'h2'"; p.messageId = "'m1'"; }), kRefused},
        {"many rows without a message id", {projection([](ProjectionRow&) {})},
         projection([](ProjectionRow& p) { p.id = "'p2'"; p.history = "'h2'"; }), kAccepted},
    });
}

// Two rules work together. Among outgoing rows a client message id may occur once in the whole
// table, while the other rule covers conversation, direction and id together. With 's' stored as
// outgoing in 'c1', an outgoing 's' in 'c2' fails the first rule, but an incoming 's' in 'c1'
// passes both because its direction differs.
TEST_F(SchemaConstraints, OutgoingClientMessageIdsAreUniqueAcrossConversationsIncomingOnlyWithinOne) {
    // Both setup rows use the id 'p1'. That works because no case inserts the two together.
    const std::string outgoingA = outgoingFromOutbox("'p1'", "'c1'", "'s'", "'o1'").sql();
    const std::string incomingA = incomingFromEnvelope("'p1'", "'c1'", "'s'", "'e1'").sql();
    // The second rows take new projection and source ids so that the client message id decides.
    // The last case turns this round: it uses the new client id 't' and repeats the outbox source
    // 'o1'.
    expect({
        {"outgoing id reused by an outgoing message of another conversation", {outgoingA},
         outgoingFromOutbox("'p2'", "'c2'", "'s'", "'o2'").sql(), kRefused},
        {"outgoing id reused by an incoming message of the same conversation", {outgoingA},
         incomingFromEnvelope("'p2'", "'c1'", "'s'", "'e1'").sql(), kAccepted},
        {"outgoing id reused by an incoming message of another conversation", {outgoingA},
         incomingFromEnvelope("'p2'", "'c2'", "'s'", "'e1'").sql(), kAccepted},
        {"incoming id repeated in its conversation", {incomingA},
         incomingFromEnvelope("'p2'", "'c1'", "'s'", "'e2'").sql(), kRefused},
        {"incoming id repeated in another conversation", {incomingA},
         incomingFromEnvelope("'p2'", "'c2'", "'s'", "'e2'").sql(), kAccepted},
        {"outbox source used twice", {outgoingA}, outgoingFromOutbox("'p2'", "'c1'", "'t'", "'o1'").sql(), kRefused},
    });
}

// The time is given bare and quoted here, but the message id is a complete SQL literal, so an
// empty string has to be passed as "''".
std::string readPoint(std::string_view time, std::string_view messageId = "'m1'", int reported = 0) {
    return "INSERT INTO runtime_conversation_reads(conversation_id, read_up_to_at, read_up_to_message_id,"
           " generation, reported) VALUES('c1', '" +
           std::string(time) + "', " + std::string(messageId) + ", 1, " + std::to_string(reported) + ");";
}

// The message id is fixed to NULL and the row is still accepted, so a removal point can do without
// one. A read point with an empty message id is refused.
std::string removalPoint(std::string_view time, int confirmed = 0) {
    return "INSERT INTO runtime_removed_conversations(conversation_id, removed_up_to_at, removed_up_to_message_id,"
           " confirmed, generation) VALUES('c1', '" +
           std::string(time) + "', NULL, " + std::to_string(confirmed) + ", 1);";
}

TEST_F(SchemaConstraints, ReadAndRemovalPointsTakeOnlyTheSixDigitShape) {
    // In the accepted shape, with a fixed width and a closing Z, comparing two times as text gives
    // their order in time. Mixed widths would break that: '05.500000Z' sorts before '05Z', since a
    // point comes before Z, although it is the later moment. The refused times each miss the shape
    // in one place, such as the number of digits, the separator or the zone. The remaining cases
    // show that reported and confirmed do not take the value 2.
    expect({
        {"read time in the shape", {}, readPoint("2024-01-02T03:04:05.000000Z"), kAccepted},
        {"read time without fraction", {}, readPoint("2024-01-02T03:04:05Z"), kRefused},
        {"read time with three digits", {}, readPoint("2024-01-02T03:04:05.123Z"), kRefused},
        {"read time with seven digits", {}, readPoint("2024-01-02T03:04:05.1234567Z"), kRefused},
        {"read time with a lower-case z", {}, readPoint("2024-01-02T03:04:05.000000z"), kRefused},
        {"read time with an offset", {}, readPoint("2024-01-02T03:04:05.000000+01:00"), kRefused},
        {"read time with a space", {}, readPoint("2024-01-02 03:04:05.000000Z"), kRefused},
        {"read point without message id", {}, readPoint("2024-01-02T03:04:05.000000Z", "''"), kRefused},
        {"read point reported 2", {}, readPoint("2024-01-02T03:04:05.000000Z", "'m1'", 2), kRefused},
        {"removal time in the shape", {}, removalPoint("2024-01-02T03:04:05.000000Z"), kAccepted},
        {"removal time without fraction", {}, removalPoint("2024-01-02T03:04:05Z"), kRefused},
        {"removal confirmed 2", {}, removalPoint("2024-01-02T03:04:05.000000Z", 2), kRefused},
    });
}

// The five values are passed as one list in the order of the named columns, quotes included.
std::string trustInsert(std::string_view values) {
    return "INSERT INTO remote_identity_trust(remote_user_number, remote_device_id, identity_public_key, state,"
           " revision) VALUES(" + std::string(values) + ");";
}

// The device is fixed to 'd1', so an accepted binding needs a trust row for the same user and
// 'd1'. State and block reason are separate arguments because the schema ties them together: state
// 0 requires reason 0, and state 1 a reason other than 0.
std::string bindingInsert(std::string_view user, int state, int blockReason) {
    return "INSERT INTO session_identity_binding(session_key, remote_user_number, remote_device_id,"
           " authorized_identity_public_key, authorized_trust_revision, state, block_reason) VALUES(X'01', " +
           std::string(user) + ", 'd1', 'key', 1, " + std::to_string(state) + ", " + std::to_string(blockReason) +
           ");";
}

// The envelope id is part of the list and must name a stored envelope. The successor may be NULL,
// but must not equal the prekey id.
std::string prekeyRow(std::string_view values) {
    return "INSERT INTO local_one_time_prekey_consumptions(envelope_id, prekey_id, successor_prekey_id) VALUES(" +
           std::string(values) + ");";
}

// The envelope is fixed to 'e1'; the list starts with the route, followed by the five sender
// columns. Those five are filled in together or left NULL together.
std::string contextRow(std::string_view values) {
    return "INSERT INTO runtime_inbound_crypto_context(envelope_id, route, sender_user_number,"
           " sender_identity_public_key, sender_signed_prekey_public, sender_signed_prekey_signature,"
           " sender_crypto_version) VALUES('e1', " + std::string(values) + ");";
}

// Account, device and request are fixed, because the cases are about which error codes may go with
// which state.
std::string enrolmentRow(int state, int code) {
    return "INSERT INTO runtime_device_enrollment(account_id, device_id, request_body, state,"
           " normalized_error_code, revision) VALUES('a1', 'd1', '{}', " +
           std::to_string(state) + ", " + std::to_string(code) + ", 1);";
}

// Payload and length are independent arguments so that a case can make them disagree. The length
// may exceed the bytes kept, as for a payload that was cut, but must not fall below them. Passing
// the payload as an SQL expression lets a case use zeroblob() for large sizes.
std::string quarantineRow(std::string_view payload, std::string_view length, int reason = 1) {
    return "INSERT INTO runtime_quarantined_replay_records(recipient_user_id, recipient_device_id, resume_cursor,"
           " event_type, reason, payload, payload_length, generation) VALUES('u1', 'd1', 'r1', '', " +
           std::to_string(reason) + ", " + std::string(payload) + ", " + std::string(length) + ", 1);";
}

TEST_F(SchemaConstraints, IdentityInboundAndEnrolmentRules) {
    // Parent row for the bindings. The case without it shows that the foreign key is enforced,
    // which SQLite by default does only after the connection has switched it on.
    const std::string trust = trustInsert("'10042', 'd1', 'key', 0, 1");
    // Parent row for the prekey and context cases, which refer to the envelope as 'e1'. Unlike the
    // literals passed to the projection builders, the id is given here without quotes.
    const std::string envelope = envelopeRow("e1");
    // Limits are tested on both sides where possible. Prekey ids run from 1 to 4294967295, the
    // largest unsigned 32-bit value, so 0 and 4294967296 fail. A quarantined payload may hold
    // 65536 bytes, and a length of 1 for the two bytes X'0102' is refused. Route 1 accepts a full
    // sender or none, route 0 only none. Inserts without a column list depend on the declared
    // column order and must be adapted when a column is added to their table.
    expect({
        {"trust state 3", {}, trustInsert("'10042', 'd1', 'key', 3, 1"), kAccepted},
        {"trust state 4", {}, trustInsert("'10042', 'd1', 'key', 4, 1"), kRefused},
        {"trust with an empty key", {}, trustInsert("'10042', 'd1', '', 0, 1"), kRefused},
        {"binding open", {trust}, bindingInsert("'10042'", 0, 0), kAccepted},
        {"binding blocked with a reason", {trust}, bindingInsert("'10042'", 1, 3), kAccepted},
        {"binding blocked without reason", {trust}, bindingInsert("'10042'", 1, 0), kRefused},
        {"binding open with a reason", {trust}, bindingInsert("'10042'", 0, 1), kRefused},
        {"binding without its trust row", {}, bindingInsert("'10042'", 0, 0), kRefused},
        {"prekey with a distinct successor", {envelope}, prekeyRow("'e1', 42, 43"), kAccepted},
        {"prekey succeeded by itself", {envelope}, prekeyRow("'e1', 42, 42"), kRefused},
        {"prekey id 4294967295", {envelope}, prekeyRow("'e1', 4294967295, NULL"), kAccepted},
        {"prekey id 4294967296", {envelope}, prekeyRow("'e1', 4294967296, NULL"), kRefused},
        {"prekey id 0", {envelope}, prekeyRow("'e1', 0, NULL"), kRefused},
        {"prekey of a missing envelope", {}, prekeyRow("'e1', 42, NULL"), kRefused},
        {"context route 0 without sender", {envelope}, contextRow("0, NULL, NULL, NULL, NULL, NULL"), kAccepted},
        {"context route 1 without sender", {envelope}, contextRow("1, NULL, NULL, NULL, NULL, NULL"), kAccepted},
        {"context route 1 with full sender", {envelope}, contextRow("1, '10042', 'ik', 'spk', 'sig', 2"), kAccepted},
        {"context route 1 missing the sender number", {envelope}, contextRow("1, NULL, 'ik', 'spk', 'sig', 2"),
         kRefused},
        {"context route 1 with an empty key", {envelope}, contextRow("1, '10042', '', 'spk', 'sig', 2"), kRefused},
        {"context route 1 with version 0", {envelope}, contextRow("1, '10042', 'ik', 'spk', 'sig', 0"), kRefused},
        {"context route 0 with a sender", {envelope}, contextRow("0, '10042', 'ik', 'spk', 'sig', 2"), kRefused},
        {"context route 2", {envelope}, contextRow("2, NULL, NULL, NULL, NULL, NULL"), kRefused},
        {"envelope with an empty ciphertext", {},
         "INSERT INTO inbound_envelopes(envelope_id, conversation_id, sender_user_id, sender_device_id,"
         " recipient_user_id, recipient_device_id, ciphertext, ciphertext_format, received_at, state, generation,"
         " delivery_ack_pending) VALUES('e9', 'c1', 'u1', 'd1', 'u2', 'd2', X'', 'f', 't', 1, 1, 0);",
         kRefused},
        {"envelope with delivery_ack_pending 2", {},
         "INSERT INTO inbound_envelopes(envelope_id, conversation_id, sender_user_id, sender_device_id,"
         " recipient_user_id, recipient_device_id, ciphertext, ciphertext_format, received_at, state, generation,"
         " delivery_ack_pending) VALUES('e9', 'c1', 'u1', 'd1', 'u2', 'd2', X'01', 'f', 't', 1, 1, 2);",
         kRefused},
        {"enrolment state 1 code 13", {}, enrolmentRow(1, 13), kAccepted},
        {"enrolment state 2 code 1", {}, enrolmentRow(2, 1), kRefused},
        {"enrolment state 3 code 14", {}, enrolmentRow(3, 14), kAccepted},
        {"enrolment state 4 code 3", {}, enrolmentRow(4, 3), kRefused},
        {"quarantine keeps 64 KiB of a longer payload", {}, quarantineRow("zeroblob(65536)", "70000"), kAccepted},
        {"quarantine payload above 64 KiB", {}, quarantineRow("zeroblob(65537)", "70000"), kRefused},
        {"quarantine length below the kept payload", {}, quarantineRow("X'0102'", "1"), kRefused},
        {"quarantine reason 4", {}, quarantineRow("X'01'", "1", 4), kRefused},
        {"direct decision code 5", {},
         "INSERT INTO runtime_direct_relation_decisions VALUES('c1', 'u1', 'd1', 5, 1, 1);", kAccepted},
        {"direct decision code 6", {},
         "INSERT INTO runtime_direct_relation_decisions VALUES('c1', 'u1', 'd1', 6, 1, 1);", kRefused},
        {"critical decision without its event", {},
         "INSERT INTO runtime_critical_relation_decisions VALUES('u1', 'd1', 'r1', 'c1', 1, 1, 1);", kRefused},
        {"pending route to oneself", {outboxRow("o1", "s1")},
         "INSERT INTO runtime_pending_direct_outbound_routes VALUES('o1', '10042', '10042');", kRefused},
        {"route of a missing outbox", {},
         "INSERT INTO runtime_outbound_routes VALUES('o1', '10042', '10043', 'd2');", kRefused},
        {"history conversation not exhausted without cursor", {},
         "INSERT INTO runtime_history_conversations VALUES('c1', NULL, 0, 1);", kRefused},
    });
}

// The state decides which columns are filled. An outgoing transfer has no source in state 0, a
// source without attachment id in state 1, and both in state 2. An incoming transfer has no
// source; it needs an attachment id in state 8 but can do without one in state 14.
TEST_F(SchemaConstraints, AttachmentTransferStatesAndColumnsAgree) {
    std::vector<RowCase> cases;
    // States 0 to 7 belong to outgoing transfers and 8 to 11 to incoming ones, while 12 to 15
    // occur in both directions. The first two entries of the list below try the nearest state on
    // the wrong side, 8 for outgoing and 7 for incoming.
    for (int state : {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15}) {
        // The unchanged row for a state must be accepted. The refusals below start from these
        // rows, so a failure here puts their results in doubt as well.
        cases.push_back({"outgoing state " + std::to_string(state), {}, transfer(TransferRow::outgoing(state)),
                         kAccepted});
    }
    for (int state : {8, 9, 10, 11, 12, 13, 14, 15}) {
        cases.push_back({"incoming state " + std::to_string(state), {}, transfer(TransferRow::incoming(state)),
                         kAccepted});
    }
    // State 13 needs the retry fields, and the other columns must then suit the retry state
    // instead. The outgoing row for 13 has a source and an attachment id: with retry state 1 it is
    // refused until the attachment id is cleared, and with retry state 0 the source has to go too.
    // A retry state must also belong to the direction. Among the limits, 2147483648 bytes is
    // accepted and does not fit a signed 32-bit integer. hex() of 257 bytes gives 514 characters,
    // from which substr() takes the 513 that are refused.
    const std::vector<RowCase> more = {
        {"outgoing state 8", {}, transfer(TransferRow::outgoing(8)), kRefused},
        {"incoming state 7", {}, transfer(TransferRow::incoming(7)), kRefused},
        {"outgoing state 2 without attachment id", {},
         transfer(TransferRow::outgoing(2), [](TransferRow& t) { t.attachmentId = "NULL"; t.cryptoRecord = "NULL"; }),
         kRefused},
        {"outgoing state 0 with a source", {}, transfer(TransferRow::outgoing(0), [](TransferRow& t) { t.withSource(); }),
         kRefused},
        {"outgoing state 1 without source", {},
         transfer(TransferRow::outgoing(1), [](TransferRow& t) { t.sourceKey = t.sourceIdentity = t.sourceLength = "NULL"; }),
         kRefused},
        {"outgoing state 1 with an attachment id", {},
         transfer(TransferRow::outgoing(1), [](TransferRow& t) { t.withAttachment(); }), kRefused},
        {"outgoing attachment id without source", {},
         transfer(TransferRow::outgoing(15), [](TransferRow& t) { t.sourceKey = t.sourceIdentity = t.sourceLength = "NULL"; }),
         kRefused},
        {"incoming state 8 without attachment id", {},
         transfer(TransferRow::incoming(8), [](TransferRow& t) { t.attachmentId = "NULL"; t.cryptoRecord = "NULL"; }),
         kRefused},
        {"incoming state 14 without attachment id", {},
         transfer(TransferRow::incoming(14), [](TransferRow& t) { t.attachmentId = "NULL"; t.cryptoRecord = "NULL"; }),
         kAccepted},
        {"incoming with a source", {}, transfer(TransferRow::incoming(9), [](TransferRow& t) { t.withSource(); }),
         kRefused},
        {"state 13 without retry fields", {},
         transfer(TransferRow::outgoing(13), [](TransferRow& t) { t.retryPending = 0; t.retryState = t.error = "NULL"; }),
         kRefused},
        {"outgoing retry state 8", {}, transfer(TransferRow::outgoing(13), [](TransferRow& t) { t.retryState = "8"; }),
         kRefused},
        {"incoming retry state 12", {}, transfer(TransferRow::incoming(13), [](TransferRow& t) { t.retryState = "12"; }),
         kRefused},
        {"outgoing retry state 0 without source", {},
         transfer(TransferRow::outgoing(13), [](TransferRow& t) {
             // Retry state 0 demands the columns of state 0, so the source key, identity and
             // length are cleared together. A partly filled source would be refused for that
             // reason alone.
             t.retryState = "0"; t.sourceKey = t.sourceIdentity = t.sourceLength = "NULL";
             // The crypto record has to go along with the attachment id, because a record without
             // an id is refused by a rule of its own.
             t.attachmentId = t.cryptoRecord = "NULL";
         }),
         kAccepted},
        {"outgoing retry state 0 with a source", {},
         transfer(TransferRow::outgoing(13), [](TransferRow& t) { t.retryState = "0"; t.attachmentId = t.cryptoRecord = "NULL"; }),
         kRefused},
        {"outgoing retry state 1 with a source only", {},
         transfer(TransferRow::outgoing(13), [](TransferRow& t) { t.retryState = "1"; t.attachmentId = t.cryptoRecord = "NULL"; }),
         kAccepted},
        {"outgoing retry state 1 with an attachment id", {},
         transfer(TransferRow::outgoing(13), [](TransferRow& t) { t.retryState = "1"; }), kRefused},
        {"state 14 with a retry pending", {},
         transfer(TransferRow::outgoing(14), [](TransferRow& t) { t.retryPending = 1; }), kRefused},
        {"state 14 without error", {}, transfer(TransferRow::outgoing(14), [](TransferRow& t) { t.error = "NULL"; }),
         kRefused},
        {"state 5 with an error", {}, transfer(TransferRow::outgoing(5), [](TransferRow& t) { t.error = "'e'"; }),
         kRefused},
        {"attachment id of 15 bytes", {},
         transfer(TransferRow::outgoing(2), [](TransferRow& t) { t.attachmentId = "zeroblob(15)"; }), kRefused},
        {"crypto record without attachment id", {},
         transfer(TransferRow::outgoing(1), [](TransferRow& t) { t.cryptoRecord = "X'01'"; }), kRefused},
        {"crypto record of 16458 bytes", {},
         transfer(TransferRow::outgoing(2), [](TransferRow& t) { t.cryptoRecord = "zeroblob(16458)"; }), kRefused},
        {"source of 2147483648 bytes", {},
         transfer(TransferRow::outgoing(1), [](TransferRow& t) { t.sourceLength = "2147483648"; }), kAccepted},
        {"source of 2147483649 bytes", {},
         transfer(TransferRow::outgoing(1), [](TransferRow& t) { t.sourceLength = "2147483649"; }), kRefused},
        {"source key of 513 characters", {},
         transfer(TransferRow::outgoing(1), [](TransferRow& t) { t.sourceKey = "substr(hex(zeroblob(257)),1,513)"; }),
         kRefused},
        {"source without content identity", {},
         transfer(TransferRow::outgoing(1), [](TransferRow& t) { t.sourceIdentity = "NULL"; }), kRefused},
        {"chunk count 0", {},
         "INSERT INTO runtime_attachment_transfers(transfer_id, direction, state, generation, chunk_count,"
         " retry_pending) VALUES('t1', 0, 0, 1, 0, 0);",
         kRefused},
    };
    // The generated and the written cases are joined so that one call runs them in this order, the
    // accepted base rows first.
    cases.insert(cases.end(), more.begin(), more.end());
    expect(cases);
}

// The transfer is fixed to 't1', so an accepted case needs that transfer as setup. The list gives
// index, state, ciphertext identity and storage key. State 1 needs the key besides the identity,
// while state 6 must not keep an identity.
std::string chunkRow(std::string_view values) {
    return "INSERT INTO runtime_attachment_chunks(transfer_id, chunk_index, state, ciphertext_identity,"
           " ciphertext_storage_key) VALUES('t1', " + std::string(values) + ");";
}

// Both lengths are open because they are checked against each other as well as against a limit: 11
// bytes uploaded of 10 is refused, whatever the maximum.
std::string attemptRow(std::string_view byteLength, std::string_view uploaded) {
    return "INSERT INTO runtime_attachment_upload_attempts(transfer_id, generation, attempt_sequence, chunk_index,"
           " ciphertext_identity, byte_length, uploaded_byte_length, state) VALUES('t1', 1, 1, 0, 'ci', " +
           std::string(byteLength) + ", " + std::string(uploaded) + ", 0);";
}

// The transfer id is passed without quotes because it is used twice, the second time inside the
// item id: t1 becomes 'attachment:t1'. The other two arguments are SQL literals, so that NULL can
// be passed. A NULL outbox id makes the row an inbound correlation.
std::string correlationRow(std::string_view transferId, std::string_view outboxId, std::string_view messageId) {
    return "INSERT INTO runtime_attachment_message_correlations(transfer_id, item_id, outbox_id, client_message_id,"
           " message_id) VALUES('" + std::string(transferId) + "', 'attachment:" + std::string(transferId) + "', " +
           std::string(outboxId) + ", NULL, " + std::string(messageId) + ");";
}

TEST_F(SchemaConstraints, AttachmentSideTableRules) {
    const std::string upload = transfer(TransferRow::outgoing(3));
    // A second parent is needed because the correlation cases store two rows, one per transfer.
    // With the same transfer in both, a refusal could no longer be put down to the message id.
    const std::string second = transfer(TransferRow::outgoing(3, "'t2'"));
    // Inbound and outbound correlations have separate partial unique indexes on the message id.
    // 'm1' may therefore occur once with an outbox id and once without, but not twice on the same
    // side; the two outbound rows use 'o1' and 'o2' to leave the message id as the only
    // repetition. The upload case that omits uploaded_byte_length relies on DEFAULT 0, as the
    // column is NOT NULL. Setup statements are listed with the parents first, since a correlation
    // needs its transfer.
    expect({
        {"chunk 0 without ciphertext", {upload}, chunkRow("0, 0, NULL, NULL"), kAccepted},
        {"chunk in state 6 with an identity", {upload}, chunkRow("0, 6, 'ci', NULL"), kRefused},
        {"chunk in state 6 without ciphertext", {upload}, chunkRow("0, 6, NULL, NULL"), kAccepted},
        {"chunk in state 1 with identity and key", {upload}, chunkRow("0, 1, 'ci', 'ck'"), kAccepted},
        {"chunk in state 1 without key", {upload}, chunkRow("0, 1, 'ci', NULL"), kRefused},
        {"chunk index 8192", {upload}, chunkRow("8192, 0, NULL, NULL"), kRefused},
        {"chunk state 7", {upload}, chunkRow("0, 7, NULL, NULL"), kRefused},
        {"chunk of a missing transfer", {}, chunkRow("0, 0, NULL, NULL"), kRefused},
        {"upload of 262173 bytes", {upload}, attemptRow("262173", "0"), kAccepted},
        {"upload of 262174 bytes", {upload}, attemptRow("262174", "0"), kRefused},
        {"uploaded beyond the length", {upload}, attemptRow("10", "11"), kRefused},
        {"upload progress defaults to 0", {upload},
         "INSERT INTO runtime_attachment_upload_attempts(transfer_id, generation, attempt_sequence, chunk_index,"
         " ciphertext_identity, byte_length, state) VALUES('t1', 1, 1, 0, 'ci', 10, 0);",
         kAccepted},
        {"upload of a missing transfer", {}, attemptRow("10", "0"), kRefused},
        {"prepare intent of 16384 bytes", {upload},
         "INSERT INTO runtime_attachment_prepare_intents VALUES('t1', zeroblob(16384));", kAccepted},
        {"prepare intent of 16385 bytes", {upload},
         "INSERT INTO runtime_attachment_prepare_intents VALUES('t1', zeroblob(16385));", kRefused},
        {"descriptor route to oneself", {upload},
         "INSERT INTO runtime_attachment_descriptor_routes VALUES('t1', 'c1', '10042', 'd1', '10042', 'd2', 't', NULL);",
         kRefused},
        {"cleanup queued by the store in state 8", {upload},
         "INSERT INTO runtime_attachment_artifact_cleanup VALUES('t1', 1, 8);", kAccepted},
        {"cleanup in state 9", {upload}, "INSERT INTO runtime_attachment_artifact_cleanup VALUES('t1', 1, 9);",
         kRefused},
        {"one message correlated inbound and outbound", {upload, second, correlationRow("t1", "NULL", "'m1'")},
         correlationRow("t2", "'o1'", "'m1'"), kAccepted},
        {"one message correlated inbound twice", {upload, second, correlationRow("t1", "NULL", "'m1'")},
         correlationRow("t2", "NULL", "'m1'"), kRefused},
        {"one message correlated outbound twice", {upload, second, correlationRow("t1", "'o1'", "'m1'")},
         correlationRow("t2", "'o2'", "'m1'"), kRefused},
        {"correlation with an empty message id", {upload}, correlationRow("t1", "NULL", "''"), kRefused},
    });
}

// Sixty-four lower-case hex digits, the form a content hash must have. The quotes are part of the
// constant because it is pasted into statements as an SQL literal.
constexpr std::string_view kContent = "'0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef'";

// Only the content varies; key and size stay fixed, so a refusal concerns the form of the hash.
std::string cacheRow(std::string_view content) {
    return "INSERT INTO runtime_media_cache_entries VALUES(" + std::string(content) + ", 'k', 10);";
}

// The content hash is kept valid and the account identity varies, which shows that the second
// column is held to a form of its own. No cache entry is needed first, in contrast to a source
// alias.
std::string reuseRow(std::string_view accountIdentity) {
    return "INSERT INTO runtime_media_reuse_materials VALUES(" + std::string(kContent) + ", " +
           std::string(accountIdentity) + ", zeroblob(16), 10, 1, X'', X'01');";
}

// The list begins with the kind, where 0 is a hide, 1 a revoke and 2 an edit. The third value is
// the revision and the fourth the replacement text. There is no column list, so the order must
// follow the table.
std::string mutationRow(std::string_view values) {
    return "INSERT INTO runtime_message_mutations VALUES('mu1', 'c1', 'm1', " + std::string(values) + ");";
}

// kind, expected revision, replacement, recipient number, sender device, recipient device,
// session key, state, retry pending, error, artifact, server revision, server time.
std::string outboundMutationRow(std::string_view values) {
    // Fifteen values follow the three fixed ids. used_at and generation stand between the session
    // key and the state, which makes the state the tenth value and the artifact the thirteenth.
    return "INSERT INTO runtime_outbound_message_mutations(mutation_id, conversation_id, message_id, kind,"
           " expected_revision, replacement_plaintext, recipient_user_number, sender_device_id, recipient_device_id,"
           " session_key, used_at, generation, state, retry_pending, last_error_code, authenticated_artifact,"
           " server_revision, server_edited_at) VALUES('mu1', 'c1', 'm1', " + std::string(values) + ");";
}

// The upper-case hash still has 64 digits, so its refusal is about letter case and not length. For
// edits the schema demands a revision of at least 1 and limits the replacement, with 5001 bytes
// being too many; a hide must not carry a replacement at all.
TEST_F(SchemaConstraints, MediaAndMutationRules) {
    // An accepted edit in state 2 must report the revision after the expected one: with 3
    // expected, 4 passes and 5 fails. An unbound revoke has a recipient number but no devices or
    // session key, and may stay that way in state 0 only; the refused row has an artifact, so the
    // missing binding is the cause. An edit in state 1 needs its artifact. The last case supplies
    // error text along with the pending retry, which leaves state 2 as the reason for the refusal.
    expect({
        {"cache entry with a content hash", {}, cacheRow(kContent), kAccepted},
        {"cache entry named 'not-a-sha256'", {}, cacheRow("'not-a-sha256'"), kRefused},
        {"cache entry in upper-case hex", {},
         cacheRow("'0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef'"), kRefused},
        {"alias of an uncached content", {},
         "INSERT INTO runtime_media_source_aliases VALUES('s1', " + std::string(kContent) + ", X'');", kRefused},
        {"reuse material without a cache entry", {}, reuseRow(kContent), kAccepted},
        {"reuse material with 'raw-plaintext-hash'", {}, reuseRow("'raw-plaintext-hash'"), kRefused},
        {"edit of revision 1", {}, mutationRow("2, 1, 1, X'01', 't', 1, 0"), kAccepted},
        {"edit of revision 0", {}, mutationRow("2, 1, 0, X'01', 't', 1, 0"), kRefused},
        {"edit of 5001 bytes", {}, mutationRow("2, 1, 1, zeroblob(5001), 't', 1, 0"), kRefused},
        {"hide with replacement text", {}, mutationRow("0, 1, 0, X'01', 't', 1, 0"), kRefused},
        {"revoke", {}, mutationRow("1, 1, 0, NULL, 't', 1, 0"), kAccepted},
        {"tombstone of a missing mutation", {},
         "INSERT INTO runtime_message_tombstones VALUES('m1', 'c1', 1, 'mu1', 0);", kRefused},
        {"tombstone visibility 3", {mutationRow("1, 1, 0, NULL, 't', 1, 0")},
         "INSERT INTO runtime_message_tombstones VALUES('m1', 'c1', 3, 'mu1', 0);", kRefused},
        {"unbound revoke waiting for its route", {},
         outboundMutationRow("1, 0, NULL, '10043', NULL, NULL, NULL, 't', 1, 0, 0, NULL, NULL, NULL, NULL"), kAccepted},
        {"unbound revoke past state 0", {},
         outboundMutationRow("1, 0, NULL, '10043', NULL, NULL, NULL, 't', 1, 1, 0, NULL, X'01', NULL, NULL"), kRefused},
        {"hide in state 0", {},
         outboundMutationRow("0, 0, NULL, NULL, NULL, NULL, NULL, 't', 1, 0, 0, NULL, NULL, NULL, NULL"), kRefused},
        {"accepted edit with the next revision", {},
         outboundMutationRow("2, 3, X'01', NULL, 'd1', 'd2', X'01', 't', 1, 2, 0, NULL, X'01', 4, 't'"), kAccepted},
        {"accepted edit with another revision", {},
         outboundMutationRow("2, 3, X'01', NULL, 'd1', 'd2', X'01', 't', 1, 2, 0, NULL, X'01', 5, 't'"), kRefused},
        {"prepared edit without artifact", {},
         outboundMutationRow("2, 3, X'01', NULL, 'd1', 'd2', X'01', 't', 1, 1, 0, NULL, NULL, NULL, NULL"), kRefused},
        {"retry pending in state 2", {},
         outboundMutationRow("1, 0, NULL, NULL, 'd1', 'd2', X'01', 't', 1, 2, 1, 'e', X'01', NULL, NULL"), kRefused},
    });
}

}  // namespace
}  // namespace vesk::runtime::testing
