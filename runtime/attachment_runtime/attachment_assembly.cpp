// AttachmentDownloadService::assembleNext: authentication of the downloaded chunks and the
// assembly of the file (see attachment_download_service.h for the contract).
#include "attachment_runtime/attachment_download_service.h"

#include "attachment_runtime/attachment_inbound_failures.h"
#include "attachment_runtime/transfer_steps.h"
#include "core/enum_number.h"

#include <string>
#include <utility>

namespace vesk::runtime {
namespace {

using Inbound = AttachmentInboundStatus;
using TransferState = AttachmentTransferState;
using StorageStatus = AttachmentLocalStorageStatus;

// Apart from this one, which is returned directly as a reason, these codes go to failDownload
// together with a flag that tells a passing failure from a lasting one.
constexpr char kRetryTransitionMissing[] = "attachment_retry_transition_missing";
constexpr char kMetadataInvalid[] = "attachment_downloaded_metadata_invalid";
constexpr char kCiphertextReadRetryable[] = "attachment_ciphertext_read_retryable";
constexpr char kCiphertextMismatch[] = "attachment_ciphertext_durable_mismatch";
constexpr char kDecryptRetryable[] = "attachment_decrypt_retryable";
constexpr char kDecryptRejected[] = "attachment_decrypt_rejected";
constexpr char kPlaintextWriteRetryable[] = "attachment_plaintext_write_retryable";
constexpr char kPlaintextConflict[] = "attachment_plaintext_conflict";
constexpr char kAssemblyRetryable[] = "attachment_assembly_retryable";
constexpr char kAssemblyConflict[] = "attachment_assembly_conflict";
constexpr char kAssemblyResultInvalid[] = "attachment_assembly_result_invalid";
constexpr char kCommitConflict[] = "attachment_assembly_commit_conflict";
constexpr char kCommitRetryable[] = "attachment_assembly_commit_retryable";

// Tells the decryption failures that another attempt may get past from those that it would only
// repeat. Any other status that is not kDecrypted is treated as a rejection of the chunk.
bool passingDecryptFailure(AttachmentChunkDecryptStatus status) {
    return status == AttachmentChunkDecryptStatus::kEngineUnavailable ||
           status == AttachmentChunkDecryptStatus::kOutOfMemory || status == AttachmentChunkDecryptStatus::kFailed;
}

}  // namespace

// Walks the recoverable transfers until one is inbound and in Authenticating or Assembling, then
// does a single step for it: one chunk authenticated, the move to assembly, or the assembly
// itself. A transfer with several chunks therefore needs several calls. Store errors end the walk
// at once instead of skipping to the next transfer.
AttachmentInboundResult AttachmentDownloadService::assembleNext() {
    std::optional<std::string> cursor;
    for (;;) {
        AttachmentTransferLoadResult next = store_.nextRecoverableAttachmentTransfer(cursor);
        if (next.status == RecordLoadStatus::none) {
            return {Inbound::kNothingToAssemble, std::nullopt, std::nullopt, {}};
        }
        if (next.status != RecordLoadStatus::found || !next.transfer) {
            return {Inbound::kStorageFailed, std::nullopt, std::nullopt, std::move(next.reason)};
        }
        AttachmentTransfer transfer = std::move(*next.transfer);
        const AttachmentTransferTarget target{transfer.transferId, transfer.generation};
        // A download waiting for a retry is taken up here only when the interrupted stage was one
        // of these two. An absent retryState equals neither number, so such a transfer is passed
        // over.
        if (transfer.direction == kAttachmentInbound && isInState(transfer, TransferState::RetryPending) &&
            (transfer.retryState == numberOf(TransferState::Authenticating) ||
             transfer.retryState == numberOf(TransferState::Assembling))) {
            AttachmentTransferStoreResult retried = store_.retryAttachmentTransfer(target);
            if (!storeAccepted(retried.status)) {
                return toInboundFailure(std::move(retried), std::nullopt);
            }
            if (!retried.transfer) {
                return {Inbound::kStorageFailed, std::nullopt, std::nullopt, kRetryTransitionMissing};
            }
            // The branches below must see the state after the retry. With the old copy the
            // transfer would still read as RetryPending and be skipped.
            transfer = std::move(*retried.transfer);
        }
        if (transfer.direction == kAttachmentInbound && isInState(transfer, TransferState::Authenticating)) {
            return authenticateNext(target, std::move(transfer));
        }
        if (transfer.direction == kAttachmentInbound && isInState(transfer, TransferState::Assembling)) {
            return assemble(target, std::move(transfer));
        }
        // Moves the search past this transfer; with an unchanged cursor the loop would ask the
        // store the same question again.
        cursor = target.transferId;
    }
}

// Takes one Downloaded chunk through locating, reading, decrypting, writing the plaintext and
// recording, in that order. The chunk is recorded last, so an interruption before that leaves it
// Downloaded and a later call takes it up again. Recording first could mark a chunk Authenticated
// with no plaintext behind it.
AttachmentInboundResult AttachmentDownloadService::authenticateNext(const AttachmentTransferTarget& target,
                                                                    AttachmentTransfer transfer) {
    const AttachmentTransferChunk* downloaded = firstChunkIn(transfer, AttachmentChunkState::Downloaded);
    // With no chunk left in Downloaded, the transfer is asked to move on to assembly. This tests
    // only for that one chunk state; whether the step is allowed is for the store to decide. The
    // assembly itself waits for a later call.
    if (downloaded == nullptr) {
        AttachmentTransferStoreResult assembling =
            store_.advanceAttachmentTransfer(advanceCommand(target, AttachmentTransferStep::BeginAssembly));
        if (!storeAccepted(assembling.status)) {
            return toInboundFailure(std::move(assembling), std::nullopt);
        }
        return {Inbound::kAllAuthenticated, std::move(assembling.transfer), std::nullopt, {}};
    }
    const AttachmentTransferChunk& chunk = *downloaded;
    const std::uint32_t index = chunk.chunkIndex;
    // Both values are dereferenced below, and another attempt would meet the same incomplete
    // record, so the failure is not marked as passing.
    if (!chunk.ciphertextIdentity || !chunk.ciphertextStorageKey) {
        return failDownload(target, kMetadataInvalid, false, index);
    }
    // The ciphertext must still be the file recorded at download: its key and digest unchanged.
    const AttachmentLocalStorageResult located = storage_.readChunk(target, index);
    if (!located.succeededWithBlob() || located.blob->contentIdentity != *chunk.ciphertextIdentity ||
        located.blob->storageKey != *chunk.ciphertextStorageKey) {
        // Only a failed storage call may pass. A chunk that is gone, or that is found under
        // another key or digest, no longer matches the record and counts as a mismatch.
        const bool passing = located.status == StorageStatus::failed;
        return failDownload(target, passing ? kCiphertextReadRetryable : kCiphertextMismatch, passing, index);
    }
    // Declared outside the block so that the plaintext outlives the ciphertext buffer, which is
    // needed only for the decryption.
    AttachmentChunkDecryptResult decrypted;
    {
        const AttachmentLocalBytesResult ciphertext = storage_.readStoredChunk(*located.blob);
        if (ciphertext.status != StorageStatus::ok) {
            const bool passing = ciphertext.status == StorageStatus::failed;
            return failDownload(target, passing ? kCiphertextReadRetryable : kCiphertextMismatch, passing, index);
        }
        decrypted = decryptor_.decryptChunk(transfer.opaqueCryptoRecord.bytes(), index, ciphertext.bytes.bytes());
    }  // the ciphertext is wiped here
    if (decrypted.status != AttachmentChunkDecryptStatus::kDecrypted) {
        const bool passing = passingDecryptFailure(decrypted.status);
        return failDownload(target, passing ? kDecryptRetryable : kDecryptRejected, passing, index);
    }
    const AttachmentLocalStorageResult written =
        storage_.storeAuthenticatedChunk(target, index, decrypted.plaintext.bytes());
    // Dropped before the write result is examined, so neither the failure path nor the recording
    // step keeps the plaintext in memory.
    decrypted.plaintext = SensitiveBytes();
    if (!written.succeeded()) {
        const bool passing = written.status == StorageStatus::failed;
        return failDownload(target, passing ? kPlaintextWriteRetryable : kPlaintextConflict, passing, index);
    }
    // The command names the ciphertext the plaintext came from, using the identity and key already
    // on the chunk. The location of the plaintext is not passed on, as assemble asks the storage
    // for the chunks by target and count.
    const AttachmentTransferChunkCommand command{target.transferId, target.generation,
                                                 numberOf(AttachmentChunkStep::Authenticate), index,
                                                 *chunk.ciphertextIdentity, *chunk.ciphertextStorageKey};
    AttachmentTransferStoreResult recorded = store_.applyAttachmentChunk(command);
    // A refusal here is the store's own answer about the transfer, so it is translated and
    // returned without a further attempt to mark the transfer as failed.
    if (!storeAccepted(recorded.status)) {
        return toInboundFailure(std::move(recorded), index);
    }
    return {Inbound::kChunkAuthenticated, std::move(recorded.transfer), index, {}};
}

// Joins the authenticated chunks into one file and then records that file as the transfer's
// artifact. The file comes first because the artifact is built from its key, digest and length.
AttachmentInboundResult AttachmentDownloadService::assemble(const AttachmentTransferTarget& target,
                                                            AttachmentTransfer transfer) {
    const AttachmentLocalStorageResult assembled = storage_.assembleAuthenticatedChunks(target, transfer.chunkCount);
    if (!assembled.succeeded()) {
        // A missing piece counts as passing here, unlike in authenticateNext, where a missing
        // ciphertext is a lasting mismatch.
        const bool passing = assembled.status == StorageStatus::failed || assembled.status == StorageStatus::missing;
        return failDownload(target, passing ? kAssemblyRetryable : kAssemblyConflict, passing, std::nullopt);
    }
    // The artifact below reads the blob, so a success that carries none is turned into a passing
    // failure.
    if (!assembled.blob) {
        return failDownload(target, kAssemblyResultInvalid, true, std::nullopt);
    }
    const InboundAttachmentArtifact artifact{assembled.blob->storageKey, assembled.blob->contentIdentity,
                                             assembled.blob->byteLength};
    // An artifact that was already recorded counts as success, which lets a repeated call finish
    // after an interruption. The transfer returned with kAssembled is the copy loaded before this
    // call, so it still shows the Assembling state.
    switch (artifacts_.recordInboundAttachmentArtifact(target, artifact)) {
    case InboundAttachmentArtifactStatus::kRecorded:
    case InboundAttachmentArtifactStatus::kAlreadyRecorded:
        return {Inbound::kAssembled, std::move(transfer), std::nullopt, {}};
    case InboundAttachmentArtifactStatus::kConflict:
        return failDownload(target, kCommitConflict, false, std::nullopt);
    // This answer and the next two say that the target no longer fits the stored transfer. They
    // are returned as they are, without failDownload, so this call marks nothing as failed.
    case InboundAttachmentArtifactStatus::kNotAllowed:
        return {Inbound::kNotCurrent, std::nullopt, std::nullopt, {}};
    case InboundAttachmentArtifactStatus::kGenerationMismatch:
        return {Inbound::kStaleGeneration, std::nullopt, std::nullopt, {}};
    case InboundAttachmentArtifactStatus::kTransferNotFound:
        return {Inbound::kNotFound, std::nullopt, std::nullopt, {}};
    case InboundAttachmentArtifactStatus::kFailed:
        break;
    }
    // Reached for kFailed and for a status outside the listed ones; both leave the assembly open
    // to another attempt.
    return failDownload(target, kCommitRetryable, true, std::nullopt);
}

}  // namespace vesk::runtime
