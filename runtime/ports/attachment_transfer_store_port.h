// Storage of attachment transfers: their rows, chunk states, upload attempts and recovery walk.
//
// Every operation that changes a transfer runs in its own transaction and is refused while an
// explicit transaction is open, instead of joining it.
#pragma once

#include "ports/attachment_transfer_store_result.h"

#include <optional>
#include <string>

namespace vesk::runtime {

class AttachmentTransferStorePort {
public:
    virtual ~AttachmentTransferStorePort() = default;

    // A transfer waiting for its retry returns to the state it failed in.
    virtual AttachmentTransferStoreResult retryAttachmentTransfer(const AttachmentTransferTarget& target) = 0;

    // Records how many bytes of the open upload attempt have gone out; never moves backwards.
    virtual AttachmentUploadAttemptResult recordAttachmentUploadProgress(const AttachmentUploadProgress& progress) = 0;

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
