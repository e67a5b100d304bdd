// The steps of the inbound explicit transaction: the one outcome of a decrypted envelope (its
// message's projection, the download of its attachment, or the plaintext the runtime cannot use)
// and, before it, the one-time prekey the envelope consumed; and the read a mutation makes before
// it is applied.
//
// Contract: the steps run only on the thread that owns the explicit transaction, whose lock it
// holds throughout, and only before the transaction's step is recorded; they take no lock level
// of their own and never roll back: any answer but committed leaves the owner to roll back. An
// outcome moves the envelope from received to processed with its acknowledgement owed and records
// the transaction's step, so a transaction holds at most one outcome.
#include "attachment/attachment_transfer.h"
#include "core/enum_number.h"
#include "crypto/wipe.h"
#include "ports/attachment_limits.h"
#include "ports/runtime_read_model_records.h"
#include "schema/sqlite_statement.h"
#include "store/attachment_transfer_rows.h"
#include "store/projection_revision.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"

#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace vesk::runtime {
namespace {

using Outcome = InboundOutcomeStatus;

// Both the projection id and the id of an inbound attachment transfer are this prefix followed by
// the envelope id, so envelope "e1" gives "inbound-envelope:e1". Changing it would stop new ids
// from matching rows already stored.
constexpr std::string_view kInboundProjectionPrefix = "inbound-envelope:";
// SQLite integers are signed 64-bit. A generation up to this bound survives the cast to
// std::int64_t unchanged when it is bound in recordInboundAttachmentDescriptor.
constexpr std::uint64_t kMaxOutcomeGeneration = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The message id, creation time and generation are copied from the envelope's own row, so the
// caller cannot give the projection different ones. An envelope of another conversation selects
// nothing, and a uniqueness collision is swallowed by ON CONFLICT. Both therefore show up as zero
// changed rows and not as an SQL error. The envelope's state is not tested here;
// markEnvelopeProcessed does that later.
constexpr char kInsertInboundProjectionSql[] =
    "INSERT INTO runtime_projections(projection_id, message_id, conversation_id, client_message_id, body,"
    " created_at, direction, state, source_outbox_id, source_envelope_id, generation, reply_to_message_id)"
    " SELECT ?2, e.message_id, ?3, ?4, ?5, e.received_at, ?6, ?7, NULL, e.envelope_id, e.generation, ?8"
    " FROM inbound_envelopes AS e WHERE e.envelope_id = ?1 AND e.conversation_id = ?3"
    " ON CONFLICT DO NOTHING;";

// The same message already shown from the history replay, with the same ids, body and reply.
constexpr char kShownFromHistorySql[] =
    "SELECT 1 FROM inbound_envelopes AS e JOIN runtime_projections AS p"
    " ON p.source_history_message_id=e.message_id AND p.message_id=e.message_id"
    " WHERE e.envelope_id=?1 AND e.conversation_id=?2 AND p.conversation_id=?2"
    " AND p.client_message_id=?3 AND p.body=?4 AND p.reply_to_message_id IS ?5"
    " AND p.direction=?6 AND p.state=?7"
    " AND p.source_outbox_id IS NULL AND p.source_envelope_id IS NULL;";

constexpr char kEnvelopeMessageSql[] = "SELECT message_id,generation FROM inbound_envelopes WHERE envelope_id=?1;";

// The old state and the pending flag are tested in the WHERE clause, so the move happens once: an
// envelope already processed, or already owing its acknowledgement, changes no row.
constexpr char kProcessEnvelopeSql[] =
    "UPDATE inbound_envelopes SET state=?2, delivery_ack_pending=1, last_error_code=NULL"
    " WHERE envelope_id=?1 AND state=?3 AND delivery_ack_pending=0;";

// The envelope must still be received: keeping its plaintext is the outcome of its decryption.
constexpr char kKeepUnsupportedSql[] =
    "INSERT INTO runtime_unsupported_message_contents(envelope_id, plaintext, error_code)"
    " SELECT envelope_id, ?2, ?3 FROM inbound_envelopes WHERE envelope_id=?1 AND state=?4"
    " ON CONFLICT(envelope_id) DO UPDATE SET plaintext=excluded.plaintext, error_code=excluded.error_code"
    " WHERE runtime_unsupported_message_contents.plaintext=excluded.plaintext"
    " AND runtime_unsupported_message_contents.error_code=excluded.error_code;";

// Either id being in use is enough. Two rows can answer, one for each id, so the caller looks only
// at whether there is a first one.
constexpr char kTransferTakenSql[] =
    "SELECT transfer_id FROM runtime_attachment_transfers WHERE transfer_id=?1 OR attachment_id=?2;";

// The sender's ids come from the envelope and not from the caller. Conversation, generation, state
// and pending flag must all match, otherwise the SELECT is empty and no row is inserted.
constexpr char kInsertDescriptorSql[] =
    "INSERT INTO runtime_inbound_attachment_descriptors(transfer_id, envelope_id, conversation_id,"
    " client_message_id, sender_user_id, sender_device_id, application_metadata)"
    " SELECT ?2, e.envelope_id, e.conversation_id, ?3, e.sender_user_id, e.sender_device_id, ?4"
    " FROM inbound_envelopes AS e WHERE e.envelope_id=?1 AND e.conversation_id=?5 AND e.generation=?6"
    " AND e.state=?7 AND e.delivery_ack_pending=0;";

// The three IS NULL tests let a correlation be filled in once. A row already tied to an outbox
// entry or to a message stays as it is and counts as no change.
constexpr char kCorrelateDescriptorSql[] =
    "UPDATE runtime_attachment_message_correlations SET client_message_id=?2,"
    " message_id=(SELECT message_id FROM inbound_envelopes WHERE envelope_id=?3)"
    " WHERE transfer_id=?1 AND outbox_id IS NULL AND client_message_id IS NULL AND message_id IS NULL;";

// Tests the generation in place of the pending flag that kProcessEnvelopeSql tests; the descriptor
// insert earlier in the same transaction has already required that flag to be 0.
constexpr char kProcessDescriptorEnvelopeSql[] =
    "UPDATE inbound_envelopes SET state=?2, delivery_ack_pending=1, last_error_code=NULL"
    " WHERE envelope_id=?1 AND generation=?3 AND state=?4;";

// Only a received establishing envelope whose session is the one the transaction advances may
// consume a prekey; a second consumption keeps the first prekey.
constexpr char kInsertConsumptionSql[] =
    "INSERT INTO local_one_time_prekey_consumptions(envelope_id, prekey_id)"
    " SELECT e.envelope_id, ?2 FROM inbound_envelopes AS e"
    " JOIN runtime_inbound_crypto_context AS c ON c.envelope_id=e.envelope_id"
    " WHERE e.envelope_id=?1 AND e.state=?3 AND c.route=?4 AND e.session_key=?5"
    " ON CONFLICT(envelope_id) DO NOTHING;";

// Read back after the insert, because DO NOTHING does not tell whether the stored prekey is the
// one just offered.
constexpr char kConsumedPrekeySql[] =
    "SELECT prekey_id FROM local_one_time_prekey_consumptions WHERE envelope_id=?1;";

// EXISTS answers with one row holding 0 or 1, so a missing projection is a value to read and not
// an empty result.
constexpr char kProjectionExistsSql[] =
    "SELECT EXISTS(SELECT 1 FROM runtime_projections WHERE message_id=?1 AND direction=?2 AND state=?3);";

// Only a view of the caller's text, nothing is copied: the text must outlive the use of the span.
std::span<const std::uint8_t> storedTextBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Exactly one row answers `statement`.
bool exactlyOneOutcomeRow(sqlite::Statement& statement) {
    // The second step runs only when the first gave a row. No row, a second row and a failed
    // statement all come out as false.
    return statement.step() == SQLITE_ROW && statement.step() == SQLITE_DONE;
}

// Moves the envelope from received to processed. nullopt: the statement failed.
std::optional<bool> markEnvelopeProcessed(sqlite3* connection, std::string_view envelopeId) {
    sqlite::Statement update(connection, kProcessEnvelopeSql);
    update.bindText(1, envelopeId);
    update.bindInt32(2, numberOf(InboundEnvelopeState::processed));
    update.bindInt32(3, numberOf(InboundEnvelopeState::received));
    if (update.step() != SQLITE_DONE) {
        return std::nullopt;
    }
    // The count is asked of the connection and not of the statement, so no other write may come
    // between the update and this line.
    return sqlite::changedExactlyOneRow(connection);
}

// The envelope's message id (absent when it has none) and generation, read for the
// reconciliation. False when not exactly one row of that shape answers.
bool readEnvelopeMessage(sqlite3* connection, std::string_view envelopeId, std::optional<std::string>& messageId,
                         std::int64_t& generation) {
    sqlite::Statement select(connection, kEnvelopeMessageSql);
    select.bindText(1, envelopeId);
    if (select.step() != SQLITE_ROW) {
        return false;
    }
    // A negative generation, or one not stored as an integer, is refused here and not converted.
    const std::optional<std::int64_t> stored =
        select.integerColumnIn(1, 0, std::numeric_limits<std::int64_t>::max());
    // The type is looked at before the text is read, because SQLite would otherwise turn a number
    // or a blob into text without complaint. NULL is allowed: an envelope may have no message id.
    const int messageType = select.columnType(0);
    if (!stored.has_value() || (messageType != SQLITE_TEXT && messageType != SQLITE_NULL)) {
        return false;
    }
    messageId = select.columnOptionalText(0);
    generation = *stored;
    // Both values were copied out before this step, which ends the row. They are already set when
    // a second row makes the answer false, so callers use them only after true.
    return select.step() == SQLITE_DONE;
}

// Compares the transfer id with prefix plus envelope id without building that string. The length
// test is what makes prefix and suffix meet: for envelope "e1" the id must have 17 + 2 = 19
// characters, so "inbound-envelope:xe1" fails although it starts and ends correctly. The transfer
// must also be inbound, still awaiting its download, and carry metadata within the limit.
bool isInboundDescriptorTransfer(std::string_view envelopeId, const AttachmentTransfer& transfer,
                                 std::span<const std::uint8_t> metadata) {
    return transfer.transferId.size() == kInboundProjectionPrefix.size() + envelopeId.size() &&
           transfer.transferId.starts_with(kInboundProjectionPrefix) &&
           transfer.transferId.ends_with(envelopeId) && transfer.direction == kAttachmentInbound &&
           transfer.state == numberOf(AttachmentTransferState::AwaitingDownload) &&
           transfer.generation <= kMaxOutcomeGeneration && transfer.isValid() &&
           metadata.size() <= kAttachmentMetadataMaxBytes;
}

}  // namespace

// Turns the borrowed body into an owned one, because commitInboundProjection takes a
// MessageContent, and hands back that method's answer unchanged.
InboundOutcomeStatus SqliteRuntimeStore::commitInboundProjectionView(std::string_view envelopeId,
                                                                     const DirectMessageIds& ids,
                                                                     const MessageContentView& content) {
    if (!state_->stepAllowed()) {
        return Outcome::failed;  // before any copy: nothing may be written anyway
    }
    MessageContent owned;
    owned.body.assign(reinterpret_cast<const char*>(content.body.data()), content.body.size());
    // The guard keeps the pointer and size it is given here, so the body must not be resized or
    // reassigned afterwards. It is declared after `owned` and thus destroyed first, while the
    // buffer it wipes still exists.
    const crypto::WipeGuard wipeBody(nullptr, owned.body.data(), owned.body.size());  // a plaintext copy
    return commitInboundProjection(envelopeId, ids, owned);
}

// Inserts the projection, or accepts the identical one from the history replay, then reconciles
// the message and last of all moves the envelope on. An envelope that is no longer received is
// noticed only at that last move, when a projection may already be written; the owner's rollback
// has to remove it.
InboundOutcomeStatus SqliteRuntimeStore::commitInboundProjection(std::string_view envelopeId,
                                                                 const DirectMessageIds& ids,
                                                                 const MessageContent& content) {
    StoreState& state = *state_;
    if (!state.stepAllowed()) {
        return Outcome::failed;
    }
    // Tested before any write. An absent reply is fine, but a present and empty reply id is
    // refused and not taken as absent.
    if (envelopeId.empty() || ids.conversationId.empty() || ids.clientMessageId.empty() || content.body.empty() ||
        (content.replyToMessageId.has_value() && content.replyToMessageId->empty())) {
        return Outcome::rejected;
    }
    sqlite3* connection = state.connection;
    const std::string projectionId = std::string(kInboundProjectionPrefix) + std::string(envelopeId);
    {
        sqlite::Statement insert(connection, kInsertInboundProjectionSql);
        insert.bindText(1, envelopeId);
        insert.bindText(2, projectionId);
        insert.bindText(3, ids.conversationId);
        insert.bindText(4, ids.clientMessageId);
        insert.bindBytes(5, storedTextBytes(content.body));
        insert.bindInt32(6, numberOf(ProjectionDirection::incoming));
        insert.bindInt32(7, numberOf(ProjectionState::shown));
        insert.bindOptionalText(8, content.replyToMessageId);
        // Collisions with existing rows end in SQLITE_DONE because of ON CONFLICT DO NOTHING, so
        // any other result is a real database failure.
        if (insert.step() != SQLITE_DONE) {
            return Outcome::failed;
        }
    }
    if (!sqlite::changedExactlyOneRow(connection)) {
        // Nothing inserted: the envelope is in another conversation, or a projection already
        // holds the id, the message id or the client message id. Only the same message shown
        // from the history replay goes on.
        sqlite::Statement shown(connection, kShownFromHistorySql);
        shown.bindText(1, envelopeId);
        shown.bindText(2, ids.conversationId);
        shown.bindText(3, ids.clientMessageId);
        // Bound as bytes exactly as in the insert above. SQLite never finds a BLOB equal to a
        // TEXT, so binding the body as text here would miss the stored row.
        shown.bindBytes(4, storedTextBytes(content.body));
        // The SQL compares the reply with IS, so an absent reply, bound as NULL, matches a stored
        // NULL; with = it would match nothing.
        shown.bindOptionalText(5, content.replyToMessageId);
        shown.bindInt32(6, numberOf(ProjectionDirection::incoming));
        shown.bindInt32(7, numberOf(ProjectionState::shown));
        if (!exactlyOneOutcomeRow(shown)) {
            return Outcome::conflict;
        }
    }
    std::optional<std::string> messageId;
    std::int64_t generation = 0;
    if (!readEnvelopeMessage(connection, envelopeId, messageId, generation)) {
        return Outcome::failed;
    }
    // An envelope with a NULL or empty message id has nothing to reconcile and goes straight on to
    // being processed.
    if (messageId.has_value() && !messageId->empty() &&
        !reconcileMessageProjection(connection, ids.conversationId, *messageId, generation)) {
        return Outcome::failed;
    }
    const std::optional<bool> processed = markEnvelopeProcessed(connection, envelopeId);
    // A failed statement and an update that changed no row are kept apart: the first answers
    // failed, the second rejected.
    if (!processed.has_value()) {
        return Outcome::failed;
    }
    if (!*processed) {
        return Outcome::rejected;  // no longer received
    }
    // Recorded only once every write has succeeded, so an early return leaves the transaction
    // without a recorded step.
    state.recordStep(TransactionStep::inbound);
    return Outcome::committed;
}

// Keeps the plaintext first and marks the envelope second. The order matters: the keeping
// statement selects only a received envelope, so marking first would leave it nothing to select.
// Every refusal, empty input included, answers failed; rejected and conflict are not used here.
InboundOutcomeStatus SqliteRuntimeStore::recordUnsupportedMessageContent(std::string_view envelopeId,
                                                                         std::span<const std::uint8_t> plaintext,
                                                                         std::string_view errorCode) {
    StoreState& state = *state_;
    if (!state.stepAllowed() || envelopeId.empty() || plaintext.empty() || errorCode.empty()) {
        return Outcome::failed;
    }
    sqlite3* connection = state.connection;
    {
        sqlite::Statement keep(connection, kKeepUnsupportedSql);
        keep.bindText(1, envelopeId);
        keep.bindBytes(2, plaintext);
        keep.bindText(3, errorCode);
        keep.bindInt32(4, numberOf(InboundEnvelopeState::received));
        // A new row, or the identical row already kept; anything else changes no row.
        if (keep.step() != SQLITE_DONE || !sqlite::changedExactlyOneRow(connection)) {
            return Outcome::failed;
        }
    }
    const std::optional<bool> processed = markEnvelopeProcessed(connection, envelopeId);
    // Treats a failed update and an envelope that was not moved alike.
    if (!processed.value_or(false)) {
        return Outcome::failed;
    }
    state.recordStep(TransactionStep::inbound);
    return Outcome::committed;
}

// Four writes in a fixed order: the transfer row, the descriptor, the correlation with the
// message, and the envelope's move to processed. A rejection after the first write leaves rows
// behind in the open transaction, so the owner must roll back on rejected just as on failed.
InboundOutcomeStatus SqliteRuntimeStore::recordInboundAttachmentDescriptor(std::string_view envelopeId,
                                                                           const DirectMessageIds& ids,
                                                                           const AttachmentTransfer& transfer,
                                                                           std::span<const std::uint8_t> metadata) {
    StoreState& state = *state_;
    if (!state.stepAllowed()) {
        return Outcome::failed;
    }
    if (envelopeId.empty() || ids.conversationId.empty() || ids.clientMessageId.empty() ||
        !isInboundDescriptorTransfer(envelopeId, transfer, metadata)) {
        return Outcome::rejected;
    }
    // Tested on its own because the id is dereferenced below when it is bound; its absence answers
    // failed, whereas a wrong shape above answers rejected.
    if (!transfer.attachmentId.has_value()) {
        return Outcome::failed;
    }
    sqlite3* connection = state.connection;
    {
        sqlite::Statement taken(connection, kTransferTakenSql);
        taken.bindText(1, transfer.transferId);
        taken.bindBytes(2, *transfer.attachmentId);
        const int step = taken.step();
        // Looking first lets an id already in use answer rejected; left to the write below, a
        // collision could not be told from a database failure.
        if (step == SQLITE_ROW) {
            return Outcome::rejected;
        }
        if (step != SQLITE_DONE) {
            return Outcome::failed;
        }
    }
    if (!writeAttachmentTransferRow(connection, transfer, true)) {
        return Outcome::failed;
    }
    {
        sqlite::Statement insert(connection, kInsertDescriptorSql);
        insert.bindText(1, envelopeId);
        insert.bindText(2, transfer.transferId);
        insert.bindText(3, ids.clientMessageId);
        insert.bindBytes(4, metadata);  // an empty metadata as a zero-length blob
        insert.bindText(5, ids.conversationId);
        insert.bindInt64(6, static_cast<std::int64_t>(transfer.generation));
        insert.bindInt32(7, numberOf(InboundEnvelopeState::received));
        if (insert.step() != SQLITE_DONE) {
            return Outcome::failed;
        }
        // No row means the envelope is missing, belongs to another conversation or generation, is
        // no longer received, or already owes its acknowledgement.
        if (!sqlite::changedExactlyOneRow(connection)) {
            return Outcome::rejected;
        }
    }
    {
        sqlite::Statement correlate(connection, kCorrelateDescriptorSql);
        correlate.bindText(1, transfer.transferId);
        correlate.bindText(2, ids.clientMessageId);
        correlate.bindText(3, envelopeId);
        if (correlate.step() != SQLITE_DONE) {
            return Outcome::failed;
        }
        // No row means the transfer has no correlation, or has one that already names an outbox
        // entry or a message.
        if (!sqlite::changedExactlyOneRow(connection)) {
            return Outcome::rejected;
        }
    }
    sqlite::Statement process(connection, kProcessDescriptorEnvelopeSql);
    process.bindText(1, envelopeId);
    process.bindInt32(2, numberOf(InboundEnvelopeState::processed));
    process.bindInt64(3, static_cast<std::int64_t>(transfer.generation));
    process.bindInt32(4, numberOf(InboundEnvelopeState::received));
    // The descriptor insert has just found this envelope received and of this generation, so a
    // miss here is unexpected and answers failed, not rejected.
    if (process.step() != SQLITE_DONE || !sqlite::changedExactlyOneRow(connection)) {
        return Outcome::failed;
    }
    state.recordStep(TransactionStep::inbound);
    return Outcome::committed;
}

// True means that the envelope's stored prekey is this one, whether stored now or by an earlier
// call, so repeating the call is harmless. It records no transaction step, which leaves room for
// the envelope's outcome in the same transaction. Prekey id 0 is refused.
bool SqliteRuntimeStore::recordOneTimePrekeyConsumption(std::string_view envelopeId, std::uint32_t prekeyId) {
    StoreState& state = *state_;
    if (!state.stepAllowed() || envelopeId.empty() || prekeyId == 0) {
        return false;
    }
    sqlite3* connection = state.connection;
    {
        sqlite::Statement insert(connection, kInsertConsumptionSql);
        insert.bindText(1, envelopeId);
        insert.bindInt64(2, prekeyId);
        insert.bindInt32(3, numberOf(InboundEnvelopeState::received));
        insert.bindInt32(4, numberOf(InboundEnvelopeRoute::establish));
        insert.bindBytes(5, storedTextBytes(state.transactionLabel));  // session keys are stored as BLOBs
        // An insert that added nothing also ends here without error. Whether the envelope was
        // unfit or already had a prekey is settled by the read that follows.
        if (insert.step() != SQLITE_DONE) {
            return false;
        }
    }
    sqlite::Statement select(connection, kConsumedPrekeySql);
    select.bindText(1, envelopeId);
    if (select.step() != SQLITE_ROW) {
        return false;
    }
    // With low and high both set to the prekey id, the range test is an equality test. If the
    // envelope already holds 7 and 9 is offered, the insert does nothing, 7 lies outside 9 to 9,
    // and the answer is false.
    const std::optional<std::int64_t> stored = select.integerColumnIn(0, prekeyId, prekeyId);
    return stored.has_value() && select.step() == SQLITE_DONE;
}

bool SqliteRuntimeStore::messageProjectionExists(std::string_view messageId) {
    if (messageId.empty()) {
        return false;
    }
    StoreState& state = *state_;
    // Unlike the steps above, which rely on the lock held by the transaction's owner, this read
    // takes the store lock itself.
    std::lock_guard lock(state.storeLock);
    sqlite::Statement select(state.connection, kProjectionExistsSql);
    select.bindText(1, messageId);
    select.bindInt32(2, numberOf(ProjectionDirection::outgoing));
    select.bindInt32(3, numberOf(ProjectionState::failed));
    // A failed read gives false, the same answer as no matching row, so callers cannot tell the
    // two apart.
    return select.step() == SQLITE_ROW && select.columnIsInteger(0) && select.columnInt(0) == 1;
}

}  // namespace vesk::runtime
