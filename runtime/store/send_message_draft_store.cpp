// A send-message draft: the queued outbox entry, its route, its binding to the conversation's
// allowed send decision (a direct message only) and its visible, unsent message, in one
// transaction. A save that repeats an earlier one exactly writes nothing and answers so; any
// other save of a taken id, outbox or projection, is refused, never reported as saved.
#include "core/enum_number.h"
#include "message/message_content.h"
#include "ports/runtime_read_model_records.h"
#include "schema/sqlite_statement.h"
#include "store/decided_write.h"
#include "store/outbox_rows.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"
#include "store/stored_send_draft_match.h"

namespace vesk::runtime {
namespace {

using DraftStatus = SendMessageDraftStatus;

// The replied-to message exists, by exactly one row: its projection in the conversation and
// generation, not removed and without a tombstone; or its attachment of that generation without a
// tombstone, either a completed download with a descriptor in the conversation and a stored file,
// or an upload whose descriptor goes to the conversation.
constexpr char kReplyTargetSql[] =
    "SELECT 1 FROM runtime_projections AS p WHERE p.message_id=?1 AND p.conversation_id=?2 AND p.generation=?3"
    " AND p.state<>?4 AND NOT EXISTS(SELECT 1 FROM runtime_message_tombstones AS m"
    " WHERE m.message_id=?1 AND m.generation=?3)"
    " UNION ALL SELECT 1 FROM runtime_attachment_message_correlations AS c"
    " JOIN runtime_attachment_transfers AS t ON t.transfer_id=c.transfer_id"
    " WHERE c.message_id=?1 AND t.generation=?3"
    " AND NOT EXISTS(SELECT 1 FROM runtime_message_tombstones AS m WHERE m.message_id=?1 AND m.generation=?3)"
    " AND ((t.direction=1 AND t.state=12"
    " AND (EXISTS(SELECT 1 FROM runtime_inbound_attachment_descriptors AS d"
    " WHERE d.transfer_id=t.transfer_id AND d.conversation_id=?2)"
    " OR EXISTS(SELECT 1 FROM account_inbound_attachment_descriptors AS a"
    " WHERE a.transfer_id=t.transfer_id AND a.conversation_id=?2))"
    " AND EXISTS(SELECT 1 FROM runtime_inbound_attachment_artifacts AS f WHERE f.transfer_id=t.transfer_id))"
    " OR (t.direction=0 AND EXISTS(SELECT 1 FROM runtime_attachment_descriptor_routes AS r"
    " WHERE r.transfer_id=t.transfer_id AND r.conversation_id=?2)));";

bool isValidDraft(const OutboxEntry& entry, const MessageProjectionRecord& projection) {
    return isValidNewOutboxEntry(entry) && !projection.body.empty() && !projection.createdAt.empty() &&
           projection.direction == static_cast<std::uint32_t>(numberOf(ProjectionDirection::outgoing)) &&
           projection.state == static_cast<std::uint32_t>(numberOf(ProjectionState::unsent)) &&
           !projection.messageId && projection.clientMessageId == entry.clientMessageId &&
           projection.sourceOutboxId == entry.outboxId && !projection.sourceEnvelopeId &&
           projection.conversationId == entry.conversationId && projection.generation == entry.generation &&
           (!projection.replyToMessageId || !projection.replyToMessageId->empty());
}

// A reply travels in a message container, which bounds its body.
bool replyEncodes(const OutboxEntry& entry, const MessageProjectionRecord& projection) {
    if (!projection.replyToMessageId) {
        return true;
    }
    const MessageContent content{std::string(projection.body.begin(), projection.body.end()),
                                 projection.replyToMessageId};
    return encodeMessageContent(entry.conversationId, entry.clientMessageId, content).status ==
           MessageContentEncodeStatus::encoded;
}

bool replyTargetExists(sqlite3* connection, const MessageProjectionRecord& projection) {
    sqlite::Statement select(connection, kReplyTargetSql);
    select.bindText(1, *projection.replyToMessageId);
    select.bindText(2, projection.conversationId);
    select.bindInt64(3, static_cast<std::int64_t>(projection.generation));
    select.bindInt32(4, numberOf(ProjectionState::deleted));
    return select.step() == SQLITE_ROW && select.step() == SQLITE_DONE;
}

// The draft's decision inside its transaction; only kSaved commits.
DraftStatus saveInTransaction(sqlite3* connection, const OutboxEntry& entry,
                              const MessageProjectionRecord& projection) {
    if (storedSendDraftMatches(connection, entry, projection)) {
        return DraftStatus::kAlreadySaved;
    }
    std::int64_t revision = 0;
    if (entry.ownerUserNumber) {
        const std::optional<std::int64_t> allowed = allowedRelationRevision(connection, entry.conversationId);
        if (!allowed) {
            return DraftStatus::kRefused;
        }
        revision = *allowed;
    }
    const int outboxCode = insertQueuedOutboxRow(connection, entry, entry.generation);
    if (outboxCode != SQLITE_OK) {
        return isKeyConflict(outboxCode) && storedSendDraftMatches(connection, entry, projection)
                   ? DraftStatus::kAlreadySaved
                   : DraftStatus::kRefused;
    }
    const OutboxRouteShape shape = outboxRouteShape(entry);
    if ((shape == OutboxRouteShape::device &&
         !insertOutboundRoute(connection, entry.outboxId, *entry.ownerUserNumber, *entry.recipientUserNumber,
                              *entry.recipientDeviceId)) ||
        (entry.ownerUserNumber && !insertRelationBinding(connection, entry.outboxId, revision)) ||
        (shape == OutboxRouteShape::pendingDirect &&
         !insertPendingDirectRoute(connection, entry.outboxId, *entry.ownerUserNumber, *entry.recipientUserNumber))) {
        return DraftStatus::kRefused;
    }
    if (projection.replyToMessageId && !replyTargetExists(connection, projection)) {
        return DraftStatus::kRefused;
    }
    const int projectionCode =
        insertOutgoingProjection(connection, entry.outboxId, entry.conversationId, entry.clientMessageId,
                                 projection.body, projection.createdAt, entry.generation, projection.replyToMessageId);
    if (projectionCode == SQLITE_OK) {
        return DraftStatus::kSaved;
    }
    // A projection already holds the id: only the same draft, stored before, counts as saved.
    return isKeyConflict(projectionCode) && storedSendDraftMatches(connection, entry, projection)
               ? DraftStatus::kAlreadySaved
               : DraftStatus::kRefused;
}

}  // namespace

SendMessageDraftStatus SqliteRuntimeStore::saveSendMessageDraft(const OutboxEntry& entry,
                                                                const MessageProjectionRecord& projection) {
    if (!isValidDraft(entry, projection) || !replyEncodes(entry, projection)) {
        return DraftStatus::kRefused;
    }
    return runDecidedWrite(*state_, DraftStatus::kSaved, DraftStatus::kRefused,
                           [&](sqlite3* connection) { return saveInTransaction(connection, entry, projection); });
}

}  // namespace vesk::runtime
