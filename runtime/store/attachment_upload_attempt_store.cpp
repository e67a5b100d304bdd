// Upload attempts: each chunk upload of an uploading transfer is one numbered attempt, kept in the
// transfer's one runtime_attachment_upload_attempts row. Begin, complete and fail move the attempt
// row and the transfer (through the transfer model's transitions) in one transaction, so the two
// never disagree. A late answer for an earlier attempt no longer matches the stored row and
// changes nothing.
#include "attachment/attachment_transfer.h"
#include "core/enum_number.h"
#include "schema/sqlite_statement.h"
#include "store/attachment_transfer_rows.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <limits>
#include <mutex>
#include <utility>

namespace vesk::runtime {
namespace {

using TransferStoreStatus = AttachmentTransferStoreStatus;
using AttemptState = AttachmentUploadAttemptState;

// Begin also gives this reason when the chunk itself is not ready for upload, before it has looked
// at the attempt row.
constexpr char kStoredAttemptNotCurrent[] = "attachment_upload_attempt_not_current";
// Sequences are unsigned here but bound as signed 64-bit integers, so this is the highest number
// the row can hold.
constexpr std::uint64_t kLastSequence = std::numeric_limits<std::int64_t>::max();

// Inserts the transfer's attempt, or overwrites every column of the one it has.
constexpr char kWriteAttemptSql[] =
    "INSERT INTO runtime_attachment_upload_attempts(transfer_id,generation,attempt_sequence,chunk_index,"
    "ciphertext_identity,byte_length,uploaded_byte_length,state) VALUES(?1,?2,?3,?4,?5,?6,0,?7)"
    " ON CONFLICT(transfer_id) DO UPDATE SET generation=excluded.generation,"
    "attempt_sequence=excluded.attempt_sequence,chunk_index=excluded.chunk_index,"
    "ciphertext_identity=excluded.ciphertext_identity,byte_length=excluded.byte_length,"
    "uploaded_byte_length=excluded.uploaded_byte_length,state=excluded.state;";

// Ends the open attempt named by its five fields; ?6 is the new state.
constexpr char kEndAttemptSql[] =
    "UPDATE runtime_attachment_upload_attempts SET state=?6,"
    " uploaded_byte_length=CASE WHEN ?6=?8 THEN byte_length ELSE uploaded_byte_length END"
    " WHERE transfer_id=?1 AND generation=?2 AND attempt_sequence=?3 AND chunk_index=?4"
    " AND ciphertext_identity=?5 AND state=?7;";

// Insert and overwrite both count as one changed row, so the final check fits either case. The
// uploaded length is a literal 0 in the statement, so a new attempt never inherits the progress of
// the one it replaces.
bool writeAttempt(sqlite3* connection, const AttachmentUploadAttemptCommand& command, std::uint64_t sequence) {
    sqlite::Statement statement(connection, kWriteAttemptSql);
    return statement.bindText(1, command.transferId) &&
           statement.bindInt64(2, static_cast<std::int64_t>(command.generation)) &&
           statement.bindInt64(3, static_cast<std::int64_t>(sequence)) && statement.bindInt64(4, command.chunkIndex) &&
           statement.bindText(5, command.ciphertextIdentity) &&
           statement.bindInt64(6, static_cast<std::int64_t>(command.byteLength)) &&
           statement.bindInt64(7, numberOf(AttemptState::open)) && statement.step() == SQLITE_DONE &&
           sqlite::changedExactlyOneRow(connection);
}

// The eighth parameter is the number of the completed state, against which the statement's CASE
// tests the new state. With a byte length of 1000 and 400 uploaded, completing stores 1000 and
// failing leaves 400. An attempt that is no longer open matches no row, so the answer is false and
// the caller rolls back.
bool endAttempt(sqlite3* connection, const AttachmentUploadAttemptIdentity& attempt, AttemptState end) {
    sqlite::Statement statement(connection, kEndAttemptSql);
    return statement.bindText(1, attempt.transferId) &&
           statement.bindInt64(2, static_cast<std::int64_t>(attempt.generation)) &&
           statement.bindInt64(3, static_cast<std::int64_t>(attempt.attemptSequence)) &&
           statement.bindInt64(4, attempt.chunkIndex) && statement.bindText(5, attempt.ciphertextIdentity) &&
           statement.bindInt64(6, numberOf(end)) && statement.bindInt64(7, numberOf(AttemptState::open)) &&
           statement.bindInt64(8, numberOf(AttemptState::completed)) && statement.step() == SQLITE_DONE &&
           sqlite::changedExactlyOneRow(connection);
}

// The index is checked against the chunk list before it is used. The ciphertext identity must
// equal the one held by the chunk, so an upload cannot begin for other ciphertext, and a chunk
// already Uploaded is refused because only Encrypted qualifies.
bool chunkAwaitsUpload(const AttachmentTransfer& transfer, const AttachmentUploadAttemptCommand& command) {
    if (transfer.direction != kAttachmentOutbound || transfer.state != numberOf(AttachmentTransferState::Uploading) ||
        command.chunkIndex >= transfer.chunks.size()) {
        return false;
    }
    const AttachmentTransferChunk& chunk = transfer.chunks[command.chunkIndex];
    return chunk.state == numberOf(AttachmentChunkState::Encrypted) &&
           chunk.ciphertextIdentity == command.ciphertextIdentity;
}

// Takes copies of both records, which lets readOwner move its own out after it has built a
// refusal.
AttachmentUploadAttemptResult attemptAnswer(TransferStoreStatus status, const AttachmentTransfer& transfer,
                                            const AttachmentUploadAttempt& attempt, std::string reason = {}) {
    return AttachmentUploadAttemptResult{status, transfer, attempt, std::move(reason)};
}

// The owner read shared by completion and failure: the transfer and its attempt row, or the
// answer that ends the call (the caller's guard rolls back).
struct AttemptOwner {
    // Can be set beside a refusal, so callers test `refusal` first.
    std::optional<AttachmentTransfer> transfer;
    // Without a refusal this has a nonzero sequence and matches the caller's identity, but it may
    // be in any state.
    std::optional<AttachmentUploadAttempt> attempt;
    // When empty, both other fields are set and the transfer is of the caller's generation.
    std::optional<AttachmentUploadAttemptResult> refusal;
};

// Checks who the call is about, not whether the attempt is still open. The callers judge the state
// themselves, because an ended attempt may mean a repeated request that deserves AlreadyApplied.
AttemptOwner readOwner(sqlite3* connection, const AttachmentUploadAttemptIdentity& identity, const char* ownerMissing) {
    AttemptOwner owner;
    AttachmentTransferRead stored = readAttachmentTransfer(connection, identity.transferId);
    std::optional<AttachmentUploadAttempt> attempt = readAttachmentUploadAttempt(connection, identity.transferId);
    // NotFound is kept for an absent transfer. A readable transfer with an unreadable attempt row
    // gives StorageFailed, and that transfer still goes out with the answer.
    if (stored.code != RecordLoadStatus::found || !attempt) {
        owner.refusal = AttachmentUploadAttemptResult{
            stored.code == RecordLoadStatus::none ? TransferStoreStatus::NotFound : TransferStoreStatus::StorageFailed,
            std::move(stored.transfer), std::nullopt, ownerMissing};
        return owner;
    }
    // The generation comes first, so a call from another generation gets GenerationMismatch even
    // though its attempt would not match either.
    if (identity.generation != stored.transfer->generation) {
        owner.refusal = attemptAnswer(TransferStoreStatus::GenerationMismatch, *stored.transfer, *attempt);
    } else if (attempt->attemptSequence == 0 || !attempt->matches(identity)) {
        // Sequence 0 stands for no attempt row, so a completion or failure sent before any begin
        // ends here and not in NotFound.
        owner.refusal =
            attemptAnswer(TransferStoreStatus::NotAllowed, *stored.transfer, *attempt, kStoredAttemptNotCurrent);
    }
    owner.transfer = std::move(stored.transfer);
    owner.attempt = std::move(attempt);
    return owner;
}

}  // namespace

// Compares identity alone; the state and the lengths are left to the caller. One differing field
// is enough: once begin has written sequence 4, a report for sequence 3 of the same chunk no
// longer matches.
bool AttachmentUploadAttempt::matches(const AttachmentUploadAttemptIdentity& identity) const {
    return transferId == identity.transferId && generation == identity.generation &&
           attemptSequence == identity.attemptSequence && chunkIndex == identity.chunkIndex &&
           ciphertextIdentity == identity.ciphertextIdentity;
}

// Opens the next attempt and writes only the attempt row; the transfer is read to check the
// command. An attempt still open is not an obstacle: it is overwritten, and later reports under
// its number are refused. Calling begin twice therefore gives two different sequences, not
// AlreadyApplied.
AttachmentUploadAttemptResult SqliteRuntimeStore::beginAttachmentUploadAttempt(
    const AttachmentUploadAttemptCommand& command) {
    if (!command.isValid()) {
        return {TransferStoreStatus::InvalidCommand, std::nullopt, std::nullopt, "invalid_attachment_upload_attempt"};
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    if (state.transactionOpen.load() || !executeFixed(state.connection, kBeginImmediateSql)) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, std::nullopt,
                "attachment_upload_attempt_transaction_begin_failed"};
    }
    // Refusals that wrote nothing still need the rollback, or the transaction would stay open on
    // the connection and make the next begin fail.
    sqlite::RollbackGuard rollback(state.connection);
    AttachmentTransferRead stored = readAttachmentTransfer(state.connection, command.transferId);
    if (stored.code == RecordLoadStatus::none) {
        return {TransferStoreStatus::NotFound, std::nullopt, std::nullopt, "attachment_transfer_not_found"};
    }
    if (stored.code != RecordLoadStatus::found) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, std::nullopt, "corrupt_attachment_transfer_record"};
    }
    const AttachmentTransfer& transfer = *stored.transfer;
    if (command.generation != transfer.generation) {
        return {TransferStoreStatus::GenerationMismatch, transfer, std::nullopt, {}};
    }
    if (!chunkAwaitsUpload(transfer, command)) {
        return {TransferStoreStatus::NotAllowed, transfer, std::nullopt, kStoredAttemptNotCurrent};
    }
    const std::optional<AttachmentUploadAttempt> previous =
        readAttachmentUploadAttempt(state.connection, command.transferId);
    // Taking an unreadable row for no attempt would restart the numbering at 1, and a late answer
    // to an old attempt could then match a new one.
    if (!previous) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, std::nullopt, "corrupt_attachment_upload_attempt"};
    }
    // Stops one short of overflow, so the increment below stays within the signed range.
    if (previous->attemptSequence >= kLastSequence) {
        return {TransferStoreStatus::StorageFailed, transfer, std::nullopt,
                "attachment_upload_attempt_sequence_exhausted"};
    }
    // A transfer without an attempt has sequence 0, so its first attempt is number 1; a stored 7
    // gives 8. The row is shared by all chunks of the transfer, so the count runs on from one
    // chunk to the next. Reading and writing it in one transaction keeps a number from being
    // handed out twice.
    const std::uint64_t sequence = previous->attemptSequence + 1;
    if (!writeAttempt(state.connection, command, sequence) || !executeFixed(state.connection, kCommitSql)) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, std::nullopt,
                "attachment_upload_attempt_commit_failed"};
    }
    rollback.dismiss();
    // Built from the values just bound, so it has to stay in step with writeAttempt: no bytes
    // uploaded and the state open.
    AttachmentUploadAttempt begun{command.transferId, command.generation, sequence,          command.chunkIndex,
                                  command.ciphertextIdentity, command.byteLength, 0, AttemptState::open};
    return attemptAnswer(TransferStoreStatus::Applied, transfer, begun);
}

// Moves the chunk through applyTransferChunk and ends the attempt as completed, both in one
// commit. A repeat is recognised before the state check, since a completed attempt would otherwise
// be refused as not open.
AttachmentUploadAttemptResult SqliteRuntimeStore::completeAttachmentUploadAttempt(
    const AttachmentUploadCompletion& completion) {
    const std::string& storageKey = completion.ciphertextStorageKey;
    // The limit counts bytes and is inclusive.
    if (storageKey.empty() || storageKey.size() > kAttachmentStorageKeyMaxBytes) {
        return {TransferStoreStatus::InvalidCommand, std::nullopt, std::nullopt,
                "invalid_attachment_upload_completion"};
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    if (state.transactionOpen.load() || !executeFixed(state.connection, kBeginImmediateSql)) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, std::nullopt,
                "attachment_upload_completion_transaction_begin_failed"};
    }
    sqlite::RollbackGuard rollback(state.connection);
    const AttachmentUploadAttemptIdentity& identity = completion.attempt;
    AttemptOwner owner = readOwner(state.connection, identity, "attachment_upload_completion_owner_missing");
    if (owner.refusal) {
        return std::move(*owner.refusal);
    }
    const AttachmentTransfer& transfer = *owner.transfer;
    AttachmentUploadAttempt attempt = *owner.attempt;
    // The index comes from the attempt row, which is stored apart from the chunks, so it is
    // checked before it is used.
    const bool chunkUploaded = attempt.chunkIndex < transfer.chunks.size() &&
                               transfer.chunks[attempt.chunkIndex].state == numberOf(AttachmentChunkState::Uploaded);
    // Both records must show the upload as done. A completed attempt whose chunk is no longer
    // Uploaded falls through to the refusal below.
    if (attempt.state == AttemptState::completed && chunkUploaded) {
        return attemptAnswer(TransferStoreStatus::AlreadyApplied, transfer, attempt);
    }
    if (attempt.state != AttemptState::open) {
        return attemptAnswer(TransferStoreStatus::NotAllowed, transfer, attempt, kStoredAttemptNotCurrent);
    }
    AttachmentTransfer changed = transfer;
    const AttachmentTransferChunkCommand upload{identity.transferId, identity.generation,
                                                numberOf(AttachmentChunkStep::Upload), identity.chunkIndex,
                                                identity.ciphertextIdentity, completion.ciphertextStorageKey};
    const AttachmentTransferTransitionStatus status = applyTransferChunk(changed, upload);
    const bool applied = status == AttachmentTransferTransitionStatus::Applied;
    // AlreadyApplied from the model does not end the call: the attempt row is still open at this
    // point and has to be closed.
    if (!applied && status != AttachmentTransferTransitionStatus::AlreadyApplied) {
        return attemptAnswer(toAttachmentTransferStoreStatus(status), transfer, attempt);
    }
    // When the model reported no change, the transfer update is skipped and only the attempt is
    // ended. A failure in any step leaves the guard armed, so a transfer already updated is rolled
    // back with the rest.
    if ((applied && !updateAttachmentTransferRow(state.connection, transfer, changed)) ||
        !endAttempt(state.connection, identity, AttemptState::completed) ||
        !executeFixed(state.connection, kCommitSql)) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, std::nullopt,
                "attachment_upload_completion_commit_failed"};
    }
    rollback.dismiss();
    // Repeats what the CASE in kEndAttemptSql did to the row, where the last reported progress may
    // have been lower.
    attempt.uploadedByteLength = attempt.byteLength;
    attempt.state = AttemptState::completed;
    // The answer is Applied even if the chunk needed no change, because the attempt row did move
    // from open to completed.
    return attemptAnswer(TransferStoreStatus::Applied, changed, attempt);
}

// Ends the attempt as failed and moves the transfer by the retryable or the terminal transition,
// as the flag says. Unlike completion, it goes on only when the model answers Applied; with any
// other status the attempt stays open.
AttachmentUploadAttemptResult SqliteRuntimeStore::failAttachmentUploadAttempt(const AttachmentUploadFailure& failure) {
    if (failure.errorCode.empty()) {
        return {TransferStoreStatus::InvalidCommand, std::nullopt, std::nullopt, "invalid_attachment_upload_failure"};
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    if (state.transactionOpen.load() || !executeFixed(state.connection, kBeginImmediateSql)) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, std::nullopt,
                "attachment_upload_failure_transaction_begin_failed"};
    }
    sqlite::RollbackGuard rollback(state.connection);
    const AttachmentUploadAttemptIdentity& identity = failure.attempt;
    AttemptOwner owner = readOwner(state.connection, identity, "attachment_upload_failure_owner_missing");
    if (owner.refusal) {
        return std::move(*owner.refusal);
    }
    const AttachmentTransfer& transfer = *owner.transfer;
    const AttachmentUploadAttempt& attempt = *owner.attempt;
    // The attempt row does not record whether the failure was retryable, so the transfer's state
    // has to tell. With the transfer in RetryPending, a repeated retryable failure is
    // AlreadyApplied, while a terminal one for the same attempt is NotAllowed. Once the transfer
    // has left that state, the repeat is refused too.
    if (attempt.state == AttemptState::failed) {
        const AttachmentTransferState failedIn =
            failure.retryable ? AttachmentTransferState::RetryPending : AttachmentTransferState::TerminalFailed;
        return transfer.state == numberOf(failedIn)
                   ? attemptAnswer(TransferStoreStatus::AlreadyApplied, transfer, attempt)
                   : attemptAnswer(TransferStoreStatus::NotAllowed, transfer, attempt, kStoredAttemptNotCurrent);
    }
    // Only a completed attempt can still arrive here among the ended ones, and its upload is not
    // turned into a failure afterwards.
    if (attempt.state != AttemptState::open) {
        return attemptAnswer(TransferStoreStatus::NotAllowed, transfer, attempt, kStoredAttemptNotCurrent);
    }
    // The original stays unchanged as the answer to a refusal and as the base for the row update.
    AttachmentTransfer changed = transfer;
    const AttachmentTransferFailureCommand command{identity.transferId, identity.generation, failure.errorCode};
    const AttachmentTransferTransitionStatus status =
        failure.retryable ? failTransferRetryable(changed, command) : failTransferTerminal(changed, command);
    if (status != AttachmentTransferTransitionStatus::Applied) {
        return attemptAnswer(toAttachmentTransferStoreStatus(status), transfer, attempt);
    }
    // If the attempt cannot be ended, the transfer's new state is rolled back with it, so the
    // transfer never shows a failure while its attempt stays open.
    if (!updateAttachmentTransferRow(state.connection, transfer, changed) ||
        !endAttempt(state.connection, identity, AttemptState::failed) || !executeFixed(state.connection, kCommitSql)) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, std::nullopt,
                "attachment_upload_failure_commit_failed"};
    }
    rollback.dismiss();
    // Only the state differs from the row as read; the uploaded length keeps the last recorded
    // progress, as in the database.
    AttachmentUploadAttempt failed = attempt;
    failed.state = AttemptState::failed;
    return attemptAnswer(TransferStoreStatus::Applied, changed, failed);
}

}  // namespace vesk::runtime
