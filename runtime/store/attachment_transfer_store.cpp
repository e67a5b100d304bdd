// The transfer transition frame and the store's retry, upload-progress and recovery operations.
#include "attachment/attachment_transfer.h"
#include "core/enum_number.h"
#include "schema/sqlite_statement.h"
#include "store/attachment_transfer_rows.h"
#include "store/attachment_transfer_transition.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <mutex>
#include <utility>

namespace vesk::runtime {
namespace {

using TransferStoreStatus = AttachmentTransferStoreStatus;

// Given by the transition frame for its target and by recovery for the row its query picked.
constexpr char kCorruptTransferRecord[] = "corrupt_attachment_transfer_record";
// Comes with NotFound when there is no transfer, and with StorageFailed when the transfer or its
// attempt row cannot be read, so only the status tells the two apart.
constexpr char kProgressOwnerMissing[] = "attachment_upload_progress_owner_missing";
// Covers an empty cursor as well as one whose transfer is gone or unreadable.
constexpr char kInvalidRecoveryCursor[] = "invalid_attachment_recovery_cursor";

// Unfinished transfers that are work now, in creation order after the cursor's transfer.
// ?1..?3 are the finished states. A held or cleaning download would fetch into a folder the
// clean-up is about to delete; a send prepared from reuse material is not encrypted before the
// server has been asked whether it already holds the object.
constexpr char kRecoverySql[] =
    "SELECT t.transfer_id FROM runtime_attachment_transfers AS t"
    " WHERE t.state NOT IN (?1, ?2, ?3)"
    " AND NOT (t.direction=1 AND (EXISTS(SELECT 1 FROM runtime_attachment_download_holds AS h"
    " WHERE h.transfer_id=t.transfer_id) OR EXISTS(SELECT 1 FROM runtime_attachment_artifact_cleanup AS c"
    " WHERE c.transfer_id=t.transfer_id)))"
    " AND NOT (t.direction=0 AND t.state=2 AND EXISTS(SELECT 1 FROM runtime_attachment_reuse_decisions AS d"
    " JOIN runtime_media_reuse_materials AS m ON m.content_identity=t.source_content_identity"
    " AND m.attachment_id=t.attachment_id WHERE d.transfer_id=t.transfer_id))"
    " AND (?4 IS NULL OR t.rowid > (SELECT cur.rowid FROM runtime_attachment_transfers AS cur"
    " WHERE cur.transfer_id=?4))"
    " ORDER BY t.rowid LIMIT 1;";

// The WHERE clause repeats the checks made before it: the five identity fields, the open state and
// a smaller stored length. If one of them does not hold, no row changes and writeProgress answers
// false, so the stored length can only grow.
constexpr char kProgressUpdateSql[] =
    "UPDATE runtime_attachment_upload_attempts SET uploaded_byte_length=?6"
    " WHERE transfer_id=?1 AND generation=?2 AND attempt_sequence=?3 AND chunk_index=?4"
    " AND ciphertext_identity=?5 AND state=?7 AND uploaded_byte_length<?6;";

// Copies both records into the answer. After a write the caller passes an attempt that already
// carries the new length.
AttachmentUploadAttemptResult progressAnswer(TransferStoreStatus status, const AttachmentTransfer& transfer,
                                             const AttachmentUploadAttempt& attempt, std::string reason = {}) {
    return AttachmentUploadAttemptResult{status, transfer, attempt, std::move(reason)};
}

// A failed bind ends the chain before the step, so a half-bound statement never runs. By the time
// of the call the generation and sequence equal the stored ones and the length is at most the
// attempt's byte length.
bool writeProgress(sqlite3* connection, const AttachmentUploadProgress& progress) {
    sqlite::Statement statement(connection, kProgressUpdateSql);
    return statement.bindText(1, progress.transferId) &&
           statement.bindInt64(2, static_cast<std::int64_t>(progress.generation)) &&
           statement.bindInt64(3, static_cast<std::int64_t>(progress.attemptSequence)) &&
           statement.bindInt64(4, progress.chunkIndex) && statement.bindText(5, progress.ciphertextIdentity) &&
           statement.bindInt64(6, static_cast<std::int64_t>(progress.uploadedByteLength)) &&
           statement.bindInt64(7, numberOf(AttachmentUploadAttemptState::open)) &&
           statement.step() == SQLITE_DONE && sqlite::changedExactlyOneRow(connection);
}

}  // namespace

// The transition runs with the store lock held and the write transaction open, so it should stay a
// short change to the record in memory.
AttachmentTransferStoreResult commitAttachmentTransferTransition(StoreState& state,
                                                                 const AttachmentTransferTarget& target,
                                                                 const AttachmentTransferTransition& transition) {
    if (target.transferId.empty() || target.generation == 0) {
        return {TransferStoreStatus::InvalidCommand, std::nullopt, "invalid_attachment_transfer_target"};
    }
    std::lock_guard lock(state.storeLock);
    // SQLite refuses a BEGIN inside an open transaction, and joining one would let the rollback
    // below undo another caller's work. An immediate begin takes the write lock at once, so no
    // other connection can change the transfer between the read and the update.
    if (state.transactionOpen.load() || !executeFixed(state.connection, kBeginImmediateSql)) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, "attachment_transfer_transaction_begin_failed"};
    }
    sqlite::RollbackGuard rollback(state.connection);  // every answer but a commit ends in "ROLLBACK;"
    AttachmentTransferRead stored = readAttachmentTransfer(state.connection, target.transferId);
    if (stored.code == RecordLoadStatus::none) {
        return {TransferStoreStatus::NotFound, std::nullopt, "attachment_transfer_not_found"};
    }
    // The load status does not separate a corrupt row from a failed read, so both get this reason.
    if (stored.code != RecordLoadStatus::found) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, kCorruptTransferRecord};
    }
    // The stored transfer is kept beside the copy because it is needed again, either as the answer
    // to a refusal or as the base the row update compares against.
    AttachmentTransfer changed = *stored.transfer;
    const AttachmentTransferTransitionStatus status = transition(changed);
    if (status != AttachmentTransferTransitionStatus::Applied) {
        return {toAttachmentTransferStoreStatus(status), std::move(stored.transfer), {}};
    }
    // A failed COMMIT can leave the transaction open, so the guard stays armed until both steps
    // have succeeded.
    if (!updateAttachmentTransferRow(state.connection, *stored.transfer, changed) ||
        !executeFixed(state.connection, kCommitSql)) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, "attachment_transfer_commit_failed"};
    }
    rollback.dismiss();
    return {TransferStoreStatus::Applied, std::move(changed), {}};
}

// The lambda may hold the target by reference because the frame runs it before returning and does
// not keep it.
AttachmentTransferStoreResult SqliteRuntimeStore::retryAttachmentTransfer(const AttachmentTransferTarget& target) {
    return commitAttachmentTransferTransition(
        *state_, target, [&target](AttachmentTransfer& transfer) { return retryTransfer(transfer, target); });
}

// Writes the attempt row only; the transfer is read but never changed. With a byte length of 1000
// and 400 stored, a report of 600 is Applied, 400 or 300 is AlreadyApplied, and 1001 is
// InvalidCommand.
AttachmentUploadAttemptResult SqliteRuntimeStore::recordAttachmentUploadProgress(
    const AttachmentUploadProgress& progress) {
    if (progress.transferId.empty() || progress.generation == 0 || progress.attemptSequence == 0 ||
        progress.ciphertextIdentity.empty()) {
        return {TransferStoreStatus::InvalidCommand, std::nullopt, std::nullopt, "invalid_attachment_upload_progress"};
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    if (state.transactionOpen.load() || !executeFixed(state.connection, kBeginImmediateSql)) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, std::nullopt,
                "attachment_upload_progress_transaction_begin_failed"};
    }
    sqlite::RollbackGuard rollback(state.connection);
    AttachmentTransferRead stored = readAttachmentTransfer(state.connection, progress.transferId);
    const std::optional<AttachmentUploadAttempt> read = readAttachmentUploadAttempt(state.connection,
                                                                                    progress.transferId);
    if (stored.code == RecordLoadStatus::none) {
        return {TransferStoreStatus::NotFound, std::nullopt, std::nullopt, kProgressOwnerMissing};
    }
    // An empty `read` means the attempt row could not be read. A transfer without an attempt row
    // yields sequence 0 instead and is refused as not current below.
    if (stored.code != RecordLoadStatus::found || !read) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, std::nullopt, kProgressOwnerMissing};
    }
    const AttachmentTransfer& transfer = *stored.transfer;
    AttachmentUploadAttempt attempt = *read;
    // Compared before the attempt, so a report from another generation is told so rather than
    // answered with NotAllowed.
    if (progress.generation != transfer.generation) {
        return progressAnswer(TransferStoreStatus::GenerationMismatch, transfer, attempt);
    }
    // A matching identity is not enough: the attempt may have ended, or the transfer may have left
    // Uploading, since the report was sent.
    const bool current = attempt.attemptSequence != 0 && attempt.matches(progress) &&
                         attempt.state == AttachmentUploadAttemptState::open &&
                         transfer.state == numberOf(AttachmentTransferState::Uploading);
    if (!current) {
        return progressAnswer(TransferStoreStatus::NotAllowed, transfer, attempt,
                              "attachment_upload_attempt_not_current");
    }
    // The full length is allowed and does not end the attempt, which stays open until its
    // completion or failure is recorded.
    if (progress.uploadedByteLength > attempt.byteLength) {
        return progressAnswer(TransferStoreStatus::InvalidCommand, transfer, attempt,
                              "attachment_upload_progress_exceeds_attempt");
    }
    // Progress never moves backwards, and a repeated report changes nothing.
    if (progress.uploadedByteLength <= attempt.uploadedByteLength) {
        return progressAnswer(TransferStoreStatus::AlreadyApplied, transfer, attempt);
    }
    if (!writeProgress(state.connection, progress) || !executeFixed(state.connection, kCommitSql)) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, std::nullopt,
                "attachment_upload_progress_commit_failed"};
    }
    rollback.dismiss();
    // Mirrors the one column the update set, so the answer needs no second read.
    attempt.uploadedByteLength = progress.uploadedByteLength;
    return progressAnswer(TransferStoreStatus::Applied, transfer, attempt);
}

// Walks the unfinished transfers one per call: no cursor starts the walk, and each returned id is
// the next cursor. With A, B and C in rowid order and B completed, the calls give A, then C, then
// none. The cursor's own transfer may have finished meanwhile, as only its rowid matters.
AttachmentTransferLoadResult SqliteRuntimeStore::nextRecoverableAttachmentTransfer(
    const std::optional<std::string>& cursor) {
    if (cursor && cursor->empty()) {
        return {RecordLoadStatus::failed, std::nullopt, kInvalidRecoveryCursor};
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    // Reads on this connection would see the uncommitted rows of an open transaction, which may
    // still be rolled back.
    if (state.transactionOpen.load()) {
        return {RecordLoadStatus::failed, std::nullopt, "attachment_transfer_transaction_open"};
    }
    // Autocommit reads: the lock keeps every other user of the connection out meanwhile.
    if (cursor && readAttachmentTransfer(state.connection, *cursor).code != RecordLoadStatus::found) {
        // Without this check a cursor naming no row would make the subquery NULL, no rowid would
        // compare greater, and the walk would seem to have ended.
        return {RecordLoadStatus::failed, std::nullopt, kInvalidRecoveryCursor};
    }
    std::string transferId;
    {
        sqlite::Statement statement(state.connection, kRecoverySql);
        const auto finished = [](AttachmentTransferState finishedState) {
            return static_cast<std::int64_t>(finishedState);
        };
        // A NULL fourth parameter switches the cursor condition off, so the search starts at the
        // lowest rowid.
        const bool bound = statement.bindInt64(1, finished(AttachmentTransferState::Completed)) &&
                           statement.bindInt64(2, finished(AttachmentTransferState::TerminalFailed)) &&
                           statement.bindInt64(3, finished(AttachmentTransferState::Cancelled)) &&
                           (cursor ? statement.bindText(4, *cursor) : statement.bindNull(4));
        // A failed bind counts as a failed step, so it is reported as a failure and not as the end
        // of the walk.
        const int step = bound ? statement.step() : SQLITE_ERROR;
        if (step == SQLITE_DONE) {
            return {RecordLoadStatus::none, std::nullopt, {}};
        }
        if (step == SQLITE_ROW) {
            transferId = statement.columnText(0);
        }
        // LIMIT 1 admits no second row, so a second step that does not report the end is a read
        // error.
        if (step != SQLITE_ROW || transferId.empty() || statement.step() != SQLITE_DONE) {
            return {RecordLoadStatus::failed, std::nullopt, "sqlite_attachment_recovery_read_failed"};
        }
    }
    // The query yields only an id. A transfer that cannot be read stops the walk here instead of
    // being skipped.
    AttachmentTransferRead found = readAttachmentTransfer(state.connection, transferId);
    if (found.code != RecordLoadStatus::found) {
        return {RecordLoadStatus::failed, std::nullopt, kCorruptTransferRecord};
    }
    return {RecordLoadStatus::found, std::move(found.transfer), {}};
}

}  // namespace vesk::runtime
