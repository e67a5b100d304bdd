/*
 * Resumes outbound transfers that stopped before all their chunks were encrypted. recoverNext
 * finds such a transfer and hands its target on; the transfer is then loaded afresh, brought to
 * Encrypting if needed, and one Pending chunk is either recorded from ciphertext already stored or
 * encrypted again from the source. Once no chunk is Pending, the transfer moves to the upload
 * stage instead. Chunk failures are written to the transfer before they are reported, so a later
 * call sees them.
 */
#include "attachment_runtime/attachment_chunk_recovery.h"

#include "attachment/media_cache_rules.h"
#include "attachment_runtime/transfer_steps.h"
#include "core/enum_number.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace vesk::runtime {
namespace {

using ServiceStatus = AttachmentServiceStatus;
using TransferStoreStatus = AttachmentTransferStoreStatus;
using TransferState = AttachmentTransferState;

// Retryable error codes.
constexpr char kRecoveryFailed[] = "attachment_chunk_recovery_failed";
constexpr char kSourceReadFailed[] = "attachment_source_read_failed";
constexpr char kEncryptRetryable[] = "attachment_chunk_encrypt_retryable";
constexpr char kChunkPersistFailed[] = "attachment_chunk_persist_failed";
// Terminal error codes.
constexpr char kRecoveryConflict[] = "attachment_chunk_recovery_conflict";
constexpr char kSourceShapeInvalid[] = "attachment_source_shape_invalid";
constexpr char kSourceUnavailable[] = "attachment_source_unavailable";
constexpr char kEncryptRejected[] = "attachment_chunk_encrypt_rejected";
constexpr char kChunkCiphertextConflict[] = "attachment_chunk_ciphertext_conflict";

constexpr char kRecoveryTransferNotFound[] = "attachment_transfer_not_found";

AttachmentServiceResult withTransfer(ServiceStatus status, std::optional<AttachmentTransfer> transfer) {
    return {status, std::move(transfer), std::nullopt, {}};
}

AttachmentServiceResult chunkDone(AttachmentTransferStoreResult stored, std::uint32_t chunkIndex) {
    return {ServiceStatus::kChunkDone, std::move(stored.transfer), chunkIndex, {}};
}

// The source range of chunk `index` when the source fits the transfer's chunk count.
struct SourceRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Requires the source size to need exactly the transfer's chunk count, so a source of another
// shape is refused instead of read at wrong offsets. The last chunk may be shorter: 600000 bytes
// need 3 chunks, and index 2 starts at 524288 with 75712 bytes.
std::optional<SourceRange> sourceRangeOf(const AttachmentTransfer& transfer, std::uint32_t index) {
    if (!transfer.source || transfer.source->byteLength == 0 || index >= transfer.chunkCount) {
        return std::nullopt;
    }
    const std::uint64_t byteLength = transfer.source->byteLength;
    const std::uint64_t offset = std::uint64_t{index} * kAttachmentPlaintextChunkBytes;
    // The offset test keeps the subtraction below from wrapping around.
    if (mediaChunkCountFor(byteLength) != transfer.chunkCount || offset >= byteLength) {
        return std::nullopt;
    }
    return SourceRange{offset, std::min(kAttachmentPlaintextChunkBytes, byteLength - offset)};
}

}  // namespace

// Ends at the first outbound transfer in a stage that encryption can resume and returns the result
// of one step for it. Transfers in other stages or of the other direction are passed over, and
// kNothingToDo means the walk reached its end.
AttachmentServiceResult AttachmentChunkRecovery::recoverNext() {
    std::optional<std::string> cursor;
    for (;;) {
        AttachmentTransferLoadResult next = store_.nextRecoverableAttachmentTransfer(cursor);
        if (next.status == RecordLoadStatus::none) {
            return {ServiceStatus::kNothingToDo, std::nullopt, std::nullopt, {}};
        }
        if (next.status != RecordLoadStatus::found || !next.transfer) {
            return {ServiceStatus::kStorageFailed, std::nullopt, std::nullopt, std::move(next.reason)};
        }
        const AttachmentTransfer& transfer = *next.transfer;
        const AttachmentTransferTarget target{transfer.transferId, transfer.generation};
        if (transfer.direction == kAttachmentOutbound) {
            // Only a retry that leads back to MaterialReady or Encrypting belongs here; one
            // waiting on another stage is left as it is.
            if (isInState(transfer, TransferState::RetryPending) && transfer.retryState &&
                (*transfer.retryState == numberOf(TransferState::MaterialReady) ||
                 *transfer.retryState == numberOf(TransferState::Encrypting))) {
                AttachmentTransferStoreResult retried = store_.retryAttachmentTransfer(target);
                if (!storeAccepted(retried.status)) {
                    return toServiceFailure(std::move(retried));
                }
                // Passes the target alone, so the state after the retry is read from the store
                // again and not taken from the copy in this loop.
                return recoverOutboundAttachmentChunks(target);
            }
            if (isInState(transfer, TransferState::MaterialReady) || isInState(transfer, TransferState::Encrypting)) {
                return recoverOutboundAttachmentChunks(target);
            }
        }
        cursor = transfer.transferId;
    }
}

// Performs one step for a named transfer: a single chunk, or the move to upload. A RetryPending
// transfer is reported and not restarted, since recoverNext makes that transition itself before it
// calls this method.
AttachmentServiceResult AttachmentChunkRecovery::recoverOutboundAttachmentChunks(
    const AttachmentTransferTarget& target) {
    AttachmentTransferLoadResult loaded = store_.loadAttachmentTransfer(target.transferId);
    if (loaded.status == RecordLoadStatus::none) {
        return {ServiceStatus::kNotFound, std::nullopt, std::nullopt, kRecoveryTransferNotFound};
    }
    if (loaded.status != RecordLoadStatus::found || !loaded.transfer) {
        return {ServiceStatus::kStorageFailed, std::nullopt, std::nullopt, std::move(loaded.reason)};
    }
    std::optional<AttachmentTransfer> transfer = std::move(loaded.transfer);
    // Checked before any change, so a target from another generation cannot advance the stored
    // transfer or touch its chunks.
    if (transfer->generation != target.generation) {
        return withTransfer(ServiceStatus::kStaleGeneration, std::move(transfer));
    }
    if (transfer->direction != kAttachmentOutbound) {
        return withTransfer(ServiceStatus::kNotAllowed, std::move(transfer));
    }
    if (isInState(*transfer, TransferState::RetryPending)) {
        return withTransfer(ServiceStatus::kRetryPending, std::move(transfer));
    }
    if (isInState(*transfer, TransferState::MaterialReady)) {
        AttachmentTransferStoreResult begun =
            store_.advanceAttachmentTransfer(advanceCommand(target, AttachmentTransferStep::BeginEncryption));
        // The new state is read from the returned transfer, so an accepted step without one cannot
        // continue.
        if (!storeAccepted(begun.status) || !begun.transfer) {
            return toServiceFailure(std::move(begun));
        }
        transfer = std::move(begun.transfer);
    }
    // Catches each remaining state, including one that BeginEncryption may have led to other than
    // Encrypting.
    if (!isInState(*transfer, TransferState::Encrypting)) {
        return withTransfer(ServiceStatus::kNotAllowed, std::move(transfer));
    }
    if (const AttachmentTransferChunk* pending = firstChunkIn(*transfer, AttachmentChunkState::Pending)) {
        return recoverChunk(target, *transfer, pending->chunkIndex);
    }
    // Reached only when no chunk is Pending. The result carries no chunk index, which sets this
    // step apart from a finished chunk.
    AttachmentTransferStoreResult uploading =
        store_.advanceAttachmentTransfer(advanceCommand(target, AttachmentTransferStep::BeginUpload));
    if (!storeAccepted(uploading.status)) {
        return toServiceFailure(std::move(uploading));
    }
    return withTransfer(ServiceStatus::kPhaseAdvanced, std::move(uploading.transfer));
}

// Looks for stored ciphertext first and encrypts only when there is none, so finished work is kept
// and a chunk does not get a second, different ciphertext.
AttachmentServiceResult AttachmentChunkRecovery::recoverChunk(const AttachmentTransferTarget& target,
                                                              const AttachmentTransfer& transfer,
                                                              std::uint32_t chunkIndex) {
    // A chunk encrypted and stored before the interruption only needs recording.
    AttachmentTransferStoreResult checked = preflight_.checkStoredChunk(target, chunkIndex);
    if (storeAccepted(checked.status)) {
        return chunkDone(std::move(checked), chunkIndex);
    }
    if (checked.status == TransferStoreStatus::StorageFailed) {
        return recordChunkFailure(target, kRecoveryFailed, true, chunkIndex);
    }
    // NotFound is the one answer that permits a new encryption. Any other refusal means that
    // something stands in the chunk's place which does not fit, and the transfer is failed for
    // good.
    if (checked.status != TransferStoreStatus::NotFound) {
        return recordChunkFailure(target, kRecoveryConflict, false, chunkIndex);
    }

    const std::optional<SourceRange> range = sourceRangeOf(transfer, chunkIndex);
    if (!range) {
        return recordChunkFailure(target, kSourceShapeInvalid, false, chunkIndex);
    }
    // Kept outside the block so that the ciphertext survives while the plaintext buffer ends with
    // its scope.
    AttachmentCryptoBytesResult encrypted;
    {
        const AttachmentLocalBytesResult plaintext = storage_.chunkSource(*transfer.source, range->offset, range->length);
        // A failed read may succeed later, so it is retryable. Any other status except ok means
        // that the source cannot supply this range, which ends the transfer.
        if (plaintext.status == AttachmentLocalStorageStatus::failed) {
            return recordChunkFailure(target, kSourceReadFailed, true, chunkIndex);
        }
        if (plaintext.status != AttachmentLocalStorageStatus::ok) {
            return recordChunkFailure(target, kSourceUnavailable, false, chunkIndex);
        }
        encrypted = encryptor_.encryptChunk(transfer.opaqueCryptoRecord.bytes(), chunkIndex, plaintext.bytes.bytes());
    }  // the plaintext is wiped here
    if (encrypted.status != numberOf(AttachmentChunkEncryptStatus::kEncrypted)) {
        // Only a missing engine or a lack of memory is worth another attempt with the same input;
        // the remaining statuses are final.
        const bool passing = encrypted.status == numberOf(AttachmentChunkEncryptStatus::kEngineUnavailable) ||
                             encrypted.status == numberOf(AttachmentChunkEncryptStatus::kOutOfMemory);
        return recordChunkFailure(target, passing ? kEncryptRetryable : kEncryptRejected, passing, chunkIndex);
    }
    AttachmentTransferStoreResult stored = preflight_.storeEncryptedChunk(target, chunkIndex, encrypted.bytes.bytes());
    // The bytes are no longer needed once the store call returns, so they are released before the
    // outcome is handled.
    encrypted.bytes = SensitiveBytes();
    if (storeAccepted(stored.status)) {
        return chunkDone(std::move(stored), chunkIndex);
    }
    // A conflict can mean that this chunk was stored after the first check. The second check
    // accepts that ciphertext if it fits the transfer, and only a chunk that still cannot be
    // accepted fails the transfer for good.
    if (stored.status == TransferStoreStatus::Conflict) {
        AttachmentTransferStoreResult again = preflight_.checkStoredChunk(target, chunkIndex);
        if (storeAccepted(again.status)) {
            return chunkDone(std::move(again), chunkIndex);
        }
        return recordChunkFailure(target, kChunkCiphertextConflict, false, chunkIndex);
    }
    // Covers every refusal other than a conflict. If the transfer itself has changed meanwhile,
    // the store can refuse this failure too, and that refusal is what gets reported.
    return recordChunkFailure(target, kChunkPersistFailed, true, chunkIndex);
}

// Writes the failure to the transfer and reports it as retryable or terminal only if the store
// accepted it, so the result does not claim a state that was never saved.
AttachmentServiceResult AttachmentChunkRecovery::recordChunkFailure(const AttachmentTransferTarget& target,
                                                                    const char* errorCode, bool retryable,
                                                                    std::uint32_t chunkIndex) {
    const AttachmentTransferFailureCommand command{target.transferId, target.generation, errorCode};
    AttachmentTransferStoreResult recorded = retryable ? store_.failAttachmentTransferRetryable(command)
                                                       : store_.failAttachmentTransferTerminal(command);
    if (storeAccepted(recorded.status)) {
        return {retryable ? ServiceStatus::kFailedRetryable : ServiceStatus::kFailedTerminal,
                std::move(recorded.transfer), chunkIndex, errorCode};
    }
    // The store's refusal takes precedence over the chunk's error. The chunk index is added for
    // the caller, and the original code becomes the reason only when the store gave none.
    AttachmentServiceResult failure = toServiceFailure(std::move(recorded));
    failure.chunkIndex = chunkIndex;
    if (failure.reason.empty()) {
        failure.reason = errorCode;
    }
    return failure;
}

}  // namespace vesk::runtime
