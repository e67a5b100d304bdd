// The answer the outbound attachment services share (chunk recovery, preparation, upload): what
// was done, the transfer after the operation, the chunk worked on and, on failure, why. The
// numbers cross the C interface, so they never change.
#pragma once

#include "ports/attachment_transfer_store_result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

enum class AttachmentServiceStatus : std::int32_t {
    kDone = 0,            // the operation's work was done now
    kChunkDone = 1,       // the chunk in `chunkIndex` is done (now or before)
    kPhaseAdvanced = 2,   // the transfer moved on to its next phase
    kNothingToDo = 3,
    kNotAllowed = 4,      // the transfer's state or direction does not allow the work
    kRetryPending = 5,    // the transfer waits for a retry
    kStaleGeneration = 6, // the transfer belongs to another generation
    kNotFound = 7,        // "attachment_transfer_not_found"
    kFailedRetryable = 8, // the failure was recorded as retryable; `reason` is its error code
    kFailedTerminal = 9,  // the failure was recorded as terminal; `reason` is its error code
    kStorageFailed = 10,  // the store or the platform failed; `reason` says which
};

struct AttachmentServiceResult {
    AttachmentServiceStatus status = AttachmentServiceStatus::kStorageFailed;
    std::optional<AttachmentTransfer> transfer;  // the transfer after the operation
    std::optional<std::uint32_t> chunkIndex;
    std::string reason;  // empty on success
};

// A refused store transition as a service answer: NotAllowed 4, GenerationMismatch 6, not found
// 7, anything else 10; the store's transfer and reason carried over, no chunk index.
AttachmentServiceResult toServiceFailure(AttachmentTransferStoreResult stored);

}  // namespace vesk::runtime
