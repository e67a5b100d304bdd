/*
 * Guards the storage and store work on outbound transfers. Each operation loads the transfer,
 * checks generation, direction and state, then does its storage work if it has any, and last
 * records the result as a store transition. Storage comes before the record, so a transition is
 * written only once the storage has answered with a blob; a stop in between leaves the record
 * unchanged and the call can be repeated. Nothing is kept between calls, and the checks are
 * separate from the transition that follows them.
 */
#include "attachment_runtime/attachment_transfer_preflight.h"

#include "core/enum_number.h"

#include <utility>
#include <vector>

namespace vesk::runtime {
namespace {

using TransferStoreStatus = AttachmentTransferStoreStatus;
using TransferState = AttachmentTransferState;

constexpr char kInvalidTarget[] = "invalid_attachment_transfer_target";
constexpr char kPreflightTransferNotFound[] = "attachment_transfer_not_found";
constexpr char kPreflightFailed[] = "attachment_transfer_preflight_failed";

// A storage answer that is not a success with a blob, as a store answer about the loaded transfer.
AttachmentTransferStoreResult toStoreFailure(const AttachmentLocalStorageResult& stored,
                                             std::optional<AttachmentTransfer> transfer) {
    TransferStoreStatus status = TransferStoreStatus::StorageFailed;
    switch (stored.status) {
    case AttachmentLocalStorageStatus::mismatch:
        status = TransferStoreStatus::Conflict;
        break;
    case AttachmentLocalStorageStatus::invalid:
        status = TransferStoreStatus::InvalidCommand;
        break;
    case AttachmentLocalStorageStatus::missing:
        status = TransferStoreStatus::NotFound;
        break;
    // A success that came without a blob also ends here, as StorageFailed, because there is
    // nothing to record.
    default:
        break;
    }
    return {status, std::move(transfer), stored.reason};
}

}  // namespace

// Loads the transfer and compares generations without writing. AlreadyApplied means here that the
// transfer was found and its generation matches; checkOutbound and checkChunkOperation turn it
// into their own verdict.
AttachmentTransferStoreResult AttachmentTransferPreflight::check(const AttachmentTransferTarget& target) {
    // Generation 0 counts as unset, so it is refused before the store is asked.
    if (target.transferId.empty() || target.generation == 0) {
        return {TransferStoreStatus::InvalidCommand, std::nullopt, kInvalidTarget};
    }
    AttachmentTransferLoadResult loaded = store_.loadAttachmentTransfer(target.transferId);
    if (loaded.status == RecordLoadStatus::none) {
        return {TransferStoreStatus::NotFound, std::nullopt, kPreflightTransferNotFound};
    }
    if (loaded.status != RecordLoadStatus::found || !loaded.transfer) {
        return {TransferStoreStatus::StorageFailed, std::nullopt,
                loaded.reason.empty() ? kPreflightFailed : loaded.reason};
    }
    // On a mismatch the loaded transfer is still returned, so the caller can see which generation
    // is current.
    const TransferStoreStatus status = loaded.transfer->generation == target.generation
                                           ? TransferStoreStatus::AlreadyApplied
                                           : TransferStoreStatus::GenerationMismatch;
    return {status, std::move(loaded.transfer), {}};
}

// Narrows check to outbound transfers whose state number lies between both bounds, ends included.
// Applied then means only that the work may start; no transition has been made yet.
AttachmentTransferStoreResult AttachmentTransferPreflight::checkOutbound(const AttachmentTransferTarget& target,
                                                                         std::uint32_t lowestState,
                                                                         std::uint32_t highestState) {
    AttachmentTransferStoreResult loaded = check(target);
    if (loaded.status != TransferStoreStatus::AlreadyApplied || !loaded.transfer) {
        return loaded;
    }
    const AttachmentTransfer& transfer = *loaded.transfer;
    const bool fits = transfer.direction == kAttachmentOutbound && transfer.state >= lowestState &&
                      transfer.state <= highestState;
    loaded.status = fits ? TransferStoreStatus::Applied : TransferStoreStatus::NotAllowed;
    return loaded;
}

// Decides whether a chunk may be written or read back. Writing needs Encrypting or Uploading,
// while reading is allowed over a wider range because stored chunks are still looked up later.
AttachmentTransferStoreResult AttachmentTransferPreflight::checkChunkOperation(const AttachmentTransferTarget& target,
                                                                               std::uint32_t chunkIndex, bool storing) {
    AttachmentTransferStoreResult loaded = check(target);
    if (loaded.status != TransferStoreStatus::AlreadyApplied || !loaded.transfer) {
        return loaded;
    }
    const AttachmentTransfer& transfer = *loaded.transfer;
    const std::uint32_t state = transfer.state;
    // Completed is tested apart from the range, so a state numbered between Sent and Completed is
    // refused for reading.
    const bool fits =
        transfer.direction == kAttachmentOutbound &&
        (storing ? state == numberOf(TransferState::Encrypting) || state == numberOf(TransferState::Uploading)
                 : (state >= numberOf(TransferState::Encrypting) && state <= numberOf(TransferState::Sent)) ||
                       state == numberOf(TransferState::Completed));
    // The index is judged only once the state fits, so a wrong state answers NotAllowed whatever
    // the index. With 3 chunks, index 2 passes and index 3 is an InvalidCommand.
    if (fits && chunkIndex >= transfer.chunkCount) {
        loaded.status = TransferStoreStatus::InvalidCommand;
    } else {
        loaded.status = fits ? TransferStoreStatus::Applied : TransferStoreStatus::NotAllowed;
    }
    return loaded;
}

// Ends both ways of storing a source. On a storage failure the answer carries the transfer loaded
// before the attempt; on success that copy is dropped and the store's own answer is returned.
AttachmentTransferStoreResult AttachmentTransferPreflight::recordSource(const AttachmentTransferTarget& target,
                                                                        AttachmentTransferStoreResult loaded,
                                                                        const AttachmentLocalStorageResult& stored) {
    if (!stored.succeededWithBlob()) {
        return toStoreFailure(stored, std::move(loaded.transfer));
    }
    AttachmentTransferAdvanceCommand command{target.transferId, target.generation,
                                             numberOf(AttachmentTransferStep::StoreSource), stored.blob, {}, {}};
    return store_.advanceAttachmentTransfer(command);
}

// Shared by writing and reading back: either way the blob the storage reports is recorded under
// the Encrypt step.
AttachmentTransferStoreResult AttachmentTransferPreflight::recordChunk(const AttachmentTransferTarget& target,
                                                                       std::uint32_t chunkIndex,
                                                                       AttachmentTransferStoreResult loaded,
                                                                       const AttachmentLocalStorageResult& stored) {
    if (!stored.succeededWithBlob()) {
        return toStoreFailure(stored, std::move(loaded.transfer));
    }
    // The blob can be dereferenced because succeededWithBlob was tested above.
    const AttachmentTransferChunkCommand command{target.transferId, target.generation,
                                                 numberOf(AttachmentChunkStep::Encrypt), chunkIndex,
                                                 stored.blob->contentIdentity, stored.blob->storageKey};
    return store_.applyAttachmentChunk(command);
}

// SourceStored is let through as well as AwaitingSource, so a repeated call reaches the store,
// which decides whether the blob fits what is already recorded.
AttachmentTransferStoreResult AttachmentTransferPreflight::storeSource(const AttachmentTransferTarget& target,
                                                                       std::string_view sourcePath) {
    AttachmentTransferStoreResult loaded =
        checkOutbound(target, numberOf(TransferState::AwaitingSource), numberOf(TransferState::SourceStored));
    if (loaded.status != TransferStoreStatus::Applied) {
        return loaded;
    }
    const AttachmentLocalStorageResult stored = storage_.storeSource(target, sourcePath);
    return recordSource(target, std::move(loaded), stored);
}

// Differs from storeSource only in where the bytes come from: the storage is handed a cached blob
// instead of a path.
AttachmentTransferStoreResult AttachmentTransferPreflight::snapshotCachedSource(const AttachmentTransferTarget& target,
                                                                                const AttachmentStoredBlob& cached) {
    AttachmentTransferStoreResult loaded =
        checkOutbound(target, numberOf(TransferState::AwaitingSource), numberOf(TransferState::SourceStored));
    if (loaded.status != TransferStoreStatus::Applied) {
        return loaded;
    }
    const AttachmentLocalStorageResult stored = storage_.snapshotCachedSource(target, cached);
    return recordSource(target, std::move(loaded), stored);
}

// Has no storage step: the attachment id and the crypto record travel inside the command itself.
// MaterialReady is allowed so that a repeat is answered by the store rather than refused here.
AttachmentTransferStoreResult AttachmentTransferPreflight::attachMaterial(
    const AttachmentTransferTarget& target, const AttachmentId& attachmentId,
    std::span<const std::uint8_t> opaqueCryptoRecord) {
    AttachmentTransferStoreResult loaded =
        checkOutbound(target, numberOf(TransferState::SourceStored), numberOf(TransferState::MaterialReady));
    if (loaded.status != TransferStoreStatus::Applied) {
        return loaded;
    }
    // The record is copied out of the caller's span into a SensitiveBytes, so the command does not
    // depend on the caller's buffer.
    const AttachmentTransferAdvanceCommand command{
        target.transferId,
        target.generation,
        numberOf(AttachmentTransferStep::CreateMaterial),
        std::nullopt,
        attachmentId,
        SensitiveBytes(std::vector<std::uint8_t>(opaqueCryptoRecord.begin(), opaqueCryptoRecord.end()))};
    return store_.advanceAttachmentTransfer(command);
}

// Checks state and index before the ciphertext reaches the storage, so a refused chunk leaves no
// file behind.
AttachmentTransferStoreResult AttachmentTransferPreflight::storeEncryptedChunk(const AttachmentTransferTarget& target,
                                                                               std::uint32_t chunkIndex,
                                                                               std::span<const std::uint8_t> ciphertext) {
    AttachmentTransferStoreResult loaded = checkChunkOperation(target, chunkIndex, true);
    if (loaded.status != TransferStoreStatus::Applied) {
        return loaded;
    }
    const AttachmentLocalStorageResult stored = storage_.storeChunk(target, chunkIndex, ciphertext);
    return recordChunk(target, chunkIndex, std::move(loaded), stored);
}

// Reads a chunk back and records what was found, so a chunk that was stored before its Encrypt
// step could be recorded is caught up without encrypting it again. A missing chunk answers
// NotFound together with the loaded transfer, so NotFound with a transfer means the chunk and
// without one the transfer itself.
AttachmentTransferStoreResult AttachmentTransferPreflight::checkStoredChunk(const AttachmentTransferTarget& target,
                                                                            std::uint32_t chunkIndex) {
    AttachmentTransferStoreResult loaded = checkChunkOperation(target, chunkIndex, false);
    if (loaded.status != TransferStoreStatus::Applied) {
        return loaded;
    }
    const AttachmentLocalStorageResult stored = storage_.readChunk(target, chunkIndex);
    return recordChunk(target, chunkIndex, std::move(loaded), stored);
}

}  // namespace vesk::runtime
