/*
 * Keeps the inbound copies of a profile in a table and moves each through a small state machine:
 * admitted (1) or blocked (2), then applied (3) or rejected (5), then the confirmed forms (4 and
 * 6). Admission stores the encoded envelope once per key and hands back the stored entry on a
 * re-delivery. The mark functions load the entry first, check its state, then write, so they rely
 * on running inside one transaction. The history frontier and the closed envelopes live in tables
 * of their own. The Transaction members at the end forward to the free functions with their
 * connection and profile.
 */
#include "store/account/account_inbox.h"

#include "account/account_identifiers.h"
#include "account/account_inbound_envelope.h"
#include "account/erased_sealed_copy.h"
#include "core/enum_number.h"
#include "core/text_values.h"
#include "store/account/account_transaction.h"
#include "store/revoked_message_erasure.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <string>
#include <utility>

namespace vesk::runtime::account_store {
namespace {

constexpr std::int64_t kMaxInboxInteger = std::numeric_limits<std::int64_t>::max();

// Every entry that holds one of the copy's three keys. One lookup per key, each on its own
// unique index: a single WHERE with OR makes SQLite walk every entry of the profile.
constexpr std::string_view kSelectCollision =
    "SELECT envelope_id,message_id,seq,immutable,state,reason,sender_id,client_id FROM account_security_inbox "
    "WHERE profile=?1 AND envelope_id=?2 "
    "UNION SELECT envelope_id,message_id,seq,immutable,state,reason,sender_id,client_id FROM account_security_inbox "
    "WHERE profile=?1 AND seq=?3 "
    "UNION SELECT envelope_id,message_id,seq,immutable,state,reason,sender_id,client_id FROM account_security_inbox "
    "WHERE profile=?1 AND sender_id=?4 AND client_id=?5";
// Open means not yet confirmed: applied and rejected entries (3 and 5) still count against the
// pending limit until they reach 4 or 6.
constexpr std::string_view kCountOpen =
    "SELECT count(*) FROM account_security_inbox WHERE profile=?1 AND state NOT IN(4,6)";
// A new entry starts in state 1 with an empty reason. The values are positional, so they must
// follow the column order of the table.
constexpr std::string_view kInsertInbox = "INSERT INTO account_security_inbox VALUES(?1,?2,?3,?4,?5,1,'',?6,?7)";
constexpr std::string_view kSelectEntry =
    "SELECT envelope_id,message_id,seq,immutable,state,reason,sender_id,client_id FROM account_security_inbox "
    "WHERE profile=?1 AND envelope_id=?2";
// "state NOT IN(4,6)" lets the partial index account_security_pending serve both lists.
constexpr std::string_view kSelectUnsettled =
    "SELECT envelope_id,message_id,seq,immutable,state,reason,sender_id,client_id FROM account_security_inbox "
    "WHERE profile=?1 AND state NOT IN(4,6) AND state IN(1,2) AND seq>?2 ORDER BY seq LIMIT ?3";
// Both page queries continue after a seq instead of using an offset, so entries that change state
// between two pages do not shift the ones still to come.
constexpr std::string_view kSelectSettled =
    "SELECT envelope_id,message_id,seq,immutable,state,reason,sender_id,client_id FROM account_security_inbox "
    "WHERE profile=?1 AND state NOT IN(4,6) AND state IN(3,5) AND seq>?2 ORDER BY seq LIMIT ?3";
constexpr std::string_view kMarkBlocked =
    "UPDATE account_security_inbox SET state=2,reason=?3 WHERE profile=?1 AND envelope_id=?2";
// The reason is cleared because a blocked entry carries one, and readInboxRow raises on an applied
// entry whose reason is not empty.
constexpr std::string_view kMarkApplied =
    "UPDATE account_security_inbox SET state=3,reason='' WHERE profile=?1 AND envelope_id=?2";
constexpr std::string_view kMarkRejected =
    "UPDATE account_security_inbox SET state=5,reason=?3 WHERE profile=?1 AND envelope_id=?2";
constexpr std::string_view kMarkAckConfirmed =
    "UPDATE account_security_inbox SET state=4 WHERE profile=?1 AND envelope_id=?2";
// The reason stays in place: state 6 still requires a rejection reason when the row is read again.
constexpr std::string_view kMarkRejectConfirmed =
    "UPDATE account_security_inbox SET state=6 WHERE profile=?1 AND envelope_id=?2";
constexpr std::string_view kSelectFrontier = "SELECT after_seq FROM account_security_history WHERE profile=?1";
// The frontier never moves back. With 40 stored, a seq of 25 leaves 40 and a seq of 41 stores 41.
constexpr std::string_view kAdvanceFrontier =
    "INSERT INTO account_security_history VALUES(?1,?2) ON CONFLICT(profile) DO UPDATE SET "
    "after_seq=max(after_seq,excluded.after_seq)";
// OR IGNORE lets the same envelope be closed again without an error.
constexpr std::string_view kMarkClosed = "INSERT OR IGNORE INTO account_security_closed VALUES(?1,?2)";
constexpr std::string_view kSelectClosed =
    "SELECT 1 FROM account_security_closed WHERE profile=?1 AND envelope_id=?2";
constexpr std::string_view kSelectRevokedInConversation =
    "SELECT 1 FROM runtime_message_tombstones WHERE message_id=?1 AND conversation_id=?2 AND visibility=2";

// Row columns, in the order of kInboxColumns.
enum InboxColumn : int {
    // The SELECT lists above name their columns in exactly this order. A column added or moved in
    // one of them has to change here and in the others too, or readInboxRow reads the wrong field.
    kInboxEnvelopeId, kInboxMessageId, kInboxSeq, kInboxImmutable, kInboxState, kInboxReason, kInboxSenderId,
    kInboxClientId,
};

// A closed set, checked when a rejection is written and again whenever the row is read. Dropping a
// text from it would make rows already stored with that text raise as corrupt.
constexpr std::array<std::string_view, 4> kRejectionReasons = {"signature_rejected", "authentication_rejected",
                                                               "content_rejected", "mutation_rejected"};

// Block reasons are free text, unlike rejection reasons: one to kReasonMaxBytes bytes with no
// embedded NUL.
bool isBlockReason(std::string_view reason) {
    return !reason.empty() && reason.size() <= kReasonMaxBytes && reason.find('\0') == std::string_view::npos;
}

bool isRejectionReason(std::string_view reason) {
    return std::ranges::find(kRejectionReasons, reason) != kRejectionReasons.end();
}

// Empty in states 1, 3 and 4, a block reason in 2, a rejection reason in 5 and 6.
bool reasonFitsState(AccountInboxState state, std::string_view reason) {
    // The default branch covers admitted, applied and acknowledged. A state added to the enum
    // would land there too and be required to have an empty reason.
    switch (state) {
        case AccountInboxState::blocked: return isBlockReason(reason);
        case AccountInboxState::rejected:
        case AccountInboxState::rejectConfirmed: return isRejectionReason(reason);
        default: return reason.empty();
    }
}

// Writes without looking at the current state, so the caller must have loaded the entry and
// checked the transition. withReason has to match the statement: only kMarkBlocked and
// kMarkRejected have a ?3 to bind.
void setState(sqlite3* db, std::string_view profile, std::string_view sql, std::string_view envelopeId,
              std::string_view reason = {}, bool withReason = false) {
    Query update(db, sql);
    update.bindText(1, profile);
    update.bindText(2, envelopeId);
    if (withReason) update.bindText(3, reason);
    update.run();
}

// The confirmations: the entry must be the one the service names, and in `from` or already in
// `to`.
AccountSecurityStatus confirm(sqlite3* db, std::string_view profile, std::string_view envelopeId,
                              std::string_view messageId, std::int64_t seq, AccountInboxState from,
                              AccountInboxState to, std::string_view sql) {
    AccountInboundRecord stored;
    if (const AccountSecurityStatus found = loadInboxEntry(db, profile, envelopeId, stored);
        found != AccountSecurityStatus::ok) {
        return found;
    }
    // Finding the envelope id is not enough: a confirmation that names another message or another
    // seq must not settle this entry.
    if (stored.envelope.messageId != messageId || stored.envelope.seq != seq) return AccountSecurityStatus::conflict;
    // Accepting `to` as well makes a repeated confirmation succeed; the update then writes the
    // state the entry already has.
    if (stored.state != from && stored.state != to) return AccountSecurityStatus::conflict;
    setState(db, profile, sql, envelopeId);
    return AccountSecurityStatus::ok;
}

// A copy that settles after its message was revoked loses its sealed material now, as the
// revoke took it from the copies settled before it.
AccountSecurityStatus eraseIfRevoked(sqlite3* db, std::string_view profile, const AccountInboundRecord& settled) {
    // Only the envelope of the record is used. Its state member may still hold the value from
    // before the update, because callers pass the record they loaded earlier.
    return eraseSettledCopyIfRevoked(db, profile, settled.envelope) ? AccountSecurityStatus::ok
                                                                    : AccountSecurityStatus::unavailable;
}

// A re-delivery of a copy whose sealed material a revoke erased: every other member equal. The
// stored copy stays as it is; the re-delivered bytes are never written back.
bool isRedeliveryOfErasedCopy(sqlite3* db, const AccountInboundEnvelopeV2& stored,
                              const AccountInboundEnvelopeV2& delivered) {
    // The in-memory comparisons run first, so the tombstone query is reached only for a copy that
    // looks erased and matches in everything else.
    if (!isErasedSealedMaterial(stored.ciphertext, stored.nonce) || !sameCopyApartFromSealedMaterial(stored, delivered)) {
        return false;
    }
    // The tombstone must exist in the chat of the stored copy. Without one, an erased-looking copy
    // gives false and admitInbox answers conflict.
    return revokedInConversation(db, stored.messageId, stored.chatId);
}

}  // namespace

// Turns a row into a record and cross-checks it. The envelope in the blob is the full copy, while
// the ids, seq, sender and client id are repeated in columns for lookups, so each must agree with
// the blob. A disagreement raises instead of returning a record that was found under the wrong
// key.
AccountInboundRecord readInboxRow(const Query& row) {
    const std::string envelopeId = row.text(kInboxEnvelopeId, kIdMaxBytes);
    const std::string messageId = row.text(kInboxMessageId, kIdMaxBytes);
    const std::int64_t seq = row.integer(kInboxSeq, 1, kMaxInboxInteger);

    // The column class is checked before the bytes are fetched, because SQLite would also hand out
    // the bytes of a text value.
    if (row.columnType(kInboxImmutable) != SQLITE_BLOB) raise("inbox blob");
    const Query::Bytes blob = row.bytes(kInboxImmutable);
    if (blob.size < 1 || blob.size > kAccountInboundBlobMax) raise("inbox bound");
    // The size is already known to be at least 1, so a null pointer here cannot mean an empty
    // blob; SQLite returns null when it runs out of memory.
    if (blob.data == nullptr) raise("inbox allocation");

    AccountInboundRecord record;
    if (!decodeAccountInboundEnvelope(std::span(blob.data, blob.size), record.envelope) ||
        record.envelope.accountEnvelopeId != envelopeId || record.envelope.messageId != messageId ||
        record.envelope.seq != seq) {
        raise("inbox corrupt");
    }
    // The range 1 to 6 covers the whole state machine without gaps, which is what allows the cast.
    record.state = static_cast<AccountInboxState>(
        row.integer(kInboxState, numberOf(AccountInboxState::admitted), numberOf(AccountInboxState::rejectConfirmed)));
    record.reason = row.text(kInboxReason, kReasonMaxBytes);
    if (!reasonFitsState(record.state, record.reason)) raise("inbox reason");

    // The collision lookup searches these two columns, not the blob, so a mismatch would make it
    // match or miss the wrong entry.
    if (row.text(kInboxSenderId, kIdMaxBytes) != record.envelope.senderUserId ||
        row.text(kInboxClientId, kIdMaxBytes) != record.envelope.clientMessageId) {
        raise("inbox index corrupt");
    }
    return record;
}

// Takes no profile: the tombstone is found by message and conversation alone. A tombstone of the
// same message id in another conversation does not count.
bool revokedInConversation(sqlite3* db, std::string_view messageId, std::string_view conversationId) {
    Query revoked(db, kSelectRevokedInConversation);
    revoked.bindText(1, messageId);
    revoked.bindText(2, conversationId);
    return revoked.step();
}

// Checks the input, then looks for collisions, then the limit, and only then inserts. Since the
// limit comes after the collision check, a re-delivery of a stored copy succeeds even when the
// inbox is full.
AccountSecurityStatus admitInbox(sqlite3* db, std::string_view profile, const AccountInboundEnvelopeV2& envelope,
                                 AccountInboundRecord& out, std::uint64_t limit) {
    out = AccountInboundRecord{};
    if (limit < 1 || limit > kInboxPendingLimitMax || !envelope.isValid()) return AccountSecurityStatus::invalid;
    // A time the timeline cannot hold would fail every later apply: the entry would be retried
    // forever while holding a slot of the pending limit.
    if (!parseUtcTimestamp(envelope.createdAt)) return AccountSecurityStatus::invalid;
    // Encoded before any query, since the same bytes serve both the comparison with a stored copy
    // and the insert. An empty result is treated as a failed encoding.
    const std::vector<std::uint8_t> encoded = encodeAccountInboundEnvelope(envelope);
    if (encoded.empty() || encoded.size() > kAccountInboundBlobMax) return AccountSecurityStatus::invalid;

    {
        // The block ends the lookup statement before the count and the insert run.
        Query collision(db, kSelectCollision);
        collision.bindText(1, profile);
        collision.bindText(2, envelope.accountEnvelopeId);
        collision.bindInt(3, envelope.seq);
        collision.bindText(4, envelope.senderUserId);
        collision.bindText(5, envelope.clientMessageId);
        if (collision.step()) {
            // Read before the second step() below, which moves the query off this row.
            AccountInboundRecord stored = readInboxRow(collision);
            // A re-delivered copy is byte-equal and owns every key it touches; anything else
            // reuses a key for other content.
            const bool identical = encodeAccountInboundEnvelope(stored.envelope) == encoded ||
                                   isRedeliveryOfErasedCopy(db, stored.envelope, envelope);
            // UNION folds a row found through several keys into one, so a second row means a
            // different entry. A delivery with the envelope id of one entry and the seq of another
            // yields two rows and is a conflict.
            if (!identical || collision.step()) return AccountSecurityStatus::conflict;
            // The caller gets the entry in its present state, which may already be applied or
            // rejected, so a re-delivery does not start the work again.
            out = std::move(stored);
            return AccountSecurityStatus::ok;
        }
    }
    // With a limit of 3, the third open entry is still admitted, as two are counted before it; the
    // fourth finds 3 and is refused.
    if (countForProfile(db, kCountOpen, profile) >= static_cast<std::int64_t>(limit)) {
        return AccountSecurityStatus::exhausted;
    }
    Query insert(db, kInsertInbox);
    insert.bindText(1, profile);
    insert.bindText(2, envelope.accountEnvelopeId);
    insert.bindText(3, envelope.messageId);
    insert.bindInt(4, envelope.seq);
    insert.bindBlob(5, encoded);
    insert.bindText(6, envelope.senderUserId);
    insert.bindText(7, envelope.clientMessageId);
    insert.run();
    // Only the envelope is filled in; state and reason keep the defaults from the reset at the
    // top.
    out.envelope = envelope;
    return AccountSecurityStatus::ok;
}

// Resets out first, so it holds no earlier entry on invalid or notFound. A row that fails the
// checks of readInboxRow raises rather than returning a status.
AccountSecurityStatus loadInboxEntry(sqlite3* db, std::string_view profile, std::string_view envelopeId,
                                     AccountInboundRecord& out) {
    out = AccountInboundRecord{};
    if (!isNonNilUuidText(envelopeId)) return AccountSecurityStatus::invalid;
    Query query(db, kSelectEntry);
    query.bindText(1, profile);
    query.bindText(2, envelopeId);
    if (!query.step()) return AccountSecurityStatus::notFound;
    out = readInboxRow(query);
    return AccountSecurityStatus::ok;
}

// Unsettled entries (1 and 2) still have to be applied or rejected; settled ones (3 and 5) wait
// for their confirmation. To page, pass the last seq received: with seqs 3, 5 and 9 and a limit of
// 2, afterSeq 0 gives 3 and 5, and afterSeq 5 gives 9. An empty page is ok, not notFound.
AccountSecurityStatus pendingInboxEntries(sqlite3* db, std::string_view profile, bool settled, std::uint64_t limit,
                                          std::vector<AccountInboundRecord>& out, std::int64_t afterSeq) {
    out.clear();
    if (limit < 1 || limit > kInboxPageMax || afterSeq < 0) return AccountSecurityStatus::invalid;
    Query query(db, settled ? kSelectSettled : kSelectUnsettled);
    query.bindText(1, profile);
    query.bindInt(2, afterSeq);
    query.bindInt(3, static_cast<std::int64_t>(limit));
    // Built aside, so a corrupt row never leaves a partial page behind.
    std::vector<AccountInboundRecord> page;
    while (query.step()) page.push_back(readInboxRow(query));
    out = std::move(page);
    return AccountSecurityStatus::ok;
}

AccountSecurityStatus markInboxBlocked(sqlite3* db, std::string_view profile, std::string_view envelopeId,
                                       std::string_view reason) {
    if (!isBlockReason(reason)) return AccountSecurityStatus::invalid;
    AccountInboundRecord stored;
    if (const AccountSecurityStatus found = loadInboxEntry(db, profile, envelopeId, stored);
        found != AccountSecurityStatus::ok) {
        return found;
    }
    // Blocking again is allowed and replaces the reason. A settled entry is refused, as it would
    // otherwise return to the unsettled list.
    if (stored.state != AccountInboxState::admitted && stored.state != AccountInboxState::blocked) {
        return AccountSecurityStatus::conflict;
    }
    setState(db, profile, kMarkBlocked, envelopeId, reason, true);
    return AccountSecurityStatus::ok;
}

AccountSecurityStatus markInboxApplied(sqlite3* db, std::string_view profile, std::string_view envelopeId) {
    AccountInboundRecord stored;
    if (const AccountSecurityStatus found = loadInboxEntry(db, profile, envelopeId, stored);
        found != AccountSecurityStatus::ok) {
        return found;
    }
    switch (stored.state) {
        case AccountInboxState::admitted:
        case AccountInboxState::blocked:
            return markAdmittedInboxApplied(db, profile, stored);
        // Answered without a write: running the update on an acknowledged entry would take it back
        // from 4 to 3 and make it wait for a confirmation again.
        case AccountInboxState::applied:
        case AccountInboxState::acknowledged:
            return AccountSecurityStatus::ok;
        // What is left is rejected and rejectConfirmed; a rejection is final.
        default:
            return AccountSecurityStatus::conflict;
    }
}

// Skips the load and the state check of markInboxApplied. The caller must pass a record it has
// just loaded in state admitted or blocked, since the update would overwrite any other state as
// well.
AccountSecurityStatus markAdmittedInboxApplied(sqlite3* db, std::string_view profile,
                                               const AccountInboundRecord& admitted) {
    setState(db, profile, kMarkApplied, admitted.envelope.accountEnvelopeId);
    return eraseIfRevoked(db, profile, admitted);
}

AccountSecurityStatus markInboxRejected(sqlite3* db, std::string_view profile, std::string_view envelopeId,
                                        std::string_view reason) {
    if (!isRejectionReason(reason)) return AccountSecurityStatus::invalid;
    AccountInboundRecord stored;
    if (const AccountSecurityStatus found = loadInboxEntry(db, profile, envelopeId, stored);
        found != AccountSecurityStatus::ok) {
        return found;
    }
    switch (stored.state) {
        case AccountInboxState::admitted:
        case AccountInboxState::blocked:
            // The state is written before the erasure, which works on settled copies.
            setState(db, profile, kMarkRejected, envelopeId, reason, true);
            return eraseIfRevoked(db, profile, stored);
        case AccountInboxState::rejected:
        case AccountInboxState::rejectConfirmed:
            // Repeating a rejection succeeds only with the same reason; the first reason stored is
            // kept.
            return stored.reason == reason ? AccountSecurityStatus::ok : AccountSecurityStatus::conflict;
        default:
            return AccountSecurityStatus::conflict;
    }
}

// Moves 3 to 4. The entry then leaves the pending lists and frees its slot of the limit, but the
// row stays, so a later re-delivery is still recognised.
AccountSecurityStatus markInboxAckConfirmed(sqlite3* db, std::string_view profile, std::string_view envelopeId,
                                            std::string_view messageId, std::int64_t seq) {
    return confirm(db, profile, envelopeId, messageId, seq, AccountInboxState::applied,
                   AccountInboxState::acknowledged, kMarkAckConfirmed);
}

AccountSecurityStatus markInboxRejectConfirmed(sqlite3* db, std::string_view profile, std::string_view envelopeId,
                                               std::string_view messageId, std::int64_t seq) {
    return confirm(db, profile, envelopeId, messageId, seq, AccountInboxState::rejected,
                   AccountInboxState::rejectConfirmed, kMarkRejectConfirmed);
}

// A profile without a row reads as 0, the value from which seqs starting at 1 are all still ahead.
AccountSecurityStatus historyFrontier(sqlite3* db, std::string_view profile, std::int64_t& afterSeq) {
    afterSeq = 0;
    Query query(db, kSelectFrontier);
    query.bindText(1, profile);
    if (query.step()) afterSeq = query.integer(0, 0, kMaxInboxInteger);
    return AccountSecurityStatus::ok;
}

AccountSecurityStatus advanceHistoryFrontier(sqlite3* db, std::string_view profile, std::int64_t seq,
                                             std::int64_t& afterSeq) {
    afterSeq = 0;
    if (seq <= 0) return AccountSecurityStatus::invalid;
    Query upsert(db, kAdvanceFrontier);
    upsert.bindText(1, profile);
    upsert.bindInt(2, seq);
    upsert.run();
    // Read back rather than echoing seq, because the stored frontier may already be further on.
    return historyFrontier(db, profile, afterSeq);
}

// Works on its own table: no inbox entry has to exist, and the state of an existing one does not
// change.
AccountSecurityStatus markEnvelopeClosed(sqlite3* db, std::string_view profile, std::string_view envelopeId) {
    if (!isNonNilUuidText(envelopeId)) return AccountSecurityStatus::invalid;
    Query insert(db, kMarkClosed);
    insert.bindText(1, profile);
    insert.bindText(2, envelopeId);
    insert.run();
    return AccountSecurityStatus::ok;
}

// closed is false on invalid too, so the status has to be checked before the flag is used.
AccountSecurityStatus isEnvelopeClosed(sqlite3* db, std::string_view profile, std::string_view envelopeId,
                                       bool& closed) {
    closed = false;
    if (!isNonNilUuidText(envelopeId)) return AccountSecurityStatus::invalid;
    Query query(db, kSelectClosed);
    query.bindText(1, profile);
    query.bindText(2, envelopeId);
    closed = query.step();
    return AccountSecurityStatus::ok;
}

// The account_store:: prefix is needed here and in the members below: an unqualified name would
// find the member itself, not the free function.
AccountSecurityStatus Transaction::admitInbox(const AccountInboundEnvelopeV2& envelope, AccountInboundRecord& out) {
    return account_store::admitInbox(connection_, profile_, envelope, out, kInboxPendingLimitMax);
}

AccountSecurityStatus Transaction::admitInboxWithLimit(const AccountInboundEnvelopeV2& envelope,
                                                       AccountInboundRecord& out, std::uint64_t limit) {
    return account_store::admitInbox(connection_, profile_, envelope, out, limit);
}

// Only the envelope id is used for the lookup. The other members of the given envelope are not
// compared with the stored ones.
AccountSecurityStatus Transaction::loadInboxEntry(const AccountInboundEnvelopeV2& envelope,
                                                  AccountInboundRecord& out) {
    return account_store::loadInboxEntry(connection_, profile_, envelope.accountEnvelopeId, out);
}

AccountSecurityStatus Transaction::pendingInboxEntries(bool settled, std::uint64_t limit,
                                                       std::vector<AccountInboundRecord>& out, std::int64_t afterSeq) {
    return account_store::pendingInboxEntries(connection_, profile_, settled, limit, out, afterSeq);
}

AccountSecurityStatus Transaction::markInboxBlocked(const AccountInboundEnvelopeV2& envelope, std::string_view reason) {
    return account_store::markInboxBlocked(connection_, profile_, envelope.accountEnvelopeId, reason);
}

AccountSecurityStatus Transaction::markInboxApplied(const AccountInboundEnvelopeV2& envelope) {
    return account_store::markInboxApplied(connection_, profile_, envelope.accountEnvelopeId);
}

AccountSecurityStatus Transaction::markInboxRejected(const AccountInboundEnvelopeV2& envelope,
                                                     std::string_view reason) {
    return account_store::markInboxRejected(connection_, profile_, envelope.accountEnvelopeId, reason);
}

// messageId and seq are passed separately from the envelope, so that the values of the
// confirmation are checked against the stored entry and not against the caller's copy.
AccountSecurityStatus Transaction::markInboxAckConfirmed(const AccountInboundEnvelopeV2& envelope,
                                                         std::string_view messageId, std::int64_t seq) {
    return account_store::markInboxAckConfirmed(connection_, profile_, envelope.accountEnvelopeId, messageId, seq);
}

AccountSecurityStatus Transaction::markInboxRejectConfirmed(const AccountInboundEnvelopeV2& envelope,
                                                            std::string_view messageId, std::int64_t seq) {
    return account_store::markInboxRejectConfirmed(connection_, profile_, envelope.accountEnvelopeId, messageId,
                                                   seq);
}

AccountSecurityStatus Transaction::historyFrontier(std::int64_t& afterSeq) {
    return account_store::historyFrontier(connection_, profile_, afterSeq);
}

// afterSeq receives the frontier in force after the call, which can be greater than seq.
AccountSecurityStatus Transaction::advanceHistoryFrontier(std::int64_t seq, std::int64_t& afterSeq) {
    return account_store::advanceHistoryFrontier(connection_, profile_, seq, afterSeq);
}

AccountSecurityStatus Transaction::markEnvelopeClosed(std::string_view envelopeId) {
    return account_store::markEnvelopeClosed(connection_, profile_, envelopeId);
}

AccountSecurityStatus Transaction::isEnvelopeClosed(std::string_view envelopeId, bool& closed) {
    return account_store::isEnvelopeClosed(connection_, profile_, envelopeId, closed);
}

}  // namespace vesk::runtime::account_store
