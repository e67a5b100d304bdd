/*
 * Gives a client one encrypted chunk at a time to send and turns its report into a store
 * transition. Picking walks the recoverable transfers by cursor, then loads the chosen one afresh,
 * checks the chunk's record and size, reads the ciphertext and only then opens an attempt.
 * Applying a report loads the transfer again and compares it with the handed-out record before the
 * outcome is looked at. Nothing is kept between the two calls: the record carries the attempt's
 * sequence back, and the store decides whether that attempt still counts.
 */
#include "attachment_runtime/attachment_upload_service.h"

#include "attachment/media_cache_rules.h"
#include "attachment_runtime/transfer_steps.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace vesk::runtime {
namespace {

using UploadStep = AttachmentUploadStepStatus;
using ServiceStatus = AttachmentServiceStatus;
using TransferState = AttachmentTransferState;

constexpr char kUploadTransferNotFound[] = "attachment_transfer_not_found";
// Answered in two cases: the record no longer matches the stored transfer, or it matches but the
// transfer or chunk is in a state that takes no report.
constexpr char kUploadAttemptNotCurrent[] = "attachment_upload_attempt_not_current";
// The chunk framing (format byte, nonce, tag) each ciphertext adds to its plaintext.
constexpr std::uint64_t kChunkFraming = kAttachmentEncryptedChunkMaxBytes - kAttachmentPlaintextChunkBytes;

// Builds the answers that carry no chunk, so `upload` stays empty; the one answer with a chunk,
// kChunkDue, is built directly at the end of nextChunkOf.
AttachmentUploadStepResult uploadStepResult(UploadStep status, std::optional<AttachmentTransfer> transfer,
                                            std::string reason = {}) {
    return {status, std::nullopt, std::move(transfer), std::move(reason)};
}

// A refused store answer as a step: NotAllowed 3, other generation 5, not found 6, else 9.
AttachmentUploadStepResult stepFailure(AttachmentTransferStoreResult stored) {
    AttachmentServiceResult failure = toServiceFailure(std::move(stored));
    UploadStep status = UploadStep::kStoreFailed;
    switch (failure.status) {
    case ServiceStatus::kNotAllowed:
        status = UploadStep::kNotAllowed;
        break;
    case ServiceStatus::kStaleGeneration:
        status = UploadStep::kStaleGeneration;
        break;
    case ServiceStatus::kNotFound:
        status = UploadStep::kNotFound;
        break;
    default:
        break;
    }
    return uploadStepResult(status, std::move(failure.transfer), std::move(failure.reason));
}

// A failure the service recorded (or tried to) as the step's answer.
AttachmentUploadStepResult recorded(UploadStep status, AttachmentServiceResult failure) {
    return uploadStepResult(status, std::move(failure.transfer), std::move(failure.reason));
}

// The ciphertext size of chunk `index` of a file of `byteLength` bytes in `chunkCount` chunks;
// empty when the shape does not hold.
std::optional<std::uint64_t> expectedCiphertextSize(std::uint64_t byteLength, std::uint32_t chunkCount,
                                                    std::uint32_t index) {
    // The stored count must agree with the count worked out from the file size, so a transfer
    // whose size and count contradict each other gets no size for any of its chunks. A file of 0
    // bytes has no valid chunk.
    if (index >= chunkCount || byteLength == 0 || mediaChunkCountFor(byteLength) != chunkCount) return std::nullopt;
    const std::uint64_t offset = std::uint64_t{index} * kAttachmentPlaintextChunkBytes;
    // Keeps the unsigned subtraction below from wrapping round to a huge remainder.
    if (offset >= byteLength) return std::nullopt;
    // With P for kAttachmentPlaintextChunkBytes, a file of 2P + 10 bytes in 3 chunks gives P plus
    // framing for index 0 and 1, which is exactly the permitted maximum, and 10 plus framing for
    // index 2.
    const std::uint64_t size = std::min(byteLength - offset, kAttachmentPlaintextChunkBytes) + kChunkFraming;
    if (size > kAttachmentEncryptedChunkMaxBytes) return std::nullopt;
    return size;
}

// Whether `upload` still describes the transfer and its chunk as they are stored.
bool uploadIsCurrent(const AttachmentTransfer& transfer, const AttachmentChunkUpload& upload) {
    // The index test must come first, as it guards the subscript into `chunks` below. The attempt
    // sequence is not compared in this function; it goes to the store with the complete or fail
    // command.
    if (transfer.direction != kAttachmentOutbound || upload.chunkIndex >= transfer.chunks.size()) return false;
    if (!transfer.attachmentId || !upload.attachmentId || *transfer.attachmentId != *upload.attachmentId) return false;
    if (!transfer.source || transfer.source->byteLength != upload.byteLength ||
        transfer.chunkCount != upload.chunkCount) {
        return false;
    }
    // Relies on a chunk's position in `chunks` being its chunkIndex, since the record was filled
    // from the chunk's own chunkIndex field.
    const AttachmentTransferChunk& chunk = transfer.chunks[upload.chunkIndex];
    // The stored identity and key are optional; an absent one compares unequal to every string, so
    // a chunk that has lost its ciphertext record is not current, even against an empty string.
    if (chunk.ciphertextIdentity != upload.ciphertextIdentity ||
        chunk.ciphertextStorageKey != upload.ciphertextStorageKey) {
        return false;
    }
    const std::optional<std::uint64_t> expected =
        expectedCiphertextSize(upload.byteLength, upload.chunkCount, upload.chunkIndex);
    // The ciphertext must come back at its full size, because the receipt's length is later
    // compared with this same buffer.
    return expected && upload.ciphertext.size() == *expected;
}

}  // namespace

// The first outbound transfer that is uploading, or waiting to resume uploading, decides the
// answer: a failure on it is returned at once and later transfers are not tried in the same call.
// Inbound transfers and those in other states are passed over.
AttachmentUploadStepResult AttachmentUploadService::nextChunkToUpload() {
    std::optional<std::string> cursor;
    for (;;) {
        AttachmentTransferLoadResult next = store_.nextRecoverableAttachmentTransfer(cursor);
        if (next.status == RecordLoadStatus::none) return uploadStepResult(UploadStep::kNothingToUpload, std::nullopt);
        if (next.status != RecordLoadStatus::found || !next.transfer) {
            return uploadStepResult(UploadStep::kStoreFailed, std::nullopt, std::move(next.reason));
        }
        const AttachmentTransfer& transfer = *next.transfer;
        const AttachmentTransferTarget target{transfer.transferId, transfer.generation};
        if (transfer.direction == kAttachmentOutbound) {
            // RetryPending alone is not enough: retryState names the state to go back to, and a
            // transfer waiting to resume some other stage is skipped here.
            if (isInState(transfer, TransferState::RetryPending) && transfer.retryState &&
                *transfer.retryState == numberOf(TransferState::Uploading)) {
                AttachmentTransferStoreResult retried = store_.retryAttachmentTransfer(target);
                if (!storeAccepted(retried.status)) {
                    AttachmentServiceResult failure = toServiceFailure(std::move(retried));
                    // Only a generation mismatch keeps its own status here; every other refused
                    // retry is answered kStoreFailed, with the store's reason.
                    const UploadStep status = failure.status == ServiceStatus::kStaleGeneration
                                                  ? UploadStep::kStaleGeneration
                                                  : UploadStep::kStoreFailed;
                    return uploadStepResult(status, std::move(failure.transfer), std::move(failure.reason));
                }
                // The copy in hand still says RetryPending, so nextChunkOf has to load the
                // transfer again to see it as Uploading.
                return nextChunkOf(target);
            }
            if (isInState(transfer, TransferState::Uploading)) return nextChunkOf(target);
        }
        // Moves the scan past a transfer that was skipped; without this the next round would ask
        // the store the same question and the loop would not advance.
        cursor = transfer.transferId;
    }
}

AttachmentUploadStepResult AttachmentUploadService::nextChunkOf(const AttachmentTransferTarget& target) {
    AttachmentTransferLoadResult loaded = store_.loadAttachmentTransfer(target.transferId);
    if (loaded.status == RecordLoadStatus::none) {
        return uploadStepResult(UploadStep::kNotFound, std::nullopt, kUploadTransferNotFound);
    }
    if (loaded.status != RecordLoadStatus::found || !loaded.transfer) {
        return uploadStepResult(UploadStep::kStoreFailed, std::nullopt, std::move(loaded.reason));
    }
    AttachmentTransfer& transfer = *loaded.transfer;
    // Compared before direction and state, because those of another generation say nothing about
    // the target.
    if (transfer.generation != target.generation) {
        return uploadStepResult(UploadStep::kStaleGeneration, std::move(loaded.transfer));
    }
    if (transfer.direction != kAttachmentOutbound) {
        return uploadStepResult(UploadStep::kNotAllowed, std::move(loaded.transfer));
    }
    if (isInState(transfer, TransferState::RetryPending)) {
        return uploadStepResult(UploadStep::kRetryPending, std::move(loaded.transfer));
    }
    if (!isInState(transfer, TransferState::Uploading)) {
        return uploadStepResult(UploadStep::kNotAllowed, std::move(loaded.transfer));
    }

    // Without an Encrypted chunk there is nothing to send, so the store is asked to finish the
    // upload; kAllUploaded is answered only once it accepts.
    const AttachmentTransferChunk* chunk = firstChunkIn(transfer, AttachmentChunkState::Encrypted);
    if (chunk == nullptr) {
        AttachmentTransferStoreResult finished =
            store_.advanceAttachmentTransfer(advanceCommand(target, AttachmentTransferStep::FinishUpload));
        if (storeAccepted(finished.status)) {
            return uploadStepResult(UploadStep::kAllUploaded, std::move(finished.transfer));
        }
        return stepFailure(std::move(finished));
    }
    const std::uint32_t index = chunk->chunkIndex;
    if (!transfer.attachmentId || !chunk->ciphertextIdentity || !chunk->ciphertextStorageKey) {
        return recorded(UploadStep::kFailedTerminal,
                        failTransfer(target, "attachment_upload_metadata_invalid", false, index));
    }
    // A missing source gives no size and so ends as a shape failure. Past this check
    // `transfer.source` is known to be present, which the dereference in the upload record below
    // depends on.
    const std::optional<std::uint64_t> expected =
        transfer.source ? expectedCiphertextSize(transfer.source->byteLength, transfer.chunkCount, index)
                        : std::nullopt;
    if (!expected) {
        return recorded(UploadStep::kFailedTerminal,
                        failTransfer(target, "attachment_upload_shape_invalid", false, index));
    }
    // Read before the attempt is begun, so a ciphertext that cannot be read leaves no attempt open
    // and fails the transfer itself.
    AttachmentLocalBytesResult read =
        storage_.readStoredChunk({*chunk->ciphertextStorageKey, *chunk->ciphertextIdentity, *expected});
    if (read.status != AttachmentLocalStorageStatus::ok) {
        // Only `failed` counts as passing and may be retried; any other status that is not ok
        // makes the transfer terminal.
        if (read.status == AttachmentLocalStorageStatus::failed) {
            return recorded(UploadStep::kFailedRetryable,
                            failTransfer(target, "attachment_upload_local_read_failed", true, index));
        }
        return recorded(UploadStep::kFailedTerminal,
                        failTransfer(target, "attachment_upload_ciphertext_unavailable", false, index));
    }
    AttachmentUploadAttemptResult begun = store_.beginAttachmentUploadAttempt(
        {target.transferId, target.generation, index, *chunk->ciphertextIdentity, *expected});
    // The chunk is handed out only on Applied together with an attempt, since the attempt's
    // sequence has to travel in the record.
    if (begun.status != AttachmentTransferStoreStatus::Applied || !begun.attempt) {
        return stepFailure({begun.status, std::move(begun.transfer), std::move(begun.reason)});
    }
    // Filled by position, so the values must keep the order of the fields in
    // AttachmentChunkUpload. The ciphertext is copied, so the record does not depend on `read`
    // after the return.
    AttachmentChunkUpload upload{target.transferId,
                                 target.generation,
                                 begun.attempt->attemptSequence,
                                 transfer.attachmentId,
                                 transfer.source->byteLength,
                                 transfer.chunkCount,
                                 index,
                                 *chunk->ciphertextIdentity,
                                 {read.bytes.bytes().begin(), read.bytes.bytes().end()},
                                 *chunk->ciphertextStorageKey};
    return {UploadStep::kChunkDue, std::move(upload), std::move(begun.transfer), {}};
}

AttachmentServiceResult AttachmentUploadService::applyChunkUploadResult(const AttachmentChunkUpload& upload,
                                                                        const AttachmentChunkUploadOutcome& outcome) {
    // Puts the chunk index on each answer built here, so the client can match it to the chunk it
    // reported.
    const auto withChunk = [&upload](ServiceStatus status, std::optional<AttachmentTransfer> transfer,
                                     std::string reason = {}) {
        return AttachmentServiceResult{status, std::move(transfer), upload.chunkIndex, std::move(reason)};
    };
    AttachmentTransferLoadResult loaded = store_.loadAttachmentTransfer(upload.transferId);
    if (loaded.status == RecordLoadStatus::none) {
        return withChunk(ServiceStatus::kNotFound, std::nullopt, kUploadTransferNotFound);
    }
    if (loaded.status != RecordLoadStatus::found || !loaded.transfer) {
        return withChunk(ServiceStatus::kStorageFailed, std::nullopt, std::move(loaded.reason));
    }
    const AttachmentTransfer& transfer = *loaded.transfer;
    if (transfer.generation != upload.generation) return withChunk(ServiceStatus::kStaleGeneration, std::move(loaded.transfer));
    if (!uploadIsCurrent(transfer, upload)) return withChunk(ServiceStatus::kNotAllowed, std::move(loaded.transfer), kUploadAttemptNotCurrent);
    const AttachmentTransferChunk& chunk = transfer.chunks[upload.chunkIndex];
    // Tested before the transfer's state, so a repeated report still gets kChunkDone when the
    // transfer has since moved on. The outcome is not looked at, so a late failure report cannot
    // undo an uploaded chunk.
    if (chunk.state == numberOf(AttachmentChunkState::Uploaded)) {
        return withChunk(ServiceStatus::kChunkDone, std::move(loaded.transfer));
    }
    // The report is dropped without a store change, even an acceptance; the chunk comes up again
    // once nextChunkToUpload has retried the transfer.
    if (isInState(transfer, TransferState::RetryPending)) {
        return withChunk(ServiceStatus::kRetryPending, std::move(loaded.transfer));
    }
    if (!isInState(transfer, TransferState::Uploading) || chunk.state != numberOf(AttachmentChunkState::Encrypted)) {
        return withChunk(ServiceStatus::kNotAllowed, std::move(loaded.transfer), kUploadAttemptNotCurrent);
    }

    // The enum has a fixed 32-bit underlying type, so casting an unlisted number is well defined
    // and lands in the default case.
    switch (static_cast<AttachmentChunkUploadKind>(outcome.kind)) {
    case AttachmentChunkUploadKind::kAccepted:
    case AttachmentChunkUploadKind::kAlreadyAccepted: {
        // Both parts must match, for kAlreadyAccepted as well: a receipt with the right identity
        // but 99 bytes for a ciphertext of 100 is a conflict.
        if (outcome.receiptIdentity != upload.ciphertextIdentity ||
            outcome.receiptByteLength != upload.ciphertext.size()) {
            return failAttempt(upload, "attachment_chunk_upload_receipt_conflict", false);
        }
        AttachmentUploadAttemptResult completed = store_.completeAttachmentUploadAttempt(
            {{upload.transferId, upload.generation, upload.attemptSequence, upload.chunkIndex,
              upload.ciphertextIdentity},
             upload.ciphertextStorageKey});
        // kDone is about this chunk only. Even after the last one, the transfer stays Uploading
        // until a later nextChunkToUpload finds no Encrypted chunk.
        if (storeAccepted(completed.status)) return withChunk(ServiceStatus::kDone, std::move(completed.transfer));
        AttachmentServiceResult failure =
            toServiceFailure({completed.status, std::move(completed.transfer), std::move(completed.reason)});
        failure.chunkIndex = upload.chunkIndex;
        return failure;
    }
    case AttachmentChunkUploadKind::kPassingFailure:
        return failAttempt(upload, "attachment_chunk_upload_retryable", true);
    case AttachmentChunkUploadKind::kFailed:
        return failAttempt(upload, "attachment_chunk_upload_failed", false);
    // Takes kRefused, kRefusedOther and every number the enum does not list; all are terminal.
    default:
        return failAttempt(upload, "attachment_chunk_upload_rejected", false);
    }
}

// Closes the open attempt named by its sequence, chunk and identity. Used once a chunk has been
// handed out; failTransfer covers failures found before an attempt exists.
AttachmentServiceResult AttachmentUploadService::failAttempt(const AttachmentChunkUpload& upload,
                                                             std::string_view reason, bool retryable) {
    AttachmentUploadAttemptResult failed = store_.failAttachmentUploadAttempt(
        {{upload.transferId, upload.generation, upload.attemptSequence, upload.chunkIndex, upload.ciphertextIdentity},
         std::string(reason),
         retryable});
    if (storeAccepted(failed.status)) {
        return {retryable ? ServiceStatus::kFailedRetryable : ServiceStatus::kFailedTerminal,
                std::move(failed.transfer), upload.chunkIndex, std::string(reason)};
    }
    AttachmentServiceResult failure =
        toServiceFailure({failed.status, std::move(failed.transfer), std::move(failed.reason)});
    failure.chunkIndex = upload.chunkIndex;
    // The store's own reason wins; the upload failure's reason is used only when the store gave
    // none.
    if (failure.reason.empty()) failure.reason = reason;
    return failure;
}

// Fails the transfer as a whole: the command names no chunk or attempt, and chunkIndex only goes
// into the answer to show where the problem was found.
AttachmentServiceResult AttachmentUploadService::failTransfer(const AttachmentTransferTarget& target,
                                                              std::string_view reason, bool retryable,
                                                              std::uint32_t chunkIndex) {
    const AttachmentTransferFailureCommand command{target.transferId, target.generation, std::string(reason)};
    AttachmentTransferStoreResult failed = retryable ? store_.failAttachmentTransferRetryable(command)
                                                     : store_.failAttachmentTransferTerminal(command);
    if (storeAccepted(failed.status)) {
        return {retryable ? ServiceStatus::kFailedRetryable : ServiceStatus::kFailedTerminal,
                std::move(failed.transfer), chunkIndex, std::string(reason)};
    }
    AttachmentServiceResult failure = toServiceFailure(std::move(failed));
    failure.chunkIndex = chunkIndex;
    if (failure.reason.empty()) failure.reason = reason;
    return failure;
}

}  // namespace vesk::runtime
