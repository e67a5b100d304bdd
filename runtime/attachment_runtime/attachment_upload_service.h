// Drives the upload of encrypted chunks without doing network work itself. `nextChunkToUpload`
// picks the lowest Encrypted chunk of the first uploading transfer (retrying one that waits after
// a passing upload failure), reads its ciphertext from the storage, opens an upload attempt and
// hands the client an AttachmentChunkUpload; `applyChunkUploadResult` takes the client's report
// back, checks that it is for the open attempt and the transfer's current shape, checks the
// server's receipt against the ciphertext, and records the chunk Uploaded or the failure as
// retryable (RetryPending) or terminal (TerminalFailed). When no chunk is left Encrypted the next
// step moves the transfer to Uploaded.
//
// A report that is not current answers kNotAllowed and changes nothing; a late report of an older
// attempt is refused by the store, which changes an attempt only while its sequence, chunk,
// identity and state still match. A receipt that disagrees with the ciphertext is terminal and
// never records the chunk. Only one chunk's ciphertext is read per step.
//
// No state and no locks: each store call is its own transaction; the ports are references, not
// owned, and must outlive the service.
#pragma once

#include "attachment_runtime/attachment_service_result.h"
#include "attachment_runtime/attachment_upload_records.h"
#include "ports/attachment_local_storage_port.h"
#include "ports/attachment_transfer_store_port.h"

#include <cstdint>
#include <string_view>

namespace vesk::runtime {

class AttachmentUploadService {
public:
    AttachmentUploadService(AttachmentTransferStorePort& store, AttachmentLocalStoragePort& storage)
        : store_(store), storage_(storage) {}

    AttachmentUploadStepResult nextChunkToUpload();

    // Statuses: kDone (the chunk is now Uploaded), kChunkDone (it already was), kNotAllowed (not
    // the open attempt, or a state that does not take it), kRetryPending, kStaleGeneration,
    // kNotFound, kFailedRetryable, kFailedTerminal, kStorageFailed.
    AttachmentServiceResult applyChunkUploadResult(const AttachmentChunkUpload& upload,
                                                   const AttachmentChunkUploadOutcome& outcome);

private:
    AttachmentUploadStepResult nextChunkOf(const AttachmentTransferTarget& target);
    AttachmentServiceResult failAttempt(const AttachmentChunkUpload& upload, std::string_view reason, bool retryable);
    AttachmentServiceResult failTransfer(const AttachmentTransferTarget& target, std::string_view reason,
                                         bool retryable, std::uint32_t chunkIndex);

    AttachmentTransferStorePort& store_;
    AttachmentLocalStoragePort& storage_;
};

}  // namespace vesk::runtime
