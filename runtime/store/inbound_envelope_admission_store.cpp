// admitInboundEnvelope and nextPendingInboundRecovery: a received direct envelope is stored once,
// with its crypto context, and moves the recipient's resume cursor past itself in the same
// transaction; after a restart the envelopes that still wait for decryption are found again,
// oldest first (or the oldest after one that recovery set aside).
//
// Invariants: an admitted envelope is received, owes no acknowledgement and keeps its receivedAt
// in canonical form; an id is admitted at most once (a repeat with equal content changes nothing,
// other content is a conflict); the recipient's cursor only moves forward, and it is stored as
// received, its source naming the envelope that moved it.
#include "core/enum_number.h"
#include "core/text_values.h"
#include "schema/sqlite_statement.h"
#include "store/resume_cursor.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace vesk::runtime {
namespace {

constexpr char kInsertEnvelopeSql[] =
    "INSERT INTO inbound_envelopes(envelope_id, conversation_id, sender_user_id, sender_device_id,"
    " recipient_user_id, recipient_device_id, ciphertext, ciphertext_format, received_at, state, session_key,"
    " message_id, last_error_code, generation, delivery_ack_pending, resume_cursor)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 0, ?15);";

constexpr char kInsertContextSql[] =
    "INSERT INTO runtime_inbound_crypto_context(envelope_id, route, sender_user_number,"
    " sender_identity_public_key, sender_signed_prekey_public, sender_signed_prekey_signature,"
    " sender_crypto_version, owner_user_number) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);";

// ?4 is the envelope the scan resumes after (none: an id no row has, such as the empty text).
constexpr char kOldestPendingEnvelopeSql[] =
    "SELECT envelope_id FROM inbound_envelopes WHERE recipient_user_id=?1 AND recipient_device_id=?2"
    " AND state=?3 AND resume_cursor IS NOT NULL"
    " AND rowid > COALESCE((SELECT rowid FROM inbound_envelopes WHERE envelope_id=?4), 0)"
    " ORDER BY rowid LIMIT 1;";

bool isCompleteContext(const InboundCryptoContext& context) {
    return !context.senderUserNumber.empty() && !context.senderIdentityPublicKey.empty() &&
           !context.senderSignedPrekeyPublic.empty() && !context.senderSignedPrekeySignature.empty() &&
           context.senderCryptoVersion != 0;
}

// The admission rules; the canonical receivedAt when the envelope may be stored.
std::optional<std::string> admissibleReceivedAt(const InboundEnvelopeRecord& envelope) {
    if (envelope.envelopeId.empty() || envelope.conversationId.empty() || envelope.senderUserId.empty() ||
        envelope.senderDeviceId.empty() || envelope.recipientUserId.empty() || envelope.recipientDeviceId.empty() ||
        envelope.ciphertext.empty() || envelope.ciphertextFormat.empty() ||
        envelope.state != InboundEnvelopeState::received || envelope.deliveryAckPending ||
        envelope.generation < 0) {
        return std::nullopt;
    }
    // A present key is a key: stored empty it would read back as absent.
    if (envelope.sessionKey.has_value() && envelope.sessionKey->empty()) {
        return std::nullopt;
    }
    if (envelope.resumeCursor.has_value() && !isResumeCursorText(*envelope.resumeCursor)) {
        return std::nullopt;
    }
    switch (envelope.route) {
        case InboundEnvelopeRoute::live:
            if (envelope.cryptoContext.has_value() || envelope.ownerUserNumber.has_value()) {
                return std::nullopt;
            }
            break;
        case InboundEnvelopeRoute::establish:
            if (!envelope.cryptoContext.has_value() || !isCompleteContext(*envelope.cryptoContext) ||
                !envelope.ownerUserNumber.has_value() || !parseDecimalInt64(*envelope.ownerUserNumber)) {
                return std::nullopt;
            }
            break;
        default:
            return std::nullopt;
    }
    return parseUtcTimestamp(envelope.receivedAt);
}

bool sameContext(const std::optional<InboundCryptoContext>& a, const std::optional<InboundCryptoContext>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a.has_value() ||
           (a->senderUserNumber == b->senderUserNumber && a->senderIdentityPublicKey == b->senderIdentityPublicKey &&
            a->senderSignedPrekeyPublic == b->senderSignedPrekeyPublic &&
            a->senderSignedPrekeySignature == b->senderSignedPrekeySignature &&
            a->senderCryptoVersion == b->senderCryptoVersion);
}

// Two times are the same when their canonical forms are; two that both fail to parse count as
// the same, one that parses and one that does not as different.
bool sameTime(std::string_view a, std::string_view b) {
    return parseUtcTimestamp(a) == parseUtcTimestamp(b);
}

// The content an admission compares: state, error code, generation, acknowledgement and cursor
// belong to the envelope's later life or the stream position, not to what was received.
bool sameReceivedContent(const InboundEnvelopeRecord& a, const InboundEnvelopeRecord& b) {
    return a.envelopeId == b.envelopeId && a.conversationId == b.conversationId &&
           a.senderUserId == b.senderUserId && a.senderDeviceId == b.senderDeviceId &&
           a.recipientUserId == b.recipientUserId && a.recipientDeviceId == b.recipientDeviceId &&
           a.ciphertext == b.ciphertext && a.ciphertextFormat == b.ciphertextFormat &&
           sameTime(a.receivedAt, b.receivedAt) && a.sessionKey == b.sessionKey && a.messageId == b.messageId &&
           a.route == b.route && sameContext(a.cryptoContext, b.cryptoContext) &&
           a.ownerUserNumber == b.ownerUserNumber;
}

bool insertEnvelope(sqlite3* connection, const InboundEnvelopeRecord& envelope, std::string_view receivedAt) {
    sqlite::Statement insert(connection, kInsertEnvelopeSql);
    insert.bindText(1, envelope.envelopeId);
    insert.bindText(2, envelope.conversationId);
    insert.bindText(3, envelope.senderUserId);
    insert.bindText(4, envelope.senderDeviceId);
    insert.bindText(5, envelope.recipientUserId);
    insert.bindText(6, envelope.recipientDeviceId);
    insert.bindBytes(7, envelope.ciphertext);
    insert.bindText(8, envelope.ciphertextFormat);
    insert.bindText(9, receivedAt);
    insert.bindInt32(10, numberOf(InboundEnvelopeState::received));
    if (envelope.sessionKey.has_value()) {
        insert.bindBytes(11, *envelope.sessionKey);
    } else {
        insert.bindNull(11);
    }
    insert.bindOptionalText(12, envelope.messageId);
    insert.bindOptionalText(13, envelope.lastErrorCode);
    insert.bindInt64(14, envelope.generation);
    insert.bindOptionalText(15, envelope.resumeCursor);
    return insert.step() == SQLITE_DONE;
}

bool insertCryptoContext(sqlite3* connection, const InboundEnvelopeRecord& envelope) {
    sqlite::Statement insert(connection, kInsertContextSql);
    insert.bindText(1, envelope.envelopeId);
    insert.bindInt32(2, numberOf(envelope.route));
    if (envelope.cryptoContext.has_value()) {
        const InboundCryptoContext& context = *envelope.cryptoContext;
        insert.bindText(3, context.senderUserNumber);
        insert.bindText(4, context.senderIdentityPublicKey);
        insert.bindText(5, context.senderSignedPrekeyPublic);
        insert.bindText(6, context.senderSignedPrekeySignature);
        insert.bindInt64(7, context.senderCryptoVersion);
    } else {
        for (int index = 3; index <= 7; ++index) {
            insert.bindNull(index);
        }
    }
    insert.bindOptionalText(8, envelope.ownerUserNumber);
    return insert.step() == SQLITE_DONE;
}

InboundEnvelopeLoadResult admissionRecoveryFailure(std::string reason) {
    InboundEnvelopeLoadResult result;
    result.status = RecordLoadStatus::failed;
    result.reason = std::move(reason);
    return result;
}

}  // namespace

InboundAdmission SqliteRuntimeStore::admitInboundEnvelope(const InboundEnvelopeRecord& envelope) {
    const std::optional<std::string> receivedAt = admissibleReceivedAt(envelope);
    if (!receivedAt.has_value()) {
        return InboundAdmission::failed;
    }
    InboundAdmission refusal = InboundAdmission::failed;
    const SelfContainedWrite outcome = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        // Re-enters the lock; no explicit transaction is open, or this write would have been refused.
        const InboundEnvelopeLoadResult stored = loadInboundEnvelope(envelope.envelopeId);
        if (stored.status == RecordLoadStatus::found && stored.envelope.has_value()) {
            refusal = sameReceivedContent(envelope, *stored.envelope) ? InboundAdmission::duplicate
                                                                      : InboundAdmission::conflict;
            return false;
        }
        if (stored.status != RecordLoadStatus::none) {
            return false;
        }
        if (envelope.resumeCursor.has_value()) {
            switch (checkResumeCursorAdvance(connection, envelope.recipientUserId, envelope.recipientDeviceId,
                                             *envelope.resumeCursor)) {
                case ResumeCursorAdvanceCheck::ahead:
                    break;
                case ResumeCursorAdvanceCheck::notAhead:
                    refusal = InboundAdmission::cursorNotNewer;
                    return false;
                case ResumeCursorAdvanceCheck::unreadable:
                    return false;
            }
        }
        if (!insertEnvelope(connection, envelope, *receivedAt) || !insertCryptoContext(connection, envelope)) {
            return false;
        }
        return !envelope.resumeCursor.has_value() ||
               upsertEnvelopeResumeCursor(connection, envelope.recipientUserId, envelope.recipientDeviceId,
                                          *envelope.resumeCursor, envelope.envelopeId, envelope.generation);
    });
    switch (outcome) {
        case SelfContainedWrite::committed:
            return InboundAdmission::admitted;
        case SelfContainedWrite::rolledBack:
            return refusal;
        case SelfContainedWrite::refused:
        case SelfContainedWrite::commitFailed:
            break;
    }
    return InboundAdmission::failed;
}

InboundEnvelopeLoadResult SqliteRuntimeStore::nextPendingInboundRecovery(std::string_view recipientUserId,
                                                                         std::string_view recipientDeviceId,
                                                                         std::string_view afterEnvelopeId) {
    if (recipientUserId.empty() || recipientDeviceId.empty()) {
        return admissionRecoveryFailure("invalid_pending_inbound_scope");
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    if (state.transactionOpen.load()) {
        return admissionRecoveryFailure("pending_inbound_recovery_transaction_open");
    }
    std::string envelopeId;
    {
        sqlite::Statement select(state.connection, kOldestPendingEnvelopeSql);
        select.bindText(1, recipientUserId);
        select.bindText(2, recipientDeviceId);
        select.bindInt32(3, numberOf(InboundEnvelopeState::received));
        select.bindText(4, afterEnvelopeId);
        const int first = select.step();
        if (first == SQLITE_DONE) {
            InboundEnvelopeLoadResult none;
            none.status = RecordLoadStatus::none;
            return none;
        }
        envelopeId = select.columnText(0);
        if (first != SQLITE_ROW || select.columnType(0) != SQLITE_TEXT || envelopeId.empty() ||
            select.step() != SQLITE_DONE) {
            return admissionRecoveryFailure("sqlite_pending_inbound_recovery_read_failed");
        }
    }
    // Still under the same lock level, so the envelope cannot change in between.
    InboundEnvelopeLoadResult loaded = loadInboundEnvelope(envelopeId);
    if (loaded.status == RecordLoadStatus::found && loaded.envelope.has_value()) {
        return loaded;
    }
    return admissionRecoveryFailure(loaded.reason.empty() ? "pending_inbound_recovery_record_missing" : loaded.reason);
}

}  // namespace vesk::runtime
