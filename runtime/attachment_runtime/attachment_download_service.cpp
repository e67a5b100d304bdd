/*
 * Drives a download one chunk at a time: resumeNext picks a transfer, nextChunkOf names its first
 * pending chunk, and the client hands the fetched body to storeDownloadedChunk. Progress lives in
 * the transfer store, so nextChunkOf and storeDownloadedChunk reload the transfer and compare its
 * generation before acting. A body goes to local storage first and is recorded afterwards.
 * Failures of the fetch, the body or the local write go through failDownload, which writes them
 * into the transfer.
 */
#include "attachment_runtime/attachment_download_service.h"

#include "attachment_runtime/attachment_inbound_failures.h"
#include "attachment_runtime/transfer_steps.h"
#include "core/enum_number.h"

#include <string>
#include <utility>

namespace vesk::runtime {
namespace {

using DownloadStep = AttachmentDownloadStepStatus;
using Inbound = AttachmentInboundStatus;
using TransferStoreStatus = AttachmentTransferStoreStatus;
using TransferState = AttachmentTransferState;
using ChunkState = AttachmentChunkState;

// These strings are handed back as reasons, and those given to failDownload are also recorded as
// the transfer's error code, so changing one alters stored data as well as answers.
constexpr char kDownloadTransferNotFound[] = "attachment_transfer_not_found";
constexpr char kTransitionMissing[] = "attachment_download_transition_missing";
constexpr char kIdentityMissing[] = "attachment_download_identity_missing";
constexpr char kDownloadNotCurrent[] = "attachment_download_attempt_not_current";
constexpr char kFetchRetryable[] = "attachment_download_retryable";
constexpr char kFetchRejected[] = "attachment_download_rejected";
constexpr char kBodyInvalid[] = "attachment_download_body_invalid";
constexpr char kLocalResultInvalid[] = "attachment_download_local_result_invalid";
constexpr char kLocalWriteFailed[] = "attachment_download_local_write_failed";
constexpr char kDownloadCiphertextConflict[] = "attachment_download_ciphertext_conflict";

AttachmentDownloadStepResult stepAnswer(DownloadStep status, std::optional<AttachmentTransfer> transfer) {
    return {status, std::nullopt, std::move(transfer), {}};
}

}  // namespace

AttachmentDownloadStepResult AttachmentDownloadService::resumeNext() {
    // Holds the id of the last transfer passed over. It starts empty, which begins the walk at the
    // first recoverable transfer.
    std::optional<std::string> cursor;
    for (;;) {
        AttachmentTransferLoadResult next = store_.nextRecoverableAttachmentTransfer(cursor);
        if (next.status == RecordLoadStatus::none) {
            return stepAnswer(DownloadStep::kNothingToDownload, std::nullopt);
        }
        // A "found" without a record counts as a storage failure, which is what makes the
        // dereference below valid.
        if (next.status != RecordLoadStatus::found || !next.transfer) {
            return {DownloadStep::kStorageFailed, std::nullopt, std::nullopt, std::move(next.reason)};
        }
        const AttachmentTransfer& transfer = *next.transfer;
        const AttachmentTransferTarget target{transfer.transferId, transfer.generation};
        if (transfer.direction == kAttachmentInbound) {
            // Only a retry that leads back to Downloading belongs here; a transfer waiting to
            // retry another stage is passed over.
            if (isInState(transfer, TransferState::RetryPending) &&
                transfer.retryState == numberOf(TransferState::Downloading)) {
                // The retry must be accepted before nextChunkOf runs, because that method answers
                // kRetryPending for a transfer still in RetryPending. A refused retry ends the
                // walk with its failure instead of trying the next transfer.
                AttachmentTransferStoreResult retried = store_.retryAttachmentTransfer(target);
                if (!storeAccepted(retried.status)) {
                    return downloadStepFailure(std::move(retried));
                }
                return nextChunkOf(target);
            }
            if (isInState(transfer, TransferState::AwaitingDownload) ||
                isInState(transfer, TransferState::Downloading)) {
                return nextChunkOf(target);
            }
        }
        // Reached for outbound transfers and for inbound ones in other stages. Without moving the
        // cursor the loop would repeat the same lookup.
        cursor = transfer.transferId;
    }
}

AttachmentDownloadStepResult AttachmentDownloadService::nextChunkOf(const AttachmentTransferTarget& target) {
    AttachmentTransferLoadResult loaded = store_.loadAttachmentTransfer(target.transferId);
    if (loaded.status == RecordLoadStatus::none) {
        return {DownloadStep::kNotFound, std::nullopt, std::nullopt, kDownloadTransferNotFound};
    }
    if (loaded.status != RecordLoadStatus::found || !loaded.transfer) {
        return {DownloadStep::kStorageFailed, std::nullopt, std::nullopt, std::move(loaded.reason)};
    }
    std::optional<AttachmentTransfer> transfer = std::move(loaded.transfer);
    // A different generation means the caller's target refers to another attempt, so the current
    // record is returned unchanged.
    if (transfer->generation != target.generation) {
        return stepAnswer(DownloadStep::kStaleGeneration, std::move(transfer));
    }
    if (transfer->direction != kAttachmentInbound) {
        return stepAnswer(DownloadStep::kNotAllowed, std::move(transfer));
    }
    if (isInState(*transfer, TransferState::RetryPending)) {
        return stepAnswer(DownloadStep::kRetryPending, std::move(transfer));
    }
    // The move to Downloading is stored before a chunk is handed out, because storeDownloadedChunk
    // accepts a body only in that state.
    if (isInState(*transfer, TransferState::AwaitingDownload)) {
        AttachmentTransferStoreResult begun =
            store_.advanceAttachmentTransfer(advanceCommand(target, AttachmentTransferStep::BeginDownload));
        if (!storeAccepted(begun.status)) {
            return downloadStepFailure(std::move(begun));
        }
        // The chunk is chosen from the record the store returns, so an accepted step without one
        // cannot continue.
        if (!begun.transfer) {
            return {DownloadStep::kStorageFailed, std::nullopt, std::nullopt, kTransitionMissing};
        }
        transfer = std::move(begun.transfer);
    }
    // Catches the remaining states, such as a transfer that is already Authenticating or
    // Completed.
    if (!isInState(*transfer, TransferState::Downloading)) {
        return stepAnswer(DownloadStep::kNotAllowed, std::move(transfer));
    }
    // The client cannot address a chunk without the attachment id, and retrying would not supply
    // one, so the failure is terminal.
    if (!transfer->attachmentId) {
        AttachmentInboundResult failed = failDownload(target, kIdentityMissing, false, std::nullopt);
        return {DownloadStep::kFailedTerminal, std::nullopt, std::move(failed.transfer), std::move(failed.reason)};
    }
    // `pending` points into the transfer's chunks, so its index is copied into `download` before
    // the transfer is moved. With chunk 0 Downloaded and chunks 1 and 2 Pending, the answer names
    // chunk 1, and asking again names it again until its result is recorded.
    if (const AttachmentTransferChunk* pending = firstChunkIn(*transfer, ChunkState::Pending)) {
        AttachmentChunkDownload download{target.transferId, target.generation, *transfer->attachmentId,
                                         pending->chunkIndex};
        return {DownloadStep::kChunkDue, std::move(download), std::move(transfer), {}};
    }
    // No chunk is Pending any more, so the transfer moves on to authentication. Repeating the call
    // afterwards answers kNotAllowed, since the state is no longer Downloading.
    AttachmentTransferStoreResult authenticating =
        store_.advanceAttachmentTransfer(advanceCommand(target, AttachmentTransferStep::BeginAuthentication));
    if (!storeAccepted(authenticating.status)) {
        return downloadStepFailure(std::move(authenticating));
    }
    return stepAnswer(DownloadStep::kAllDownloaded, std::move(authenticating.transfer));
}

// The report is first matched against the stored transfer and only then is its outcome read, so a
// late or foreign report changes nothing. `outcome` is a raw number because it comes from the
// client.
AttachmentInboundResult AttachmentDownloadService::storeDownloadedChunk(const AttachmentChunkDownload& download,
                                                                        std::uint32_t outcome,
                                                                        std::span<const std::uint8_t> body,
                                                                        std::string_view reason) {
    const std::uint32_t index = download.chunkIndex;
    AttachmentTransferLoadResult loaded = store_.loadAttachmentTransfer(download.transferId);
    if (loaded.status == RecordLoadStatus::none) {
        return {Inbound::kNotFound, std::nullopt, index, kDownloadTransferNotFound};
    }
    if (loaded.status != RecordLoadStatus::found || !loaded.transfer) {
        return {Inbound::kStorageFailed, std::nullopt, index, std::move(loaded.reason)};
    }
    std::optional<AttachmentTransfer> transfer = std::move(loaded.transfer);
    if (transfer->generation != download.generation) {
        return {Inbound::kStaleGeneration, std::move(transfer), index, {}};
    }
    // The index test also guards the array access below: with 3 chunks only 0 to 2 pass. A
    // transfer without an attachment id never matches, as an empty optional differs from any
    // value.
    if (transfer->direction != kAttachmentInbound || transfer->attachmentId != download.attachmentId ||
        index >= transfer->chunks.size()) {
        return {Inbound::kNotCurrent, std::move(transfer), index, kDownloadNotCurrent};
    }
    const std::uint32_t chunkState = transfer->chunks[index].state;
    // The chunk is examined before the transfer's state so that a repeated report still answers
    // kAlreadyStored after the transfer has gone on to authentication. It also means that a late
    // failure report cannot fail a transfer whose chunk is already stored.
    if (chunkState != numberOf(ChunkState::Pending)) {
        const bool stored = chunkState == numberOf(ChunkState::Downloaded) ||
                            chunkState == numberOf(ChunkState::Authenticated) ||
                            chunkState == numberOf(ChunkState::Assembled);
        return stored ? AttachmentInboundResult{Inbound::kAlreadyStored, std::move(transfer), index, {}}
                      : AttachmentInboundResult{Inbound::kNotCurrent, std::move(transfer), index, kDownloadNotCurrent};
    }
    // The chunk is still missing, but the transfer has to be retried first, as resumeNext does;
    // the body is dropped and nothing is recorded.
    if (isInState(*transfer, TransferState::RetryPending)) {
        return {Inbound::kRetryPending, std::move(transfer), index, {}};
    }
    if (!isInState(*transfer, TransferState::Downloading)) {
        return {Inbound::kNotCurrent, std::move(transfer), index, kDownloadNotCurrent};
    }

    const AttachmentTransferTarget target{download.transferId, download.generation};
    // A passing failure leaves the transfer retryable. The client's own reason becomes the error
    // code when given, otherwise the fixed one is used.
    if (outcome == numberOf(AttachmentFetchOutcome::kPassing)) {
        return failDownload(target, reason.empty() ? kFetchRetryable : reason, true, index);
    }
    // Any number other than the two known outcomes lands here and ends the transfer for good.
    if (outcome != numberOf(AttachmentFetchOutcome::kReceived)) {
        return failDownload(target, reason.empty() ? kFetchRejected : reason, false, index);
    }
    // The upper bound applies to ciphertext, so it is the encrypted chunk size, the same limit
    // encryptChunk puts on its output.
    if (body.empty() || body.size() > kAttachmentEncryptedChunkMaxBytes) {
        return failDownload(target, kBodyInvalid, false, index);
    }
    return storeBody(target, index, body);
}

AttachmentInboundResult AttachmentDownloadService::storeBody(const AttachmentTransferTarget& target,
                                                             std::uint32_t chunkIndex,
                                                             std::span<const std::uint8_t> body) {
    // Storing comes before recording, so the record never points to a blob that was not written.
    // If the process stops in between, the chunk is still Pending and is fetched again.
    const AttachmentLocalStorageResult stored = storage_.storeChunk(target, chunkIndex, body);
    if (stored.succeededWithBlob()) {
        // The content identity and storage key tie the chunk's record to the blob just written.
        const AttachmentTransferChunkCommand command{target.transferId, target.generation,
                                                     numberOf(AttachmentChunkStep::Download), chunkIndex,
                                                     stored.blob->contentIdentity, stored.blob->storageKey};
        AttachmentTransferStoreResult recorded = store_.applyAttachmentChunk(command);
        // A refused record is answered as a store failure and not written into the transfer
        // through failDownload.
        if (!storeAccepted(recorded.status)) {
            return toInboundFailure(std::move(recorded), chunkIndex);
        }
        return {Inbound::kChunkStored, std::move(recorded.transfer), chunkIndex, {}};
    }
    // The storage reported success but named no blob, so there is nothing to record; the transfer
    // is marked retryable.
    if (stored.succeeded()) {
        return failDownload(target, kLocalResultInvalid, true, chunkIndex);
    }
    // A failed write may succeed later and is retryable. Every other unsuccessful status falls
    // through to the conflict below, which is terminal, so a new storage status would be treated
    // as a conflict unless handled here.
    if (stored.status == AttachmentLocalStorageStatus::failed) {
        return failDownload(target, kLocalWriteFailed, true, chunkIndex);
    }
    return failDownload(target, kDownloadCiphertextConflict, false, chunkIndex);
}

// Records the failure first and reports it as kFailedRetryable or kFailedTerminal only when the
// store accepted it, so those two statuses mean the transfer itself carries the error.
// `chunkIndex` is only passed through to the answer and is empty when the failure concerns the
// whole transfer.
AttachmentInboundResult AttachmentDownloadService::failDownload(const AttachmentTransferTarget& target,
                                                                std::string_view reason, bool retryable,
                                                                std::optional<std::uint32_t> chunkIndex) {
    const AttachmentTransferFailureCommand command{target.transferId, target.generation, std::string(reason)};
    AttachmentTransferStoreResult recorded = retryable ? store_.failAttachmentTransferRetryable(command)
                                                       : store_.failAttachmentTransferTerminal(command);
    if (storeAccepted(recorded.status)) {
        return {retryable ? Inbound::kFailedRetryable : Inbound::kFailedTerminal, std::move(recorded.transfer),
                chunkIndex, std::string(reason)};
    }
    AttachmentInboundResult failure = toInboundFailure(std::move(recorded), chunkIndex);
    // The store's own reason takes precedence; the original one fills in only when the store gave
    // none, so the cause is not lost.
    if (failure.reason.empty()) {
        failure.reason = reason;
    }
    return failure;
}

}  // namespace vesk::runtime
