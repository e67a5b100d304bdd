// Finishes interrupted uploads after a restart: walks the uploads that stopped while their chunks
// were being encrypted, re-reads each missing chunk from the stored source, encrypts it, has it
// stored and recorded, and moves the upload on to Uploading when every chunk is encrypted.
//
// One call works on at most one chunk of one transfer (262144 bytes of plaintext), so the caller
// can interleave recovery with other work. Every failure that belongs to a transfer is written
// into it (RetryPending or TerminalFailed with its error code) so the next pass sees it; only a
// failure whose recording itself failed answers kStorageFailed. Plaintext and ciphertext live in
// wiping buffers for the one chunk.
//
// No state between calls and no locks: each store call is its own transaction. The ports are
// references, not owned, and must outlive the recovery.
#pragma once

#include "attachment_runtime/attachment_service_result.h"
#include "attachment_runtime/attachment_transfer_preflight.h"
#include "ports/attachment_crypto_ports.h"
#include "ports/attachment_local_storage_port.h"
#include "ports/attachment_transfer_store_port.h"

namespace vesk::runtime {

class AttachmentChunkRecovery {
public:
    AttachmentChunkRecovery(AttachmentTransferStorePort& store, AttachmentLocalStoragePort& storage,
                            AttachmentTransferPreflight& preflight, AttachmentChunkEncryptorPort& encryptor)
        : store_(store), storage_(storage), preflight_(preflight), encryptor_(encryptor) {}

    // One unit of recovery on the first upload (in creation order) that stopped in MaterialReady
    // or Encrypting, or waits to retry one of them; kNothingToDo when there is none.
    AttachmentServiceResult recoverNext();

    // One unit of recovery on the upload `target` names: the move to Encrypting, one chunk, or the
    // move to Uploading (kPhaseAdvanced) when no chunk is left.
    AttachmentServiceResult recoverOutboundAttachmentChunks(const AttachmentTransferTarget& target);

private:
    AttachmentServiceResult recoverChunk(const AttachmentTransferTarget& target, const AttachmentTransfer& transfer,
                                         std::uint32_t chunkIndex);
    AttachmentServiceResult recordChunkFailure(const AttachmentTransferTarget& target, const char* errorCode,
                                               bool retryable, std::uint32_t chunkIndex);

    AttachmentTransferStorePort& store_;
    AttachmentLocalStoragePort& storage_;
    AttachmentTransferPreflight& preflight_;
    AttachmentChunkEncryptorPort& encryptor_;
};

}  // namespace vesk::runtime
