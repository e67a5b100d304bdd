// Drives the download of a received attachment without doing network work itself, then turns the
// downloaded chunks into the plaintext file.
//
// Download (resumeNext, storeDownloadedChunk): tells the client which chunk to fetch next (the
// lowest Pending one), stores each fetched body through the attachment storage and records the
// chunk Downloaded, records fetch failures as retryable or terminal, and moves the transfer to
// Authenticating when no chunk is left Pending. A late or repeated report is absorbed: a chunk
// already stored answers kAlreadyStored, a report for a transfer or attachment that moved on
// kNotCurrent, and neither changes anything.
//
// Assembly (assembleNext): decrypts and authenticates the downloaded chunks one per call, lowest
// index first, each from the ciphertext file the storage kept (checked against the identity and
// key recorded at download), writes its plaintext back and records it Authenticated; then moves
// the transfer to Assembling, has the storage join the plaintext chunks and records the file as
// the transfer's artifact, which completes it. The plaintext exists outside the storage only for
// one chunk, in wiping buffers.
//
// Every call does one unit of work and is safe to repeat; a retryable failure leaves the transfer
// in RetryPending and the next call that reaches it resumes at the same chunk. No state between
// calls and no locks: each store call is its own transaction. The ports are references, not
// owned, and must outlive the service.
#pragma once

#include "attachment_runtime/attachment_download_records.h"
#include "ports/attachment_crypto_ports.h"
#include "ports/attachment_local_storage_port.h"
#include "ports/attachment_transfer_store_port.h"
#include "ports/inbound_attachment_artifact_store_port.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vesk::runtime {

class AttachmentDownloadService {
public:
    AttachmentDownloadService(AttachmentTransferStorePort& store, InboundAttachmentArtifactStorePort& artifacts,
                              AttachmentLocalStoragePort& storage, AttachmentChunkDecryptorPort& decryptor)
        : store_(store), artifacts_(artifacts), storage_(storage), decryptor_(decryptor) {}

    // The next chunk to fetch of the first download (in creation order) that is waiting, being
    // downloaded, or waiting to retry its download.
    AttachmentDownloadStepResult resumeNext();

    // Records the client's result for `download`. `outcome` is an AttachmentFetchOutcome number;
    // `reason` is the client's error code of a failed fetch (may be empty).
    AttachmentInboundResult storeDownloadedChunk(const AttachmentChunkDownload& download, std::uint32_t outcome,
                                                 std::span<const std::uint8_t> body, std::string_view reason);

    // One unit of authentication or assembly on the first download that needs it.
    AttachmentInboundResult assembleNext();

private:
    AttachmentDownloadStepResult nextChunkOf(const AttachmentTransferTarget& target);
    AttachmentInboundResult failDownload(const AttachmentTransferTarget& target, std::string_view reason,
                                         bool retryable, std::optional<std::uint32_t> chunkIndex);
    AttachmentInboundResult storeBody(const AttachmentTransferTarget& target, std::uint32_t chunkIndex,
                                      std::span<const std::uint8_t> body);
    AttachmentInboundResult authenticateNext(const AttachmentTransferTarget& target, AttachmentTransfer transfer);
    AttachmentInboundResult assemble(const AttachmentTransferTarget& target, AttachmentTransfer transfer);

    AttachmentTransferStorePort& store_;
    InboundAttachmentArtifactStorePort& artifacts_;
    AttachmentLocalStoragePort& storage_;
    AttachmentChunkDecryptorPort& decryptor_;
};

}  // namespace vesk::runtime
