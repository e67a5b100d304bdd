/*
 * Checks new outbox entries and writes the rows that queuing an outgoing message needs: the entry,
 * its route, its relation binding and its projection. The functions work on a connection passed in
 * and neither begin nor end a transaction, so a caller that wants several of these rows to appear
 * together must provide one. The entry and projection inserts return an SQLite code, which
 * isKeyConflict can sort into a taken key or another error. The route and binding inserts report
 * only success or failure.
 */
#include "store/outbox_rows.h"

#include "core/enum_number.h"
#include "core/text_values.h"
#include "ports/outbox_entry_store_port.h"
#include "ports/runtime_read_model_records.h"
#include "schema/sqlite_statement.h"

#include <limits>

namespace vesk::runtime {
namespace {

constexpr std::uint64_t kMaxOutboxRowGeneration = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
// Extended result codes hold the primary code in the low byte: 1555 is 6 * 256 + 19 and 2067 is 8
// * 256 + 19, where 19 is SQLITE_CONSTRAINT.
constexpr int kPrimaryKeyConflict = 1555;  // SQLITE_CONSTRAINT_PRIMARYKEY
constexpr int kUniqueConflict = 2067;      // SQLITE_CONSTRAINT_UNIQUE
constexpr std::int32_t kAllowedDecisionCode = 1;

// The ciphertext, retry flag and error code are fixed here to the values isValidNewOutboxEntry
// demands, so the entry's own fields are not bound.
constexpr char kInsertOutboxSql[] =
    "INSERT INTO runtime_outbox(outbox_id,conversation_id,client_message_id,session_key,ciphertext,state,"
    "generation,retry_pending,last_error_code) VALUES(?1,?2,?3,?4,X'',?5,?6,0,NULL);";
constexpr char kAllowedRevisionSql[] =
    "SELECT relation_revision FROM runtime_direct_relation_decisions WHERE conversation_id=?1 AND decision_code=?2;";
constexpr char kInsertBindingSql[] =
    "INSERT INTO runtime_outbox_relation_bindings(outbox_id,relation_revision) VALUES(?1,?2);";
// Without a column list the values follow the table's column order, so a change to the table's
// columns must be matched here.
constexpr char kInsertOutboundRouteSql[] = "INSERT INTO runtime_outbound_routes VALUES(?1,?2,?3,?4);";
constexpr char kInsertPendingRouteSql[] =
    "INSERT INTO runtime_pending_direct_outbound_routes(outbox_id,owner_user_number,recipient_user_number)"
    " VALUES(?1,?2,?3);";
// The message id starts as NULL; the server's id is filled in when the acceptance is completed.
constexpr char kInsertOutboxProjectionSql[] =
    "INSERT INTO runtime_projections(projection_id,message_id,conversation_id,client_message_id,body,created_at,"
    "direction,state,source_outbox_id,source_envelope_id,generation,reply_to_message_id)"
    " VALUES(?1,NULL,?2,?3,?4,?5,?6,?7,?8,NULL,?9,?10);";

// A statement can miss SQLITE_DONE without holding an error, for example by returning a row.
// SQLITE_ERROR then keeps the caller from being told of a success.
int failureCode(const sqlite::Statement& statement) {
    return statement.ok() ? SQLITE_ERROR : statement.failure().code;
}

}  // namespace

// Sorts the entry by which route fields are set. Owner A and recipient B without a device or
// session key give pendingDirect; adding a session key makes that invalid, while adding a device
// id gives the device shape with or without one. An owner alone is invalid.
OutboxRouteShape outboxRouteShape(const OutboxEntry& entry) {
    // Tests for presence, not content: a field that is set to an empty string is not "none" and
    // falls through to invalid.
    if (!entry.ownerUserNumber && !entry.recipientUserNumber && !entry.recipientDeviceId) {
        return OutboxRouteShape::none;
    }
    if (isPresentNonEmpty(entry.ownerUserNumber) && isPresentNonEmpty(entry.recipientUserNumber) &&
        isPresentNonEmpty(entry.recipientDeviceId)) {
        return OutboxRouteShape::device;
    }
    if (isPresentNonEmpty(entry.ownerUserNumber) && isPresentNonEmpty(entry.recipientUserNumber) &&
        *entry.ownerUserNumber != *entry.recipientUserNumber && !entry.recipientDeviceId && !entry.sessionKey) {
        return OutboxRouteShape::pendingDirect;
    }
    return OutboxRouteShape::invalid;
}

// Accepts only the starting form of an entry: queued, unsealed, without retry or error. A pending
// direct route passes here, so callers that cannot store one must test the shape themselves, as
// insertOutboxEntry does.
bool isValidNewOutboxEntry(const OutboxEntry& entry) {
    return !entry.outboxId.empty() && !entry.conversationId.empty() && !entry.clientMessageId.empty() &&
           entry.state == numberOf(OutboxEntryState::kQueued) && entry.ciphertext.empty() && !entry.retryPending &&
           !entry.lastErrorCode && entry.generation <= kMaxOutboxRowGeneration &&
           outboxRouteShape(entry) != OutboxRouteShape::invalid;
}

// Needs the extended code. The plain constraint code 19 matches neither value and would count as
// another error.
bool isKeyConflict(int extendedCode) {
    return extendedCode == kPrimaryKeyConflict || extendedCode == kUniqueConflict;
}

// The generation written is the parameter; entry.generation is ignored. One above the signed
// 64-bit maximum returns SQLITE_RANGE before any statement is prepared.
int insertQueuedOutboxRow(sqlite3* connection, const OutboxEntry& entry, std::uint64_t generation) {
    if (generation > kMaxOutboxRowGeneration) {
        return SQLITE_RANGE;
    }
    sqlite::Statement insert(connection, kInsertOutboxSql);
    insert.bindText(1, entry.outboxId);
    insert.bindText(2, entry.conversationId);
    insert.bindText(3, entry.clientMessageId);
    if (entry.sessionKey) {
        insert.bindBytes(4, *entry.sessionKey);
    } else {
        // A missing session key is stored as NULL, which keeps it distinct from an empty one.
        insert.bindNull(4);
    }
    insert.bindInt32(5, numberOf(OutboxEntryState::kQueued));
    insert.bindInt64(6, static_cast<std::int64_t>(generation));
    return insert.step() == SQLITE_DONE ? SQLITE_OK : failureCode(insert);
}

// Gives a revision only if exactly one row with the allowed decision exists and its value is at
// least 1. No row, a revision of 0, a second row and a read error all give nullopt, so the caller
// cannot tell them apart.
std::optional<std::int64_t> allowedRelationRevision(sqlite3* connection, std::string_view conversationId) {
    sqlite::Statement select(connection, kAllowedRevisionSql);
    select.bindText(1, conversationId);
    select.bindInt32(2, kAllowedDecisionCode);
    if (select.step() != SQLITE_ROW) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> revision =
        select.integerColumnIn(0, 1, std::numeric_limits<std::int64_t>::max());
    if (!revision || select.step() != SQLITE_DONE) {
        return std::nullopt;
    }
    return revision;
}

bool insertRelationBinding(sqlite3* connection, std::string_view outboxId, std::int64_t revision) {
    sqlite::Statement insert(connection, kInsertBindingSql);
    // A failed bind stops the chain, so the insert is not run with a parameter left unset.
    return insert.bindText(1, outboxId) && insert.bindInt64(2, revision) && insert.step() == SQLITE_DONE;
}

bool insertOutboundRoute(sqlite3* connection, std::string_view outboxId, std::string_view ownerUserNumber,
                         std::string_view recipientUserNumber, std::string_view recipientDeviceId) {
    sqlite::Statement insert(connection, kInsertOutboundRouteSql);
    return insert.bindText(1, outboxId) && insert.bindText(2, ownerUserNumber) &&
           insert.bindText(3, recipientUserNumber) && insert.bindText(4, recipientDeviceId) &&
           insert.step() == SQLITE_DONE;
}

// Stores a route that has no recipient device, the counterpart of the pendingDirect shape.
bool insertPendingDirectRoute(sqlite3* connection, std::string_view outboxId, std::string_view ownerUserNumber,
                              std::string_view recipientUserNumber) {
    sqlite::Statement insert(connection, kInsertPendingRouteSql);
    return insert.bindText(1, outboxId) && insert.bindText(2, ownerUserNumber) &&
           insert.bindText(3, recipientUserNumber) && insert.step() == SQLITE_DONE;
}

int insertOutgoingProjection(sqlite3* connection, std::string_view outboxId, std::string_view conversationId,
                             std::string_view clientMessageId, const std::vector<std::uint8_t>& body,
                             std::string_view createdAt, std::uint64_t generation,
                             const std::optional<std::string>& replyToMessageId) {
    if (generation > kMaxOutboxRowGeneration) {
        return SQLITE_RANGE;
    }
    // The projection id is derived from the outbox id, so the same entry yields the same id each
    // time it is built.
    std::string projectionId(kOutboxProjectionPrefix);
    projectionId += outboxId;
    sqlite::Statement insert(connection, kInsertOutboxProjectionSql);
    insert.bindText(1, projectionId);
    insert.bindText(2, conversationId);
    insert.bindText(3, clientMessageId);
    insert.bindBytes(4, body);
    insert.bindTimestamp(5, createdAt);
    insert.bindInt32(6, numberOf(ProjectionDirection::outgoing));
    insert.bindInt32(7, numberOf(ProjectionState::unsent));
    insert.bindText(8, outboxId);
    insert.bindInt64(9, static_cast<std::int64_t>(generation));
    insert.bindOptionalText(10, replyToMessageId);
    // On failure the SQLite code is passed on, so that the caller can recognise a key conflict
    // with isKeyConflict.
    return insert.step() == SQLITE_DONE ? SQLITE_OK : failureCode(insert);
}

}  // namespace vesk::runtime
