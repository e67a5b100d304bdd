// Self-contained writes of direct outbox entries: queuing an entry without a route, failing a
// queued entry before it was sealed, and recording how sending a prepared entry failed. A
// terminal send failure fails the entry, its unsent projection and the attachment it carries in
// one transaction, so none of them is left waiting for a send that will never come.
#include "attachment/attachment_transfer.h"
#include "core/enum_number.h"
#include "ports/runtime_read_model_records.h"
#include "schema/sqlite_statement.h"
#include "store/attachment_transfer_rows.h"
#include "store/decided_write.h"
#include "store/outbox_rows.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <limits>
#include <mutex>

namespace vesk::runtime {
namespace {

using FailureStatus = OutboxSendFailureStatus;

// Entry generations are unsigned while the column is a signed 64-bit integer. Up to this bound the
// casts keep the value; 9223372036854775808 would turn negative and is refused beforehand.
constexpr std::uint64_t kMaxEntryGeneration = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Selected by outbox id alone, so that a differing conversation, client message or generation can
// be answered as such instead of as a missing entry.
constexpr char kStoredEntrySql[] =
    "SELECT conversation_id,client_message_id,state,generation,retry_pending,last_error_code"
    " FROM runtime_outbox WHERE outbox_id=?1;";
constexpr char kEntryAttachmentSql[] = "SELECT transfer_id FROM runtime_attachment_descriptor_outbox WHERE outbox_id=?1;";
constexpr char kEntryProjectionSql[] =
    "SELECT conversation_id,state,generation FROM runtime_projections WHERE client_message_id=?1 AND source_outbox_id=?2;";
// Only a prepared row is changed. The sealed ciphertext is not part of the update and stays in the
// row, also after a terminal failure.
constexpr char kRecordFailureSql[] =
    "UPDATE runtime_outbox SET state=?2,retry_pending=?3,last_error_code=?4"
    " WHERE outbox_id=?1 AND conversation_id=?5 AND client_message_id=?6 AND generation=?7 AND state=?8;";
constexpr char kFailProjectionSql[] =
    "UPDATE runtime_projections SET state=?2 WHERE client_message_id=?1 AND conversation_id=?3 AND generation=?4"
    " AND state=?5 AND source_outbox_id=?6;";
// Matches either a queued row or one that already failed in exactly this way. SQLite counts a
// matched row as changed even when its values stay the same, so a repeated call also reports one
// row and succeeds. A row that failed with another error code is not matched.
constexpr char kFailQueuedSql[] =
    "UPDATE runtime_outbox SET ciphertext=X'',state=?5,retry_pending=0,last_error_code=?7"
    " WHERE outbox_id=?1 AND conversation_id=?2 AND client_message_id=?3 AND session_key=?4 AND generation=?6"
    " AND (state=?8 OR (state=?5 AND length(ciphertext)=0 AND retry_pending=0 AND last_error_code=?7));";

bool isTerminal(const OutboxEntry& failure) {
    return failure.state == numberOf(OutboxEntryState::kFailedTerminally);
}

// Accepts two forms: kPrepared with a retry pending, or kFailedTerminally without one. kPrepared
// without a retry is refused, as is a terminal failure that asks for one. The error code is
// required here because the later steps dereference it unchecked.
bool isValidSendFailure(const OutboxEntry& failure) {
    const bool retryable = failure.state == numberOf(OutboxEntryState::kPrepared) && failure.retryPending;
    const bool terminal = isTerminal(failure) && !failure.retryPending;
    return !failure.outboxId.empty() && !failure.conversationId.empty() && !failure.clientMessageId.empty() &&
           !failure.ciphertext.empty() && failure.lastErrorCode && !failure.lastErrorCode->empty() &&
           failure.generation <= kMaxEntryGeneration && (retryable || terminal);
}

// An outbox row after its columns were checked: the generation is not negative, so it can be cast
// to unsigned for comparison, and an empty lastErrorCode stands for NULL.
struct StoredEntry {
    std::string conversationId;
    std::string clientMessageId;
    std::int64_t state = 0;
    std::int64_t generation = 0;
    bool retryPending = false;
    std::optional<std::string> lastErrorCode;
};

// Keeps an absent row apart from an unreadable one, since callers may go on after the first but
// must stop at the second.
enum class Read { found, none, failed };

// The entry may be used only when the answer is found: it is already filled when a failing second
// step turns the answer into failed.
Read readStoredEntry(sqlite3* connection, std::string_view outboxId, StoredEntry& entry) {
    sqlite::Statement row(connection, kStoredEntrySql);
    row.bindText(1, outboxId);
    const int step = row.step();
    if (step == SQLITE_DONE) {
        return Read::none;
    }
    // Out-of-range values are treated as a corrupt row. A state of 10 or a retry flag of 2 yields
    // failed and does not reach the comparisons in recordFailureInTransaction.
    const std::optional<std::int64_t> state = row.integerColumnIn(2, 0, 9);
    const std::optional<std::int64_t> generation = row.integerColumnIn(3, 0, std::numeric_limits<std::int64_t>::max());
    const std::optional<std::int64_t> retry = row.integerColumnIn(4, 0, 1);
    const int errorType = row.columnType(5);
    if (step != SQLITE_ROW || !state || !generation || !retry || row.columnType(0) != SQLITE_TEXT ||
        row.columnType(1) != SQLITE_TEXT || (errorType != SQLITE_TEXT && errorType != SQLITE_NULL)) {
        return Read::failed;
    }
    // Copied before the second step, which leaves the row and its column values behind.
    entry = StoredEntry{row.columnText(0), row.columnText(1), *state, *generation, *retry == 1,
                        row.columnOptionalText(5)};
    return row.step() == SQLITE_DONE ? Read::found : Read::failed;
}

// The transfer whose descriptor the entry carries: none, found, or failed (a failed read, a
// second or empty id, or a transfer that is missing or corrupt).
Read readEntryAttachment(sqlite3* connection, std::string_view outboxId, std::optional<AttachmentTransfer>& transfer) {
    // The id is kept outside the block so that the descriptor statement has ended before the
    // transfer itself is read. The output is set only when the answer is found.
    std::string transferId;
    {
        sqlite::Statement row(connection, kEntryAttachmentSql);
        row.bindText(1, outboxId);
        const int step = row.step();
        if (step == SQLITE_DONE) {
            return Read::none;
        }
        if (step != SQLITE_ROW || row.columnType(0) != SQLITE_TEXT) {
            return Read::failed;
        }
        transferId = row.columnText(0);
        if (transferId.empty() || row.step() != SQLITE_DONE) {
            return Read::failed;
        }
    }
    AttachmentTransferRead stored = readAttachmentTransfer(connection, transferId);
    if (stored.code != RecordLoadStatus::found) {
        return Read::failed;
    }
    transfer = std::move(stored.transfer);
    return Read::found;
}

// The entry's projection as the terminal failure needs it: none, found in state 0 of the entry's
// conversation and generation, or otherwise a conflict (nullopt: the read failed).
enum class EntryProjection { none, unsent, conflicting };

// An entry may have no projection, and the failure is then recorded without one. For a failure of
// generation 5, an unsent projection of generation 4 is conflicting, and so is one of generation 5
// that is already shown.
std::optional<EntryProjection> readEntryProjection(sqlite3* connection, const OutboxEntry& failure) {
    sqlite::Statement row(connection, kEntryProjectionSql);
    row.bindText(1, failure.clientMessageId);
    row.bindText(2, failure.outboxId);
    const int step = row.step();
    if (step == SQLITE_DONE) {
        return EntryProjection::none;
    }
    const std::optional<std::int64_t> generation = row.integerColumnIn(2, 0, std::numeric_limits<std::int64_t>::max());
    if (step != SQLITE_ROW || !generation) {
        return std::nullopt;
    }
    const bool unsent = row.columnText(0) == failure.conversationId && row.columnIsInteger(1) &&
                        row.columnInt(1) == numberOf(ProjectionState::unsent) &&
                        static_cast<std::uint64_t>(*generation) == failure.generation;
    if (row.step() != SQLITE_DONE) {
        return std::nullopt;
    }
    return unsent ? EntryProjection::unsent : EntryProjection::conflicting;
}

// For a retryable failure the new state equals the required one, kPrepared, so a later attempt can
// overwrite the retry flag and error code again. A terminal failure leaves kPrepared, after which
// this update no longer matches.
bool writeFailure(sqlite3* connection, const OutboxEntry& failure) {
    sqlite::Statement update(connection, kRecordFailureSql);
    update.bindText(1, failure.outboxId);
    update.bindInt32(2, static_cast<std::int32_t>(failure.state));
    update.bindInt32(3, failure.retryPending ? 1 : 0);
    update.bindText(4, *failure.lastErrorCode);
    update.bindText(5, failure.conversationId);
    update.bindText(6, failure.clientMessageId);
    update.bindInt64(7, static_cast<std::int64_t>(failure.generation));
    update.bindInt32(8, numberOf(OutboxEntryState::kPrepared));
    return update.step() == SQLITE_DONE && sqlite::changedExactlyOneRow(connection);
}

// Called only after readEntryProjection found the projection unsent, so a count other than one
// changed row is an error rather than a missing projection.
bool failProjection(sqlite3* connection, const OutboxEntry& failure) {
    sqlite::Statement update(connection, kFailProjectionSql);
    update.bindText(1, failure.clientMessageId);
    update.bindInt32(2, numberOf(ProjectionState::failed));
    update.bindText(3, failure.conversationId);
    update.bindInt64(4, static_cast<std::int64_t>(failure.generation));
    update.bindInt32(5, numberOf(ProjectionState::unsent));
    update.bindText(6, failure.outboxId);
    return update.step() == SQLITE_DONE && sqlite::changedExactlyOneRow(connection);
}

// The failure's decision inside its transaction; only kRecorded commits.
FailureStatus recordFailureInTransaction(sqlite3* connection, const OutboxEntry& failure) {
    StoredEntry stored;
    switch (readStoredEntry(connection, failure.outboxId, stored)) {
    case Read::none:
        return FailureStatus::kEntryNotFound;
    case Read::failed:
        return FailureStatus::kFailed;
    case Read::found:
        break;
    }
    // The generation is compared before the ids, so a row of another generation is reported as a
    // mismatch even if its conversation differs too.
    if (static_cast<std::uint64_t>(stored.generation) != failure.generation) {
        return FailureStatus::kGenerationMismatch;
    }
    if (stored.conversationId != failure.conversationId || stored.clientMessageId != failure.clientMessageId) {
        return FailureStatus::kConflict;
    }
    std::optional<AttachmentTransfer> attachment;
    // A retryable failure does not look at the attachment, which stays as it is for the next
    // attempt. For a terminal one, Read::none leaves the optional empty and the entry is handled
    // as having no attachment.
    if (isTerminal(failure) && readEntryAttachment(connection, failure.outboxId, attachment) == Read::failed) {
        return FailureStatus::kFailed;
    }
    // The repeat test must precede the state test below: a terminal failure reported twice finds
    // the row in kFailedTerminally and would otherwise get kNotAllowed. With another error code it
    // does get kNotAllowed, because the first terminal outcome stands.
    if (stored.state == failure.state && stored.retryPending == failure.retryPending &&
        stored.lastErrorCode == failure.lastErrorCode) {
        // A repeat counts as recorded only if the attachment shows the same generation and error
        // code in TerminalFailed. An entry that failed while its transfer did not is answered as a
        // conflict.
        const bool attachmentFailedAlike =
            !attachment || (attachment->state == numberOf(AttachmentTransferState::TerminalFailed) &&
                            attachment->generation == failure.generation &&
                            attachment->lastErrorCode == failure.lastErrorCode);
        return attachmentFailedAlike ? FailureStatus::kAlreadyRecorded : FailureStatus::kConflict;
    }
    if (stored.state != numberOf(OutboxEntryState::kPrepared)) {
        return FailureStatus::kNotAllowed;
    }
    std::optional<AttachmentTransfer> failedAttachment;
    if (attachment) {
        // The transition is tried on a copy. The untouched original is still needed below, where
        // updateAttachmentTransferRow takes both the old and the new form.
        failedAttachment = *attachment;
        const AttachmentTransferTransitionStatus step = failTransferTerminal(
            *failedAttachment, {attachment->transferId, failure.generation, *failure.lastErrorCode});
        // A refused transition ends the call while nothing has been written yet.
        if (step != AttachmentTransferTransitionStatus::Applied) {
            return step == AttachmentTransferTransitionStatus::GenerationMismatch ? FailureStatus::kGenerationMismatch
                                                                                  : FailureStatus::kConflict;
        }
    }
    EntryProjection projection = EntryProjection::none;
    if (isTerminal(failure)) {
        const std::optional<EntryProjection> read = readEntryProjection(connection, failure);
        if (!read) {
            return FailureStatus::kFailed;
        }
        if (*read == EntryProjection::conflicting) {
            return FailureStatus::kConflict;
        }
        projection = *read;
    }
    // All reads and decisions lie before this point. The first failing write stops the others, and
    // kFailed does not commit, so the entry, projection and transfer change together or not at
    // all.
    if (!writeFailure(connection, failure) ||
        (projection == EntryProjection::unsent && !failProjection(connection, failure)) ||
        (failedAttachment && !updateAttachmentTransferRow(connection, *attachment, *failedAttachment))) {
        return FailureStatus::kFailed;
    }
    return FailureStatus::kRecorded;
}

}  // namespace

OutboxInsertStatus SqliteRuntimeStore::insertOutboxEntry(const OutboxEntry& entry) {
    // Entries with a route are refused even when the route is valid, because this method writes
    // the outbox row alone and the route would be lost.
    if (!isValidNewOutboxEntry(entry) || outboxRouteShape(entry) != OutboxRouteShape::none) {
        return OutboxInsertStatus::kRefused;
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    // The insert runs without a transaction of its own. If one is already open on the connection,
    // the row would become part of it and could vanish with its rollback after kInserted was
    // returned.
    if (state.transactionOpen.load()) {
        return OutboxInsertStatus::kRefused;
    }
    const int code = insertQueuedOutboxRow(state.connection, entry, entry.generation);
    if (code == SQLITE_OK) {
        return OutboxInsertStatus::kInserted;
    }
    // Only a primary key or unique conflict means that the entry's key is taken; other errors say
    // nothing about that and are answered as kRefused.
    return isKeyConflict(code) ? OutboxInsertStatus::kAlreadyUsed : OutboxInsertStatus::kRefused;
}

OutboxSendFailureStatus SqliteRuntimeStore::recordOutboxSendFailure(const OutboxEntry& failure) {
    // A malformed failure is answered as kNotAllowed without touching the database, the same
    // answer as for an entry that is no longer prepared.
    if (!isValidSendFailure(failure)) {
        return FailureStatus::kNotAllowed;
    }
    return runDecidedWrite(*state_, FailureStatus::kRecorded, FailureStatus::kFailed,
                           [&](sqlite3* connection) { return recordFailureInTransaction(connection, failure); });
}

// Fails an entry that has no ciphertext yet, using kFailed rather than the terminal state of a
// send failure. The session key and error code must be present because they are dereferenced in
// the write.
bool SqliteRuntimeStore::failOutboxEntry(const OutboxEntry& failure) {
    if (failure.state != numberOf(OutboxEntryState::kFailed) || failure.outboxId.empty() ||
        !failure.ciphertext.empty() || failure.retryPending || !failure.lastErrorCode || !failure.sessionKey ||
        failure.generation > kMaxEntryGeneration) {
        return false;
    }
    const SelfContainedWrite end = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        sqlite::Statement update(connection, kFailQueuedSql);
        update.bindText(1, failure.outboxId);
        update.bindText(2, failure.conversationId);
        update.bindText(3, failure.clientMessageId);
        update.bindBytes(4, *failure.sessionKey);
        update.bindInt32(5, numberOf(OutboxEntryState::kFailed));
        update.bindInt64(6, static_cast<std::int64_t>(failure.generation));
        update.bindText(7, *failure.lastErrorCode);
        update.bindInt32(8, numberOf(OutboxEntryState::kQueued));
        // Returning false keeps the write from being committed, for instance when the session key
        // or generation differs from the stored row.
        return update.step() == SQLITE_DONE && sqlite::changedExactlyOneRow(connection);
    });
    // True covers both the first failure and an identical repeat; false does not tell a missing
    // row from a storage error.
    return end == SelfContainedWrite::committed;
}

}  // namespace vesk::runtime
