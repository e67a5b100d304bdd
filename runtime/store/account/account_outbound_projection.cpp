/*
 * Keeps the conversation row of an outgoing text message in step with its outbox record. The row
 * is looked up by the id derived from the message id and must show the same message as the record,
 * or the call answers conflict and writes nothing. A matching row moves forward according to the
 * record's acceptance or failure, and a missing one is inserted in the state the record has
 * reached. Repeating a call with the same record is harmless, since a row that has already arrived
 * is left alone. Attachments are handed to another Transaction method, and edits and revokes are
 * only validated.
 */
#include "store/account/account_outbound_projection.h"

#include "account/account_outbound_rules.h"
#include "core/enum_number.h"
#include "core/text_values.h"
#include "store/account/account_sql.h"
#include "store/account/account_transaction.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace vesk::runtime::account_store {
namespace {

constexpr std::string_view kSelectOutboundProjection =
    "SELECT conversation_id,client_message_id,body,reply_to_message_id,direction,state,created_at "
    "FROM runtime_projections WHERE projection_id=?1 AND message_id=?2";
// created_at is left as it was: a failed send has no service time to put in its place.
constexpr std::string_view kMarkProjectionFailed = "UPDATE runtime_projections SET state=2 WHERE projection_id=?1";
constexpr std::string_view kMarkProjectionSent =
    "UPDATE runtime_projections SET state=1,created_at=?2 WHERE projection_id=?1";
// Without an acceptance the database's current time is stored: "%f" gives milliseconds, and the
// three zeros bring it to the six fraction digits of every stored time.
constexpr std::string_view kInsertProjection =
    "INSERT INTO runtime_projections(projection_id,message_id,conversation_id,client_message_id,body,created_at,"
    "direction,state,source_outbox_id,source_envelope_id,generation,source_history_message_id,reply_to_message_id) "
    "VALUES(?1,?2,?3,?4,?5,COALESCE(?6,strftime('%Y-%m-%dT%H:%M:%f000Z','now')),0,?7,?8,NULL,?9,NULL,?10)";

// The order follows the column list of kSelectOutboundProjection; a column added there has to be
// added here at the same place.
enum OutboundColumn : int {
    kOutboundConversationId,
    kOutboundClientMessageId,
    kOutboundBody,
    kOutboundReplyTo,
    kOutboundDirection,
    kOutboundState,
    kOutboundCreatedAt
};

// The stored row shows this record's message: same conversation, client id, body, reply target,
// and outgoing.
bool isSameMessage(const Query& row, const AccountOutboundRecord& record) {
    const AccountOutboundIntent& intent = record.intent;
    if (row.text(kOutboundConversationId, kIdMaxBytes) != intent.chatId ||
        row.text(kOutboundClientMessageId, kIdMaxBytes) != record.clientId) {
        return false;
    }
    if (row.columnType(kOutboundBody) != SQLITE_BLOB) return false;
    const Query::Bytes body = row.bytes(kOutboundBody);
    // The sizes are compared first because std::equal reads as many stored bytes as the intent
    // holds. SQLite returns a null pointer for an empty blob, so null counts as a mismatch only
    // when the size is not 0.
    if (body.size != intent.body.size() || (body.size != 0 && body.data == nullptr) ||
        !std::equal(intent.body.bytes().begin(), intent.body.bytes().end(), body.data)) {
        return false;
    }
    // NULL stands for "no reply". A record without a reply target matches only NULL, and one with
    // a target matches only the same stored id.
    if (row.columnType(kOutboundReplyTo) == SQLITE_NULL) {
        if (!intent.replyToMessageId.empty()) return false;
    } else if (intent.replyToMessageId.empty() || row.text(kOutboundReplyTo, kIdMaxBytes) != intent.replyToMessageId) {
        return false;
    }
    // The full integer range is accepted here so that an unexpected direction makes the row a
    // different message, which the caller reports as conflict, instead of raising a range failure.
    return row.columnType(kOutboundDirection) == SQLITE_INTEGER &&
           row.integer(kOutboundDirection, std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max()) == numberOf(ProjectionDirection::outgoing);
}

}  // namespace

std::string accountProjectionId(std::string_view messageId) {
    std::string id(kAccountProjectionIdPrefix);
    id.append(messageId);
    return id;
}

AccountSecurityStatus Transaction::saveOutboundProjection(const AccountOutboundRecord& record,
                                                          std::int64_t generation) {
    const std::string_view kind = record.intent.kind;
    // Attachments leave before the generation is checked, and the generation is not passed on.
    if (kind == kOutboundKindAttachment) return saveAttachmentOutboundProjection(record);
    if (isOutboundMutationKind(kind)) {
        return isValidOutboundRecord(record) ? AccountSecurityStatus::ok : AccountSecurityStatus::invalid;
    }
    // The generation is stored only by the insert, but it is required for updates of an existing
    // row too.
    if (kind != kOutboundKindText || !isValidOutboundRecord(record) || generation < 1) {
        return AccountSecurityStatus::invalid;
    }

    const std::string projectionId = accountProjectionId(record.messageId);
    // Compared only; an acceptance time that does not parse matches no stored time, and binding
    // it raises "sqlite timeline time".
    const std::string acceptedAt =
        record.acceptance ? parseUtcTimestamp(record.acceptance->createdAt).value_or(std::string()) : std::string();
    // Carries the state out of the block below, so that the select is finished before the same row
    // is updated.
    std::optional<ProjectionState> storedState;
    {
        Query select(connection_, kSelectOutboundProjection);
        select.bindText(1, projectionId);
        select.bindText(2, record.messageId);
        if (select.step()) {
            if (!isSameMessage(select, record)) return AccountSecurityStatus::conflict;
            storedState = static_cast<ProjectionState>(
                select.integer(kOutboundState, numberOf(ProjectionState::unsent), numberOf(ProjectionState::deleted)));
            // Times are compared only for a row already sent, where a different service time means
            // another acceptance. An unsent or failed row may still hold the local time of its
            // insert, which is expected to differ, and a deleted row is not compared.
            if (record.acceptance && *storedState == ProjectionState::shown &&
                select.text(kOutboundCreatedAt, kCreatedAtMaxBytes) != acceptedAt) {
                return AccountSecurityStatus::conflict;
            }
        }
    }

    if (storedState) {
        if (!record.acceptance) {
            // A failure changes only an unsent row. One that is already sent, failed or deleted
            // stays as it is, and the call still answers ok.
            if (record.state == AccountOutboxState::failed && *storedState == ProjectionState::unsent) {
                Query update(connection_, kMarkProjectionFailed);
                update.bindText(1, projectionId);
                update.run();
            }
            return AccountSecurityStatus::ok;
        }
        // A failed row is included because the outbox allows a failed record to become accepted
        // later. The local time is then replaced by the service's, which can change where the
        // message sorts by time.
        if (*storedState == ProjectionState::unsent || *storedState == ProjectionState::failed) {
            Query update(connection_, kMarkProjectionSent);
            update.bindText(1, projectionId);
            update.bindTimelineTime(2, record.acceptance->createdAt);
            update.run();
        }
        return AccountSecurityStatus::ok;
    }

    Query insert(connection_, kInsertProjection);
    insert.bindText(1, projectionId);
    insert.bindText(2, record.messageId);
    insert.bindText(3, record.intent.chatId);
    insert.bindText(4, record.clientId);
    insert.bindBlob(5, record.intent.body.bytes());
    if (record.acceptance) {
        insert.bindTimelineTime(6, record.acceptance->createdAt);
        insert.bindInt(7, numberOf(ProjectionState::shown));
    } else {
        // NULL makes COALESCE in the insert use the database clock: a time ending in 05.678 is
        // stored as 05.678000Z.
        insert.bindNull(6);
        insert.bindInt(7, numberOf(record.state == AccountOutboxState::failed ? ProjectionState::failed
                                                                              : ProjectionState::unsent));
    }
    insert.bindText(8, record.outboxId);
    insert.bindInt(9, generation);
    if (record.intent.replyToMessageId.empty()) {
        insert.bindNull(10);
    } else {
        insert.bindText(10, record.intent.replyToMessageId);
    }
    insert.run();
    return AccountSecurityStatus::ok;
}

}  // namespace vesk::runtime::account_store
