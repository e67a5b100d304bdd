// Storage of attachment transfers: their rows, chunk states, upload attempts and recovery walk.
//
// Every operation that changes a transfer runs in its own transaction and is refused while an
// explicit transaction is open, instead of joining it. The operations are declared in their fixed
// slot order.
#pragma once

#include "ports/attachment_transfer_store_result.h"

#include <optional>
#include <string>
#include <string_view>

namespace vesk::runtime {

class AttachmentTransferStorePort {
public:
    virtual ~AttachmentTransferStorePort() = default;

    // Stores a new transfer (an upload in AwaitingSource or a download in AwaitingDownload, every
    // chunk Pending). The same transfer again is AlreadyApplied; another under its id Conflict.
    virtual AttachmentTransferStoreResult createAttachmentTransfer(const AttachmentTransfer& transfer) = 0;

    // Stores an upload whose content the service already holds: Uploaded, every chunk Reused.
    virtual AttachmentTransferStoreResult publishReusedAttachmentTransfer(const AttachmentTransfer& transfer) = 0;

    // One transition of the transfer model, applied to the stored transfer in one transaction.
    virtual AttachmentTransferStoreResult advanceAttachmentTransfer(
        const AttachmentTransferAdvanceCommand& command) = 0;
    virtual AttachmentTransferStoreResult applyAttachmentChunk(const AttachmentTransferChunkCommand& command) = 0;
    virtual AttachmentTransferStoreResult failAttachmentTransferRetryable(
        const AttachmentTransferFailureCommand& command) = 0;

    // A transfer waiting for its retry returns to the state it failed in.
    virtual AttachmentTransferStoreResult retryAttachmentTransfer(const AttachmentTransferTarget& target) = 0;

    virtual AttachmentTransferStoreResult failAttachmentTransferTerminal(
        const AttachmentTransferFailureCommand& command) = 0;

    // Cancels an upload and closes its open upload attempt; a repeat still closes the attempt.
    virtual AttachmentTransferStoreResult cancelAttachmentTransfer(const AttachmentTransferTarget& target) = 0;

    // Opens the next numbered attempt to upload one encrypted chunk of an uploading transfer.
    virtual AttachmentUploadAttemptResult beginAttachmentUploadAttempt(
        const AttachmentUploadAttemptCommand& command) = 0;

    // Records how many bytes of the open upload attempt have gone out; never moves backwards.
    virtual AttachmentUploadAttemptResult recordAttachmentUploadProgress(const AttachmentUploadProgress& progress) = 0;

    // The open attempt's chunk is uploaded: the chunk moves to Uploaded, the attempt completes.
    virtual AttachmentUploadAttemptResult completeAttachmentUploadAttempt(
        const AttachmentUploadCompletion& completion) = 0;

    // The open attempt failed: the transfer fails (retryable or for good), the attempt too.
    virtual AttachmentUploadAttemptResult failAttachmentUploadAttempt(const AttachmentUploadFailure& failure) = 0;

    // The stored transfer with its chunks: found, none, or failed (empty id, open explicit
    // transaction, unreadable row).
    virtual AttachmentTransferLoadResult loadAttachmentTransfer(std::string_view transferId) = 0;

    // The first unfinished transfer created after the cursor's (no cursor: the first of all) that
    // is work now. Walk by passing the id of the transfer last given.
    virtual AttachmentTransferLoadResult nextRecoverableAttachmentTransfer(
        const std::optional<std::string>& cursor) = 0;

protected:
    AttachmentTransferStorePort() = default;
    AttachmentTransferStorePort(const AttachmentTransferStorePort&) = default;
    AttachmentTransferStorePort& operator=(const AttachmentTransferStorePort&) = default;
};

}  // namespace vesk::runtime
