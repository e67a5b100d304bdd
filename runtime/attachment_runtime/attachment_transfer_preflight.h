// One change of an upload that needs both the attachment storage and the store: the transfer is
// loaded and checked (it exists, belongs to the caller's generation, its state takes the change),
// the storage writes or finds the file, and one store transition records the file on the
// transfer. Used by the preparation (source, material) and by chunk recovery (encrypted chunks).
//
// Every operation answers the store's own AttachmentTransferStoreResult (0..10): the store's
// answer to the transition, or the refusal that came first. A storage write that succeeded before
// a refused transition leaves a file the store does not record; writing the same bytes again finds
// it (storage status verified), so every operation is safe to repeat.
//
// No state and no locks: the two ports are references, not owned, and must outlive the preflight.
#pragma once

#include "ports/attachment_local_storage_port.h"
#include "ports/attachment_transfer_store_port.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vesk::runtime {

class AttachmentTransferPreflight {
public:
    AttachmentTransferPreflight(AttachmentTransferStorePort& store, AttachmentLocalStoragePort& storage)
        : store_(store), storage_(storage) {}

    // The stored transfer, answered AlreadyApplied (1) when it belongs to the target's generation
    // and GenerationMismatch (8) when not. An empty id or generation 0 is InvalidCommand (4)
    // "invalid_attachment_transfer_target" without reaching the store; a missing transfer NotFound.
    AttachmentTransferStoreResult check(const AttachmentTransferTarget& target);

    // Upload in AwaitingSource or SourceStored: the host's file becomes the stored source.
    AttachmentTransferStoreResult storeSource(const AttachmentTransferTarget& target, std::string_view sourcePath);
    // Upload in AwaitingSource or SourceStored: a media cache entry becomes the stored source.
    AttachmentTransferStoreResult snapshotCachedSource(const AttachmentTransferTarget& target,
                                                       const AttachmentStoredBlob& cached);
    // Upload in SourceStored or MaterialReady: records the attachment id and crypto record.
    AttachmentTransferStoreResult attachMaterial(const AttachmentTransferTarget& target,
                                                 const AttachmentId& attachmentId,
                                                 std::span<const std::uint8_t> opaqueCryptoRecord);
    // Upload in Encrypting or Uploading: stores the chunk's ciphertext and records it Encrypted.
    AttachmentTransferStoreResult storeEncryptedChunk(const AttachmentTransferTarget& target, std::uint32_t chunkIndex,
                                                      std::span<const std::uint8_t> ciphertext);
    // Upload in Encrypting..Sent or Completed: finds the chunk's stored ciphertext and records it
    // Encrypted (AlreadyApplied when it already is). NotFound (9) when no ciphertext is stored.
    AttachmentTransferStoreResult checkStoredChunk(const AttachmentTransferTarget& target, std::uint32_t chunkIndex);

private:
    // check, then the direction and state test; Applied when the change may go ahead, with the
    // loaded transfer.
    AttachmentTransferStoreResult checkOutbound(const AttachmentTransferTarget& target, std::uint32_t lowestState,
                                                std::uint32_t highestState);
    AttachmentTransferStoreResult checkChunkOperation(const AttachmentTransferTarget& target, std::uint32_t chunkIndex,
                                                      bool storing);
    AttachmentTransferStoreResult recordSource(const AttachmentTransferTarget& target, AttachmentTransferStoreResult loaded,
                                               const AttachmentLocalStorageResult& stored);
    AttachmentTransferStoreResult recordChunk(const AttachmentTransferTarget& target, std::uint32_t chunkIndex,
                                              AttachmentTransferStoreResult loaded,
                                              const AttachmentLocalStorageResult& stored);

    AttachmentTransferStorePort& store_;
    AttachmentLocalStoragePort& storage_;
};

}  // namespace vesk::runtime
