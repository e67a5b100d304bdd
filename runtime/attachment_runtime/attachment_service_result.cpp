/*
 * Maps a refused store transition to the answer of the outbound services, moving the transfer and
 * reason out of the store result.
 */
#include "attachment_runtime/attachment_service_result.h"

#include <utility>

namespace vesk::runtime {

AttachmentServiceResult toServiceFailure(AttachmentTransferStoreResult stored) {
    AttachmentServiceStatus status = AttachmentServiceStatus::kStorageFailed;
    switch (stored.status) {
    case AttachmentTransferStoreStatus::NotAllowed:
        status = AttachmentServiceStatus::kNotAllowed;
        break;
    case AttachmentTransferStoreStatus::GenerationMismatch:
        status = AttachmentServiceStatus::kStaleGeneration;
        break;
    case AttachmentTransferStoreStatus::NotFound:
        status = AttachmentServiceStatus::kNotFound;
        break;
    // Applied and AlreadyApplied also land here, so a call after a success would report
    // kStorageFailed.
    default:
        break;
    }
    return {status, std::move(stored.transfer), std::nullopt, std::move(stored.reason)};
}

}  // namespace vesk::runtime
