// The device-road descriptor outbox: the next uploaded transfer whose descriptor is not queued
// yet, and the enqueue that turns a descriptor into an ordinary outbox row with its outgoing
// message. The upload's step from Uploaded to DescriptorQueued is written with a compare-and-set
// guard in the same transaction as the outbox row, so two enqueues of one upload cannot both
// succeed, and a descriptor is never half queued.
#include "attachment/attachment_transfer.h"
#include "core/enum_number.h"
#include "core/text_values.h"
#include "schema/sqlite_statement.h"
#include "store/attachment_transfer_rows.h"
#include "store/decided_write.h"
#include "store/outbox_rows.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <limits>
#include <utility>

namespace vesk::runtime {
namespace {

using EnqueueStatus = AttachmentDescriptorEnqueueStatus;
using TransferState = AttachmentTransferState;

// The upper limit for generations that are bound as signed 64-bit integers; isValidEnqueue rejects
// larger ones, so the casts in this code do not change the value.
constexpr std::uint64_t kMaxDescriptorGeneration = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The left join with the IS NULL test keeps uploads that have no descriptor outbox row. The cursor
// is the id of a transfer, and the search goes on after its rowid: with candidates at rowids 5, 8
// and 12, the cursor of the transfer at 8 gives 12. A cursor naming no stored transfer makes the
// comparison NULL, so no row is returned.
constexpr char kNextDescriptorSql[] =
    "SELECT t.transfer_id,r.conversation_id,r.owner_user_number,r.owner_device_id,r.recipient_user_number,"
    "r.recipient_device_id,r.created_at,r.application_metadata FROM runtime_attachment_transfers AS t"
    " JOIN runtime_attachment_descriptor_routes AS r ON r.transfer_id=t.transfer_id"
    " LEFT JOIN runtime_attachment_descriptor_outbox AS d ON d.transfer_id=t.transfer_id"
    " WHERE t.direction=?1 AND t.state=?2 AND d.transfer_id IS NULL"
    " AND (?3 IS NULL OR t.rowid>(SELECT rowid FROM runtime_attachment_transfers WHERE transfer_id=?3))"
    " ORDER BY t.rowid LIMIT 1;";
// The stored route equals the given one (its time in canonical form, its metadata a BLOB).
constexpr char kSameRouteSql[] =
    "SELECT 1 FROM runtime_attachment_descriptor_routes WHERE transfer_id=?1 AND conversation_id=?2"
    " AND owner_user_number=?3 AND owner_device_id=?4 AND recipient_user_number=?5 AND recipient_device_id=?6"
    " AND created_at=?7 AND typeof(application_metadata)='blob' AND application_metadata=?8;";
// The earlier enqueue of this upload carried the same values and is still queued or in flight.
constexpr char kSameEnqueueSql[] =
    "SELECT 1 FROM runtime_attachment_descriptor_outbox AS d"
    " JOIN runtime_outbox AS o ON o.outbox_id=d.outbox_id"
    " JOIN runtime_outbound_routes AS r ON r.outbox_id=d.outbox_id"
    " JOIN runtime_projections AS p ON p.source_outbox_id=d.outbox_id"
    " JOIN runtime_outbox_relation_bindings AS b ON b.outbox_id=d.outbox_id"
    " JOIN runtime_attachment_message_correlations AS c ON c.transfer_id=d.transfer_id"
    " WHERE d.transfer_id=?1 AND d.outbox_id=?2 AND o.conversation_id=?3 AND o.client_message_id=?4"
    " AND o.session_key=?5 AND o.state BETWEEN 0 AND 9 AND o.generation=?6 AND b.relation_revision>0"
    " AND r.owner_user_number=?7 AND r.recipient_user_number=?8 AND r.recipient_device_id=?9"
    " AND p.conversation_id=?3 AND p.client_message_id=?4 AND p.body=?10 AND p.created_at=?11"
    " AND p.direction=0 AND p.state BETWEEN 0 AND 3 AND p.generation=?6 AND p.source_envelope_id IS NULL"
    " AND c.outbox_id=?2 AND c.client_message_id=?4 AND c.message_id IS NULL;";
// ... or was sent and completed with them.
constexpr char kSameCompletedSql[] =
    "SELECT 1 FROM runtime_outbox_completions AS k"
    " JOIN runtime_projections AS p ON p.client_message_id=k.client_message_id AND p.conversation_id=k.conversation_id"
    " JOIN runtime_attachment_message_correlations AS c ON c.transfer_id=?1 AND c.outbox_id=k.outbox_id"
    " AND c.client_message_id=k.client_message_id AND c.message_id=k.server_message_id"
    " WHERE k.outbox_id=?2 AND k.conversation_id=?3 AND k.client_message_id=?4 AND k.generation=?5"
    " AND p.body=?6 AND p.created_at=?7 AND p.direction=0 AND p.state BETWEEN 0 AND 3 AND p.generation=?5"
    " AND p.source_envelope_id IS NULL;";
// Without a column list the values go in by table order, the transfer id first and the outbox id
// second, so this statement depends on the table keeping exactly those two columns in that order.
constexpr char kInsertDescriptorOutboxSql[] = "INSERT INTO runtime_attachment_descriptor_outbox VALUES(?1,?2);";
// Fills in a correlation that is still blank. If the row is missing or already carries one of the
// three ids, nothing is updated, and runForDescriptor turns that into a failure that undoes the
// enqueue.
constexpr char kCorrelateOutboxSql[] =
    "UPDATE runtime_attachment_message_correlations SET outbox_id=?2,client_message_id=?3"
    " WHERE transfer_id=?1 AND outbox_id IS NULL AND client_message_id IS NULL AND message_id IS NULL;";
constexpr char kQueueTransferSql[] =
    "UPDATE runtime_attachment_transfers SET state=?2 WHERE transfer_id=?1 AND generation=?3 AND state=?4;";

// The write takes some values from the route, some from the outbox entry and some from the
// projection. Requiring them to agree here keeps the outbox row, the outbound route and the
// outgoing message describing one and the same message.
bool isValidEnqueue(const AttachmentTransferTarget& target, const AttachmentDescriptorRoute& route,
                    const OutboxEntry& entry, const MessageProjectionRecord& projection) {
    // The session key has to be present and non-empty because repeatedEnqueue dereferences it
    // without a further check. Entry and projection must both carry the target's generation, since
    // that one number is written to each of their rows. Their states must be the initial ones,
    // kQueued and unsent.
    return route.isValid() && !target.transferId.empty() && target.generation != 0 &&
           target.generation <= kMaxDescriptorGeneration && !entry.outboxId.empty() &&
           entry.conversationId == route.conversationId && !entry.clientMessageId.empty() && entry.sessionKey &&
           !entry.sessionKey->empty() && entry.state == numberOf(OutboxEntryState::kQueued) &&
           entry.generation == target.generation && entry.ownerUserNumber == route.ownerUserNumber &&
           entry.recipientUserNumber == route.recipientUserNumber &&
           entry.recipientDeviceId == route.recipientDeviceId && !projection.body.empty() &&
           projection.createdAt == route.createdAt && projection.conversationId == route.conversationId &&
           projection.clientMessageId == entry.clientMessageId && projection.sourceOutboxId == entry.outboxId &&
           projection.generation == target.generation &&
           projection.direction == static_cast<std::uint32_t>(numberOf(ProjectionDirection::outgoing)) &&
           projection.state == static_cast<std::uint32_t>(numberOf(ProjectionState::unsent));
}

// The descriptor delivery of the current row, when the row is well formed.
std::optional<AttachmentDescriptorDelivery> readDeliveryRow(const sqlite::Statement& row) {
    // Columns 0 to 6 are the text fields of kNextDescriptorSql and column 7 is the metadata.
    // Testing the stored types first stops SQLite's conversions from making a malformed row look
    // well formed.
    for (int column = 0; column < 7; ++column) {
        if (row.columnType(column) != SQLITE_TEXT) {
            return std::nullopt;
        }
    }
    if (row.columnType(7) != SQLITE_BLOB) {
        return std::nullopt;
    }
    // Just the id of the transfer is filled in here; nextAttachmentDescriptorToSend replaces the
    // whole transfer with the stored one afterwards. The route is built by position, so its fields
    // and the select list must keep the same order.
    AttachmentDescriptorDelivery delivery;
    delivery.transfer.transferId = row.columnText(0);
    delivery.route = AttachmentDescriptorRoute{row.columnText(1), row.columnText(2), row.columnText(3),
                                               row.columnText(4), row.columnText(5), row.columnText(6),
                                               row.columnBytes(7)};
    if (delivery.transfer.transferId.empty() || !delivery.route.isValid()) {
        return std::nullopt;
    }
    return delivery;
}

// The comparison is done by SQL, which also demands that the stored metadata be a BLOB. A transfer
// without a route gives the same false as one with a different route, and the enqueue then answers
// kConflict.
bool storedRouteEquals(sqlite3* connection, const AttachmentTransferTarget& target,
                       const AttachmentDescriptorRoute& route) {
    sqlite::Statement row(connection, kSameRouteSql);
    row.bindText(1, target.transferId);
    row.bindText(2, route.conversationId);
    row.bindText(3, route.ownerUserNumber);
    row.bindText(4, route.ownerDeviceId);
    row.bindText(5, route.recipientUserNumber);
    row.bindText(6, route.recipientDeviceId);
    row.bindTimestamp(7, route.createdAt);
    row.bindBytes(8, route.applicationMetadata);
    return row.step() == SQLITE_ROW && row.step() == SQLITE_DONE;
}

// The second step must finish the statement: a second row or an error counts as no match, so an
// ambiguous join result is not accepted as proof of an earlier enqueue.
bool exactlyOneDescriptorRow(sqlite::Statement& row) { return row.step() == SQLITE_ROW && row.step() == SQLITE_DONE; }

// A repeat of an enqueue already made: 1 when it carried the same values (queued, in flight or
// completed), else 3.
EnqueueStatus repeatedEnqueue(sqlite3* connection, const AttachmentTransferTarget& target,
                              const AttachmentDescriptorRoute& route, const OutboxEntry& entry,
                              const MessageProjectionRecord& projection) {
    const auto generation = static_cast<std::int64_t>(target.generation);
    {
        // The inner block ends this statement before the second query is prepared. Parameters 3, 4
        // and 6 are each used for the outbox row and again for the projection, so both must agree
        // with the caller's values.
        sqlite::Statement row(connection, kSameEnqueueSql);
        row.bindText(1, target.transferId);
        row.bindText(2, entry.outboxId);
        row.bindText(3, entry.conversationId);
        row.bindText(4, entry.clientMessageId);
        row.bindBytes(5, *entry.sessionKey);
        row.bindInt64(6, generation);
        row.bindText(7, route.ownerUserNumber);
        row.bindText(8, route.recipientUserNumber);
        row.bindText(9, route.recipientDeviceId);
        row.bindBytes(10, projection.body);
        row.bindTimestamp(11, route.createdAt);
        // A miss is not yet a conflict, because the outbox row may already have been replaced by a
        // completion, which the next query examines.
        if (exactlyOneDescriptorRow(row)) {
            return EnqueueStatus::kAlreadyEnqueued;
        }
    }
    // The completed form starts from the completion record and takes seven values; the session key
    // and the recipient are not among them. When it finds no single match either, this upload was
    // queued with other values and the answer is kConflict.
    sqlite::Statement row(connection, kSameCompletedSql);
    row.bindText(1, target.transferId);
    row.bindText(2, entry.outboxId);
    row.bindText(3, entry.conversationId);
    row.bindText(4, entry.clientMessageId);
    row.bindInt64(5, generation);
    row.bindBytes(6, projection.body);
    row.bindTimestamp(7, route.createdAt);
    return exactlyOneDescriptorRow(row) ? EnqueueStatus::kAlreadyEnqueued : EnqueueStatus::kConflict;
}

// Serves the descriptor insert, which has two parameters, and the correlation update, which has
// three; third is passed for the latter alone. The change count matters most for the update, which
// SQLite finishes with SQLITE_DONE even when its conditions match no row.
bool runForDescriptor(sqlite3* connection, const char* sql, std::string_view transferId, std::string_view second,
                      std::optional<std::string_view> third) {
    sqlite::Statement statement(connection, sql);
    statement.bindText(1, transferId);
    statement.bindText(2, second);
    if (third) {
        statement.bindText(3, *third);
    }
    return statement.step() == SQLITE_DONE && sqlite::changedExactlyOneRow(connection);
}

// Moves the stored state from Uploaded to DescriptorQueued and leaves the other columns alone. If
// the row no longer has the expected generation and state, zero rows change, the result is false
// and the rows inserted before it are not kept.
bool queueTransfer(sqlite3* connection, const AttachmentTransferTarget& target) {
    sqlite::Statement update(connection, kQueueTransferSql);
    update.bindText(1, target.transferId);
    update.bindInt32(2, static_cast<std::int32_t>(numberOf(TransferState::DescriptorQueued)));
    update.bindInt64(3, static_cast<std::int64_t>(target.generation));
    update.bindInt32(4, static_cast<std::int32_t>(numberOf(TransferState::Uploaded)));
    return update.step() == SQLITE_DONE && sqlite::changedExactlyOneRow(connection);
}

// The enqueue's decision inside its transaction; only kEnqueued commits.
EnqueueStatus enqueueInTransaction(sqlite3* connection, const AttachmentTransferTarget& target,
                                   const AttachmentDescriptorRoute& route, const OutboxEntry& entry,
                                   const MessageProjectionRecord& projection) {
    // The checks go from the transfer to its generation to its route, and the first that fails
    // gives the answer. With stored generation 7 and target generation 6 the caller hears
    // kGenerationMismatch, even when the route differs too.
    const AttachmentTransferRead stored = readAttachmentTransfer(connection, target.transferId);
    if (stored.code == RecordLoadStatus::none) {
        return EnqueueStatus::kTransferNotFound;
    }
    if (stored.code != RecordLoadStatus::found) {
        return EnqueueStatus::kFailed;
    }
    if (stored.transfer->generation != target.generation) {
        return EnqueueStatus::kGenerationMismatch;
    }
    // This applies to first enqueues and repeats alike: a repeat under a changed route is a
    // conflict before the earlier enqueue is even looked up.
    if (!storedRouteEquals(connection, target, route)) {
        return EnqueueStatus::kConflict;
    }
    const AttachmentTransfer& transfer = *stored.transfer;
    // The two comparisons depend on the numeric order of TransferState: the states from
    // DescriptorQueued up to Completed are taken as past the queueing step. Such an upload must
    // not be stepped again, so the call is treated as a repeat; inserting a new state between them
    // would change which calls count as repeats.
    const bool alreadyStepped = transfer.direction == kAttachmentOutbound &&
                                transfer.state >= numberOf(TransferState::DescriptorQueued) &&
                                transfer.state <= numberOf(TransferState::Completed);
    if (alreadyStepped) {
        return repeatedEnqueue(connection, target, route, entry, projection);
    }
    // The transfer model is asked on a copy whether the step is allowed, and the copy is then
    // discarded. The stored state is changed by queueTransfer below, under its own guard.
    AttachmentTransfer queued = transfer;
    AttachmentTransferAdvanceCommand step;
    step.transferId = target.transferId;
    step.generation = target.generation;
    step.step = numberOf(AttachmentTransferStep::QueueDescriptor);
    const AttachmentTransferTransitionStatus transition = advanceTransfer(queued, step);
    // Any answer but Applied stops the enqueue before a row is written, so an upload still short
    // of Uploaded does not get an outbox entry.
    if (transition != AttachmentTransferTransitionStatus::Applied) {
        return transition == AttachmentTransferTransitionStatus::GenerationMismatch ? EnqueueStatus::kGenerationMismatch
                                                                                     : EnqueueStatus::kInvalid;
    }
    // The revision is read in the same transaction that stores it in the binding, so the outbox
    // row is tied to the relation as it stood at the time of the write. Without an allowed
    // revision the enqueue ends as kInvalid, with nothing written.
    const std::optional<std::int64_t> revision = allowedRelationRevision(connection, route.conversationId);
    if (!revision) {
        return EnqueueStatus::kInvalid;
    }
    // The chain stops at the first failure, and kFailed then keeps none of the earlier rows. The
    // outbox row goes in first because the later ones refer to its id, and the guarded state
    // change comes last. Two of the helpers return an SQLite code and the others a bool, hence the
    // mixed comparisons.
    const bool written =
        insertQueuedOutboxRow(connection, entry, target.generation) == SQLITE_OK &&
        insertRelationBinding(connection, entry.outboxId, *revision) &&
        insertOutboundRoute(connection, entry.outboxId, route.ownerUserNumber, route.recipientUserNumber,
                            route.recipientDeviceId) &&
        insertOutgoingProjection(connection, entry.outboxId, route.conversationId, entry.clientMessageId,
                                 projection.body, route.createdAt, target.generation, std::nullopt) == SQLITE_OK &&
        runForDescriptor(connection, kInsertDescriptorOutboxSql, target.transferId, entry.outboxId, std::nullopt) &&
        runForDescriptor(connection, kCorrelateOutboxSql, target.transferId, entry.outboxId, entry.clientMessageId) &&
        queueTransfer(connection, target);
    return written ? EnqueueStatus::kEnqueued : EnqueueStatus::kFailed;
}

}  // namespace

AttachmentDescriptorDeliveryResult SqliteRuntimeStore::nextAttachmentDescriptorToSend(
    const std::optional<std::string>& cursor) {
    // An empty string is refused instead of being read as a missing cursor; a caller that wants to
    // start from the beginning passes no value.
    if (cursor && cursor->empty()) {
        return {RecordLoadStatus::failed, std::nullopt, "invalid_attachment_descriptor_cursor"};
    }
    AttachmentDescriptorDeliveryResult result{RecordLoadStatus::failed, std::nullopt, {}};
    const bool ran = runReadOutsideTransaction(*state_, [&](sqlite3* connection) {
        // Declared outside the inner block so that the delivery outlives the statement, which is
        // finished before the transfer itself is read on the same connection.
        std::optional<AttachmentDescriptorDelivery> delivery;
        {
            sqlite::Statement row(connection, kNextDescriptorSql);
            row.bindInt32(1, static_cast<std::int32_t>(kAttachmentOutbound));
            row.bindInt32(2, static_cast<std::int32_t>(numberOf(TransferState::Uploaded)));
            row.bindOptionalText(3, cursor);
            const int step = row.step();
            if (step == SQLITE_DONE) {
                result.status = RecordLoadStatus::none;
                return;
            }
            if (step != SQLITE_ROW) {
                result.reason = "sqlite_attachment_descriptor_read_failed";
                return;
            }
            // The row is parsed before the next step because stepping moves the statement off it,
            // but the outcome is judged after that step. An SQLite error is thus reported as a
            // failed read, and a malformed or second row as a corrupt route.
            delivery = readDeliveryRow(row);
            const int next = row.step();
            if (next != SQLITE_ROW && next != SQLITE_DONE) {
                result.reason = "sqlite_attachment_descriptor_read_failed";
                return;
            }
            if (!delivery || next == SQLITE_ROW) {
                result.reason = "corrupt_attachment_descriptor_route";
                return;
            }
        }
        // The route query supplied just the transfer id, so the full record is loaded here. A row
        // that the query has just found but that does not load as a valid transfer is reported as
        // corrupt, not as none.
        AttachmentTransferRead stored = readAttachmentTransfer(connection, delivery->transfer.transferId);
        if (stored.code != RecordLoadStatus::found) {
            result.reason = "corrupt_attachment_descriptor_transfer";
            return;
        }
        delivery->transfer = std::move(*stored.transfer);
        result.status = RecordLoadStatus::found;
        result.delivery = std::move(delivery);
    });
    // When the read could not run at all, the result built inside the lambda is unused and this
    // separate reason is returned.
    if (!ran) {
        return {RecordLoadStatus::failed, std::nullopt, "attachment_descriptor_transaction_open"};
    }
    return result;
}

AttachmentDescriptorEnqueueStatus SqliteRuntimeStore::enqueueAttachmentDescriptor(
    const AttachmentTransferTarget& target, const AttachmentDescriptorRoute& route, const OutboxEntry& entry,
    const MessageProjectionRecord& projection) {
    // Values that contradict each other are refused before a transaction starts, and
    // enqueueInTransaction and its helpers rely on this, for instance when they dereference the
    // session key.
    if (!isValidEnqueue(target, route, entry, projection)) {
        return EnqueueStatus::kInvalid;
    }
    // The first status names the answer that commits and the second the one to give when the
    // transaction itself fails. A repeat or a conflict therefore reaches the caller without
    // leaving a change behind.
    return runDecidedWrite(*state_, EnqueueStatus::kEnqueued, EnqueueStatus::kFailed, [&](sqlite3* connection) {
        return enqueueInTransaction(connection, target, route, entry, projection);
    });
}

}  // namespace vesk::runtime
