// loadInboundEnvelope: one received envelope with its crypto context, returned only in a shape
// the pipelines can act on. Any stored row outside that shape is corrupt and is never returned,
// not even in part.
#include "core/enum_number.h"
#include "core/text_values.h"
#include "schema/sqlite_statement.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vesk::runtime {

namespace {

// The largest state number a stored row may hold; the usable shape narrows it further.
constexpr std::int64_t kStateMax = numberOf(InboundEnvelopeState::failed);

// Column positions of the load query.
enum EnvelopeColumn : int {
    // These numbers follow the select list of kLoadSql, so a column added or moved there must be
    // renumbered here. Positions 0 to 15 come from inbound_envelopes, 16 to 22 from
    // runtime_inbound_crypto_context.
    kEnvelopeId = 0,
    kEnvelopeConversationId = 1,
    kEnvelopeSenderUserId = 2,
    kEnvelopeSenderDeviceId = 3,
    kEnvelopeRecipientUserId = 4,
    kEnvelopeRecipientDeviceId = 5,
    kEnvelopeCiphertext = 6,
    kEnvelopeCiphertextFormat = 7,
    kEnvelopeReceivedAt = 8,
    kEnvelopeState = 9,
    kEnvelopeSessionKey = 10,
    kEnvelopeMessageId = 11,
    kEnvelopeLastErrorCode = 12,
    kEnvelopeGeneration = 13,
    kEnvelopeDeliveryAckPending = 14,
    kEnvelopeResumeCursor = 15,
    kEnvelopeRoute = 16,
    kEnvelopeSenderUserNumber = 17,
    kEnvelopeSenderIdentityPublicKey = 18,
    kEnvelopeSenderSignedPrekeyPublic = 19,
    kEnvelopeSenderSignedPrekeySignature = 20,
    kEnvelopeSenderCryptoVersion = 21,
    kEnvelopeOwnerUserNumber = 22,
};

// The inner join needs a row in both tables: an envelope without its context row gives no result
// and is reported as none, not as corrupt. Admission therefore writes a context row for live
// envelopes too, with the sender columns NULL.
constexpr char kLoadSql[] =
    "SELECT e.envelope_id, e.conversation_id, e.sender_user_id, e.sender_device_id, e.recipient_user_id,"
    " e.recipient_device_id, e.ciphertext, e.ciphertext_format, e.received_at, e.state, e.session_key,"
    " e.message_id, e.last_error_code, e.generation, e.delivery_ack_pending, e.resume_cursor, c.route,"
    " c.sender_user_number, c.sender_identity_public_key, c.sender_signed_prekey_public,"
    " c.sender_signed_prekey_signature, c.sender_crypto_version, c.owner_user_number"
    " FROM inbound_envelopes AS e JOIN runtime_inbound_crypto_context AS c ON c.envelope_id = e.envelope_id"
    " WHERE e.envelope_id=?1;";

InboundEnvelopeLoadResult envelopeLoadFailure(std::string reason) {
    InboundEnvelopeLoadResult result;
    result.status = RecordLoadStatus::failed;
    result.reason = std::move(reason);
    return result;
}

// Keeps absent key material apart from damaged material: none can be legitimate, depending on
// route and state, while corrupt ends the load.
enum class ContextRead { none, present, corrupt };

// The sender's key material: all four texts and the version NULL (none), or all present, the
// texts non-empty and the version 1..4294967295.
ContextRead readCryptoContext(const sqlite::Statement& row, InboundCryptoContext& context) {
    constexpr int kTexts[] = {kEnvelopeSenderUserNumber, kEnvelopeSenderIdentityPublicKey,
                              kEnvelopeSenderSignedPrekeyPublic, kEnvelopeSenderSignedPrekeySignature};
    bool allNull = row.columnIsNull(kEnvelopeSenderCryptoVersion);
    // One column that is not NULL is enough to clear allNull, and the strict checks below then
    // demand all five. With four texts present and a NULL version, the texts pass and the integer
    // test answers corrupt.
    for (int column : kTexts) {
        allNull = allNull && row.columnIsNull(column);
    }
    if (allNull) {
        return ContextRead::none;
    }
    for (int column : kTexts) {
        if (row.columnIsNull(column) || row.columnText(column).empty()) {
            return ContextRead::corrupt;
        }
    }
    if (!row.columnIsInteger(kEnvelopeSenderCryptoVersion)) {
        return ContextRead::corrupt;
    }
    const std::int64_t version = row.columnInt(kEnvelopeSenderCryptoVersion);
    // The bounds are tested before narrowing to 32 bits, where 4294967296 would become 0.
    if (version < 1 || version > std::numeric_limits<std::uint32_t>::max()) {
        return ContextRead::corrupt;
    }
    // The output is filled only after each check has passed, so a corrupt answer leaves the
    // caller's context untouched.
    context.senderUserNumber = row.columnText(kEnvelopeSenderUserNumber);
    context.senderIdentityPublicKey = row.columnText(kEnvelopeSenderIdentityPublicKey);
    context.senderSignedPrekeyPublic = row.columnText(kEnvelopeSenderSignedPrekeyPublic);
    context.senderSignedPrekeySignature = row.columnText(kEnvelopeSenderSignedPrekeySignature);
    context.senderCryptoVersion = static_cast<std::uint32_t>(version);
    return ContextRead::present;
}

// The shape the pipelines can act on.
bool envelopeHasUsableShape(const InboundEnvelopeRecord& envelope) {
    // receivedAt only has to be non-empty here; its format is checked at admission, not on load.
    if (envelope.envelopeId.empty() || envelope.conversationId.empty() || envelope.senderUserId.empty() ||
        envelope.senderDeviceId.empty() || envelope.recipientUserId.empty() || envelope.recipientDeviceId.empty() ||
        envelope.ciphertext.empty() || envelope.ciphertextFormat.empty() || envelope.receivedAt.empty()) {
        return false;
    }
    const InboundEnvelopeState state = envelope.state;
    // The caller's range test lets through any number from 0 to kStateMax, whereas only these four
    // states are accepted here.
    if (state != InboundEnvelopeState::received && state != InboundEnvelopeState::processed &&
        state != InboundEnvelopeState::closed && state != InboundEnvelopeState::failed) {
        return false;
    }
    // An acknowledgement is owed only by a processed envelope, the same state
    // clearDeliveryAckPending requires before it clears the flag.
    if (envelope.deliveryAckPending && state != InboundEnvelopeState::processed) {
        return false;
    }
    // A live envelope must carry neither key material nor an owner number, which is also the
    // admission rule for that route. Either one means the two table rows do not belong together.
    if (envelope.route == InboundEnvelopeRoute::live &&
        (envelope.cryptoContext.has_value() || envelope.ownerUserNumber.has_value())) {
        return false;
    }
    // A received establishing envelope still needs the key material and its owner to be opened.
    if (state == InboundEnvelopeState::received && envelope.route == InboundEnvelopeRoute::establish &&
        (!envelope.cryptoContext.has_value() || !envelope.ownerUserNumber.has_value() ||
         !parseDecimalInt64(*envelope.ownerUserNumber))) {
        return false;
    }
    // An establishing envelope that is processed, closed or failed gets here even without key
    // material or owner, since it no longer has to be opened.
    return true;
}

}  // namespace

// The checks go from raw columns to the whole record: integer types, number ranges, crypto
// context, then the rules that link fields. Only a missing row answers none; a refused call, a
// read error and a corrupt row all answer failed with a reason, and no partly filled envelope is
// returned.
InboundEnvelopeLoadResult SqliteRuntimeStore::loadInboundEnvelope(std::string_view envelopeId) {
    if (envelopeId.empty()) {
        return envelopeLoadFailure("invalid_envelope_id");
    }
    StoreState& state = *state_;
    // Re-entrant: the envelope state changes reload an envelope while they hold the lock.
    std::lock_guard lock(state.storeLock);
    // The flag stands for an explicit transaction. A self-contained write does not trip it, which
    // is why admitInboundEnvelope can call this method from inside its own write.
    if (state.transactionOpen.load()) {
        return envelopeLoadFailure("inbound_state_transaction_open");
    }
    sqlite::Statement row(state.connection, kLoadSql);
    if (!row.bindText(1, envelopeId)) {
        return envelopeLoadFailure("sqlite_inbound_load_failed");
    }
    const int first = row.step();
    if (first == SQLITE_DONE) {
        InboundEnvelopeLoadResult none;
        none.status = RecordLoadStatus::none;
        return none;
    }
    if (first != SQLITE_ROW) {
        return envelopeLoadFailure("sqlite_inbound_load_failed");
    }

    // The types are tested before the values are read, so a NULL or a text in one of these columns
    // is refused rather than converted to a number.
    if (!row.columnIsInteger(kEnvelopeState) || !row.columnIsInteger(kEnvelopeGeneration) || !row.columnIsInteger(kEnvelopeDeliveryAckPending) ||
        !row.columnIsInteger(kEnvelopeRoute)) {
        return envelopeLoadFailure("corrupt_inbound_record");
    }
    const std::int64_t envelopeState = row.columnInt(kEnvelopeState);
    const std::int64_t generation = row.columnInt(kEnvelopeGeneration);
    const std::int64_t ackPending = row.columnInt(kEnvelopeDeliveryAckPending);
    const std::int64_t route = row.columnInt(kEnvelopeRoute);
    // These ranges must hold before the casts to the enums below, because a cast accepts a number
    // that names no enumerator. The acknowledgement flag must be exactly 0 or 1, so a stored 2 is
    // corrupt and not taken as true.
    if (envelopeState < 0 || envelopeState > kStateMax || generation < 0 || (ackPending != 0 && ackPending != 1) ||
        (route != numberOf(InboundEnvelopeRoute::live) && route != numberOf(InboundEnvelopeRoute::establish))) {
        return envelopeLoadFailure("corrupt_inbound_record");
    }

    InboundEnvelopeRecord envelope;
    InboundCryptoContext context;
    // With none, cryptoContext stays unset and the shape check decides whether the route and state
    // allow that.
    switch (readCryptoContext(row, context)) {
        case ContextRead::none:
            break;
        case ContextRead::present:
            envelope.cryptoContext = std::move(context);
            break;
        case ContextRead::corrupt:
            return envelopeLoadFailure("corrupt_inbound_crypto_context");
    }

    envelope.envelopeId = row.columnText(kEnvelopeId);
    envelope.conversationId = row.columnText(kEnvelopeConversationId);
    envelope.senderUserId = row.columnText(kEnvelopeSenderUserId);
    envelope.senderDeviceId = row.columnText(kEnvelopeSenderDeviceId);
    envelope.recipientUserId = row.columnText(kEnvelopeRecipientUserId);
    envelope.recipientDeviceId = row.columnText(kEnvelopeRecipientDeviceId);
    envelope.ciphertext = row.columnBytes(kEnvelopeCiphertext);
    envelope.ciphertextFormat = row.columnText(kEnvelopeCiphertextFormat);
    envelope.receivedAt = row.columnText(kEnvelopeReceivedAt);
    envelope.resumeCursor = row.columnOptionalText(kEnvelopeResumeCursor);
    envelope.state = static_cast<InboundEnvelopeState>(envelopeState);
    // An empty read leaves sessionKey unset, so a key that is present has at least one byte.
    // Admission refuses an empty key for the same reason.
    if (std::vector<std::uint8_t> sessionKey = row.columnBytes(kEnvelopeSessionKey); !sessionKey.empty()) {
        envelope.sessionKey = std::move(sessionKey);
    }
    envelope.messageId = row.columnOptionalText(kEnvelopeMessageId);
    envelope.lastErrorCode = row.columnOptionalText(kEnvelopeLastErrorCode);
    envelope.generation = generation;
    envelope.deliveryAckPending = ackPending == 1;
    envelope.route = static_cast<InboundEnvelopeRoute>(route);
    envelope.ownerUserNumber = row.columnOptionalText(kEnvelopeOwnerUserNumber);

    // This runs once the record is filled, because its rules compare fields with each other, such
    // as route with context and state with the owed acknowledgement.
    if (!envelopeHasUsableShape(envelope)) {
        return envelopeLoadFailure("corrupt_inbound_record");
    }
    // envelope_id is the key of both tables, so the join gives at most one row.
    if (row.step() != SQLITE_DONE) {
        // Any result but the end of the rows, a further row included, drops the record that was
        // just built.
        return envelopeLoadFailure("sqlite_inbound_load_failed");
    }
    InboundEnvelopeLoadResult found;
    found.status = RecordLoadStatus::found;
    found.envelope = std::move(envelope);
    return found;
}

}  // namespace vesk::runtime
