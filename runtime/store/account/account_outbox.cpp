/*
 * Stores outgoing account records as rows that hold an encoded record next to copies of its ids,
 * revision and state, and guards how those records may change. A record enters as new, after a
 * check that none of its four ids is in use and that the profile has room. Each later change names
 * the revision it was based on and must be a permitted step from the stored state; an accepted
 * record is final. Reads decode the record and compare it with its columns, so a disagreement
 * raises a failure. The Transaction methods supply the connection and profile, and the update also
 * carries the outcome of a send into the conversation.
 */
#include "store/account/account_outbox.h"

#include "account/account_identifiers.h"
#include "account/account_outbound_rules.h"
#include "account/account_outbox_record_codec.h"
#include "core/enum_number.h"
#include "store/account/account_transaction.h"
#include "store/revoked_message_erasure.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace vesk::runtime::account_store {
namespace {

constexpr std::int64_t kMaxOutboxInteger = std::numeric_limits<std::int64_t>::max();

// Every row holding one of the record's four keys, each looked up on its own unique index (one
// WHERE with OR walks every row of the profile).
constexpr std::string_view kSelectByAnyId =
    "SELECT outbox_id,submission_id,message_id,client_id,revision,state,profile,record FROM account_security_outbox "
    "WHERE profile=?1 AND outbox_id=?2 "
    "UNION SELECT outbox_id,submission_id,message_id,client_id,revision,state,profile,record "
    "FROM account_security_outbox WHERE profile=?1 AND submission_id=?3 "
    "UNION SELECT outbox_id,submission_id,message_id,client_id,revision,state,profile,record "
    "FROM account_security_outbox WHERE profile=?1 AND message_id=?4 "
    "UNION SELECT outbox_id,submission_id,message_id,client_id,revision,state,profile,record "
    "FROM account_security_outbox WHERE profile=?1 AND client_id=?5";
constexpr std::string_view kSelectById =
    "SELECT outbox_id,submission_id,message_id,client_id,revision,state,profile,record FROM account_security_outbox "
    "WHERE profile=?1 AND outbox_id=?2";
constexpr std::string_view kSelectBySubmission =
    "SELECT outbox_id,submission_id,message_id,client_id,revision,state,profile,record FROM account_security_outbox "
    "WHERE profile=?1 AND submission_id=?2";
// Only live records (states 1 to 3) are pending and count toward the limit: given-up records (4)
// stay for good, and were they listed or counted, enough refused sends would hide every new row
// behind them and refuse every create. "state!=5" stays in both so that the partial index
// account_security_outbox_pending (WHERE state!=5, holding state) answers them.
constexpr std::string_view kSelectPendingOutbox =
    "SELECT outbox_id,submission_id,message_id,client_id,revision,state,profile,record FROM account_security_outbox "
    "WHERE profile=?1 AND state!=5 AND state!=4 AND outbox_id>?2 ORDER BY outbox_id LIMIT ?3";
// The state filter has to stay the same as in kSelectPendingOutbox, so that the rows counted
// toward the limit are the ones a caller can page through.
constexpr std::string_view kCountUnfinished =
    "SELECT count(*) FROM account_security_outbox WHERE profile=?1 AND state!=5 AND state!=4";
// The records of the live and given-up rows; the literal "state!=5" lets the partial index
// account_security_outbox_pending answer it without a read of the accepted rows.
constexpr std::string_view kSelectUnacceptedRecords =
    "SELECT record FROM account_security_outbox WHERE profile=?1 AND state!=5 ORDER BY outbox_id";
// There is no column list, so the values go in by position: the bindings in insertOutbox must
// follow the table's own column order.
constexpr std::string_view kInsertOutbox = "INSERT INTO account_security_outbox VALUES(?1,?2,?3,?4,?5,?6,?7,?8)";
// The revision in the WHERE clause makes this a compare-and-swap: if the row is no longer at the
// revision the caller read, no row changes.
constexpr std::string_view kUpdate =
    "UPDATE account_security_outbox SET revision=?3,state=?4,record=?5 WHERE profile=?1 AND outbox_id=?2 AND "
    "revision=?6";

// Row columns, in the order of every select above.
enum OutboxColumn : int {
    kOutboxId,
    kOutboxSubmissionId,
    kOutboxMessageId,
    kOutboxClientId,
    kOutboxRevision,
    kOutboxState,
    kOutboxProfile,
    kOutboxRecord
};

// Integers of the outbox (revisions, states, counts, limits) are never negative.
void bindCount(Query& query, int index, std::int64_t value) {
    if (value < 0) raise("outbound integer");
    query.bindInt(index, value);
}

// Shared lookup for the two unique keys; the SQL text must take the profile as ?1 and the id as
// ?2. A malformed id answers invalid without a query, and out stays empty unless the answer is ok.
AccountSecurityStatus findBy(sqlite3* db, std::string_view profile, std::string_view sql, std::string_view id,
                             AccountOutboundRecord& out) {
    out = AccountOutboundRecord{};
    if (!isNonNilUuidText(id)) return AccountSecurityStatus::invalid;
    Query query(db, sql);
    query.bindText(1, profile);
    query.bindText(2, id);
    if (!query.step()) return AccountSecurityStatus::notFound;
    // Decoded before the second step, because stepping moves the statement off this row and its
    // column values are gone.
    AccountOutboundRecord record = decodeOutboxRow(query);
    // The keys are unique per profile; a second row is corruption.
    if (query.step()) raise("outbound corrupt");
    out = std::move(record);
    return AccountSecurityStatus::ok;
}

// The byte ranges are compared by length and content, so a key that is a prefix of another does
// not match.
bool sameKey(const AccountSecurityKey& a, const AccountSecurityKey& b) {
    return a.generation == b.generation && a.state == b.state &&
           std::ranges::equal(a.encryptionKey.bytes(), b.encryptionKey.bytes()) &&
           std::ranges::equal(a.signingKey.bytes(), b.signingKey.bytes());
}

// Once stored, the sealed form is fixed: a later record keeps it as it is.
bool keepsPrepared(const AccountOutboundRecord& stored, const AccountOutboundRecord& next) {
    // Until a sealed form is stored, the next record may bring one or still have none; allowedMove
    // decides which states go with that.
    if (!stored.prepared) return true;
    if (!next.prepared) return false;
    const AccountOutboundPrepared& a = *stored.prepared;
    const AccountOutboundPrepared& b = *next.prepared;
    return a.submissionJson == b.submissionJson && a.senderSigningGeneration == b.senderSigningGeneration &&
           a.peerTrustRevision == b.peerTrustRevision && sameKey(a.recipientKey, b.recipientKey) &&
           sameKey(a.senderKey, b.senderKey);
}

// The permitted steps between states. A record not yet prepared can fail preparation repeatedly,
// become prepared or be given up; a prepared one can be dispatched again, fail or be accepted. No
// step leads back to created, not even from created itself, and an accepted record reaches the
// default branch, so nothing follows it.
bool allowedMove(const AccountOutboundRecord& stored, const AccountOutboundRecord& next) {
    const AccountOutboxState to = next.state;
    switch (stored.state) {
        case AccountOutboxState::created:
        case AccountOutboxState::preparationFailed:
            // Giving up from here is allowed only without a sealed form: a record that carries one
            // has to be stored as prepared first.
            return to == AccountOutboxState::preparationFailed || to == AccountOutboxState::prepared ||
                   (to == AccountOutboxState::failed && !next.prepared);
        case AccountOutboxState::prepared:
            return to == AccountOutboxState::prepared || to == AccountOutboxState::failed ||
                   to == AccountOutboxState::accepted;
        // Failed is not quite final. An acceptance that arrives after the record was given up is
        // still taken, and saveOutboundProjection then turns the failed message into a sent one.
        case AccountOutboxState::failed:
            return to == AccountOutboxState::failed || to == AccountOutboxState::accepted;
        default:
            return false;
    }
}

// A dispatch (3 -> 3) raises the attempt by one and names its runtime generation; any other
// update keeps both.
bool allowedAttempt(const AccountOutboundRecord& stored, const AccountOutboundRecord& next) {
    // With attempt 2 stored, a record with attempt 2 must name the same generation. Attempt 3 is
    // taken only when both records are prepared and the new one names a generation other than 0;
    // attempt 4 is refused.
    if (next.attempt == stored.attempt) return next.attemptGeneration == stored.attemptGeneration;
    // The bound is tested before the addition, since adding one to the largest signed value would
    // overflow.
    return stored.state == AccountOutboxState::prepared && next.state == AccountOutboxState::prepared &&
           stored.attempt < kMaxOutboxInteger && next.attempt == stored.attempt + 1 && next.attemptGeneration != 0;
}

}  // namespace

// Turns the current row into a record and raises unless the ids, revision and state in the columns
// equal those inside the record. The queries filter on the columns while callers act on the
// record, so the two must not drift apart. The profile is only required to be non-empty, as it is
// not compared with anything in the record. The query must select the eight columns in
// OutboxColumn order.
AccountOutboundRecord decodeOutboxRow(const Query& row) {
    const std::string outboxId = row.text(kOutboxId, kIdMaxBytes);
    const std::string submissionId = row.text(kOutboxSubmissionId, kIdMaxBytes);
    const std::string messageId = row.text(kOutboxMessageId, kIdMaxBytes);
    const std::string clientId = row.text(kOutboxClientId, kIdMaxBytes);
    const std::int64_t revision = row.integer(kOutboxRevision, 0, kMaxOutboxInteger);
    const std::int64_t state = row.integer(kOutboxState, 0, kMaxOutboxInteger);
    const std::string profile = row.text(kOutboxProfile, kAccountProfileMaxBytes);

    // The type is checked before the bytes are read, because SQLite would otherwise convert a text
    // or number to a blob without complaint.
    if (row.columnType(kOutboxRecord) != SQLITE_BLOB) raise("outbound blob type");
    const Query::Bytes blob = row.bytes(kOutboxRecord);
    if (blob.size < 1 || blob.size > kOutboxRecordMax) raise("outbound blob bound");
    if (blob.data == nullptr) raise("outbound allocation");

    AccountOutboundRecord record;
    if (!decodeOutboxRecord(std::span(blob.data, blob.size), record) || profile.empty() ||
        outboxId != record.outboxId || submissionId != record.intent.submissionId || messageId != record.messageId ||
        clientId != record.clientId || revision != record.revision || state != numberOf(record.state)) {
        raise("outbound corrupt");
    }
    return record;
}

// Adds a new record after three checks in a fixed order: the record itself, its ids, then the room
// left. An id already in use therefore answers conflict even when the outbox is full, so a caller
// repeating a create learns that the record exists and is not told exhausted.
AccountSecurityStatus insertOutbox(sqlite3* db, std::string_view profile, const AccountOutboundRecord& record) {
    // Encoding comes first because an empty result is how the codec refuses a record; nothing has
    // been read or written by then.
    const SensitiveBytes bytes = encodeOutboxRecord(record);
    if (bytes.empty()) return AccountSecurityStatus::invalid;
    // A record starts at revision 1 with no attempts and no failure. Later states can be reached
    // only through updateOutbox, which checks each step.
    if (record.revision != 1 || record.attempt != 0 || record.state != AccountOutboxState::created ||
        !record.failureCode.empty()) {
        return AccountSecurityStatus::invalid;
    }
    {
        // Finished rows keep their ids too: an id is never used twice in a profile.
        Query probe(db, kSelectByAnyId);
        probe.bindText(1, profile);
        probe.bindText(2, record.outboxId);
        probe.bindText(3, record.intent.submissionId);
        probe.bindText(4, record.messageId);
        probe.bindText(5, record.clientId);
        if (probe.step()) {
            // The decoded value is dropped; the call is made for its checks. A damaged row holding
            // the id raises a failure and is not passed off as an ordinary conflict.
            decodeOutboxRow(probe);
            return AccountSecurityStatus::conflict;
        }
    }
    {
        Query count(db, kCountUnfinished);
        count.bindText(1, profile);
        if (!count.step()) raise("outbound count");
        // At the limit itself the create is refused, so the count never grows past
        // kOutboxMaxUnfinished through this function.
        if (count.integer(0, 0, kMaxOutboxInteger) >= kOutboxMaxUnfinished) return AccountSecurityStatus::exhausted;
    }
    Query insert(db, kInsertOutbox);
    insert.bindText(1, profile);
    insert.bindText(2, record.outboxId);
    insert.bindText(3, record.intent.submissionId);
    insert.bindText(4, record.messageId);
    insert.bindText(5, record.clientId);
    bindCount(insert, 6, record.revision);
    bindCount(insert, 7, numberOf(record.state));
    insert.bindBlob(8, bytes.bytes());
    insert.run();
    return AccountSecurityStatus::ok;
}

AccountSecurityStatus findOutboxById(sqlite3* db, std::string_view profile, std::string_view outboxId,
                                     AccountOutboundRecord& out) {
    return findBy(db, profile, kSelectById, outboxId, out);
}

AccountSecurityStatus findOutboxBySubmission(sqlite3* db, std::string_view profile, std::string_view submissionId,
                                             AccountOutboundRecord& out) {
    return findBy(db, profile, kSelectBySubmission, submissionId, out);
}

// Pages through the live records in order of outbox id, not of time. The cursor is the last id of
// the previous page and is excluded: with ids A, B and C and a limit of 2, the first call, with an
// empty cursor, gives A and B, and the call with B gives C. A record added during the walk with an
// id below the cursor is not seen until a new walk starts.
AccountSecurityStatus pendingOutbox(sqlite3* db, std::string_view profile, std::uint64_t limit,
                                    std::string_view cursor, std::vector<AccountOutboundRecord>& out) {
    out.clear();
    // The limit is unsigned and is cast to a signed integer below, so its range is settled here
    // first.
    if (limit < 1 || limit > kOutboxPageMax || (!cursor.empty() && !isNonNilUuidText(cursor))) {
        return AccountSecurityStatus::invalid;
    }
    Query query(db, kSelectPendingOutbox);
    query.bindText(1, profile);
    query.bindText(2, cursor);
    bindCount(query, 3, static_cast<std::int64_t>(limit));
    // Built aside, so a corrupt row never leaves a partial page behind.
    std::vector<AccountOutboundRecord> page;
    while (query.step()) page.push_back(decodeOutboxRow(query));
    out = std::move(page);
    return AccountSecurityStatus::ok;
}

// Replaces a stored record with its next revision. The stored record is loaded first, and the new
// one is checked against it for revision, identity, sealed form, state and attempt. A failed check
// answers conflict and leaves the row unchanged, so the caller has to read the record again before
// it retries.
AccountSecurityStatus updateOutbox(sqlite3* db, std::string_view profile, const AccountOutboundRecord& record,
                                   std::int64_t expectedRevision) {
    const SensitiveBytes bytes = encodeOutboxRecord(record);
    if (bytes.empty()) return AccountSecurityStatus::invalid;
    AccountOutboundRecord stored;
    if (const AccountSecurityStatus found = findOutboxById(db, profile, record.outboxId, stored);
        found != AccountSecurityStatus::ok) {
        return found;
    }
    // With revision 4 stored, the caller must expect 4 and bring a record numbered 5. The upper
    // bound is tested before one is added, which keeps the addition from overflowing.
    if (expectedRevision != stored.revision || expectedRevision >= kMaxOutboxInteger || record.revision != expectedRevision + 1) {
        return AccountSecurityStatus::conflict;
    }
    // The submission, message id and client id are fixed at creation. The update statement does
    // not write those columns, so a record with other ids would leave the row disagreeing with
    // itself and decodeOutboxRow would raise on the next read.
    if (!sameOutboundSubmission(stored, record) || record.messageId != stored.messageId ||
        record.clientId != stored.clientId) {
        return AccountSecurityStatus::conflict;
    }
    if (stored.state == AccountOutboxState::accepted || !keepsPrepared(stored, record) ||
        !allowedMove(stored, record) || !allowedAttempt(stored, record)) {
        return AccountSecurityStatus::conflict;
    }
    Query update(db, kUpdate);
    update.bindText(1, profile);
    update.bindText(2, record.outboxId);
    bindCount(update, 3, record.revision);
    bindCount(update, 4, numberOf(record.state));
    update.bindBlob(5, bytes.bytes());
    bindCount(update, 6, expectedRevision);
    update.run();
    // No changed row means that the stored revision was no longer the expected one when the
    // statement ran.
    return changedRows(db) == 1 ? AccountSecurityStatus::ok : AccountSecurityStatus::conflict;
}

// Answers whether a message is revoked or this profile has a revoke of it in the outbox that is
// not accepted. The stored revoke is asked first, as that lookup needs only the message id; the
// outbox is searched only when it says no. A given-up revoke still counts, because the select
// leaves out accepted rows alone.
AccountSecurityStatus knowsRevokeOf(sqlite3* db, std::string_view profile, std::string_view conversationId,
                                    std::string_view messageId, bool& known) {
    known = false;
    if (!isNonNilUuidText(conversationId) || !isNonNilUuidText(messageId)) return AccountSecurityStatus::invalid;
    const std::optional<bool> revoked = isMessageRevoked(db, messageId);
    // An empty optional means the lookup itself failed. It raises, so that a failure is not
    // mistaken for "not revoked".
    if (!revoked) raise("outbound revoke lookup");
    if (*revoked) {
        known = true;
        return AccountSecurityStatus::ok;
    }
    AccountOutboundIntent target;
    target.kind = std::string(kOutboundKindRevoke);
    target.chatId = std::string(conversationId);
    target.targetMessageId = std::string(messageId);
    Query query(db, kSelectUnacceptedRecords);
    query.bindText(1, profile);
    // The target of a revoke is held only inside the encoded record and not in a column, so the
    // rows have to be decoded one by one until a match is found.
    while (query.step()) {
        if (query.columnType(0) != SQLITE_BLOB) raise("outbound blob type");
        const Query::Bytes blob = query.bytes(0);
        AccountOutboundRecord record;
        // A record that does not decode is passed over here, whereas decodeOutboxRow raises for
        // it.
        if (!decodeOutboxRecord(std::span<const std::uint8_t>(blob.data, blob.size), record)) continue;
        if (record.intent.kind == kOutboundKindRevoke && mutatesSameMessage(record.intent, target)) {
            known = true;
            break;
        }
    }
    return AccountSecurityStatus::ok;
}

AccountSecurityStatus Transaction::findOutboxById(std::string_view outboxId, AccountOutboundRecord& out) {
    // The namespace is spelled out because the member function of the same name hides the free
    // one; this holds for the other forwarding methods too.
    return account_store::findOutboxById(connection_, profile_, outboxId, out);
}

AccountSecurityStatus Transaction::findOutboxBySubmission(std::string_view submissionId, AccountOutboundRecord& out) {
    return account_store::findOutboxBySubmission(connection_, profile_, submissionId, out);
}

AccountSecurityStatus Transaction::insertOutbox(const AccountOutboundRecord& record) {
    return account_store::insertOutbox(connection_, profile_, record);
}

AccountSecurityStatus Transaction::pendingOutbox(std::uint64_t limit, std::string_view cursor,
                                                 std::vector<AccountOutboundRecord>& out) {
    return account_store::pendingOutbox(connection_, profile_, limit, cursor, out);
}

AccountSecurityStatus Transaction::knowsRevokeOf(std::string_view conversationId, std::string_view messageId,
                                                bool& known) {
    return account_store::knowsRevokeOf(connection_, profile_, conversationId, messageId, known);
}

// Updates the outbox row first, and only if that succeeds brings the conversation into line. A
// record with neither an acceptance nor the failed state ends after the first step, so preparing
// or dispatching a message does not touch its projection.
AccountSecurityStatus Transaction::updateOutbox(const AccountOutboundRecord& record, std::int64_t expectedRevision,
                                                std::int64_t generation) {
    const AccountSecurityStatus updated = account_store::updateOutbox(connection_, profile_, record, expectedRevision);
    if (updated != AccountSecurityStatus::ok) return updated;
    // The conversation shows the outcome of an accepted or failed send; a dispatch names the
    // generation that owns the message, otherwise the caller's does.
    if (!record.acceptance && record.state != AccountOutboxState::failed) return AccountSecurityStatus::ok;
    // With attemptGeneration 7 and a caller's generation of 9, the projection is saved under 7. A
    // record that failed before any dispatch has 0 there, and 9 is used.
    const AccountSecurityStatus shown =
        saveOutboundProjection(record, record.attemptGeneration != 0 ? record.attemptGeneration : generation);
    // The outbox row has already been written in this transaction. Committing after this status
    // would keep the record's outcome without the matching projection.
    if (shown != AccountSecurityStatus::ok) return shown;
    // A record that ends after its message was revoked (an edit accepted late) keeps nothing of it.
    return eraseFinalOutboxRecordIfRevoked(connection_, profile_, record) ? AccountSecurityStatus::ok
                                                                                   : AccountSecurityStatus::unavailable;
}

}  // namespace vesk::runtime::account_store
