#include "attachment_runtime/attachment_inbound_failures.h"

#include <utility>

namespace vesk::runtime {

namespace {

using Step = AttachmentDownloadStepStatus;
using Inbound = AttachmentInboundStatus;
using StoreStatus = AttachmentTransferStoreStatus;

}  // namespace

AttachmentInboundResult toInboundFailure(AttachmentTransferStoreResult stored, std::optional<std::uint32_t> chunkIndex) {
    Inbound status = Inbound::kStorageFailed;
    switch (stored.status) {
    case StoreStatus::NotAllowed:
        status = Inbound::kNotCurrent;
        break;
    case StoreStatus::GenerationMismatch:
        status = Inbound::kStaleGeneration;
        break;
    case StoreStatus::NotFound:
        status = Inbound::kNotFound;
        break;
    default:
        break;
    }
    return {status, std::move(stored.transfer), chunkIndex, std::move(stored.reason)};
}

AttachmentDownloadStepResult downloadStepFailure(AttachmentTransferStoreResult stored) {
    Step status = Step::kStorageFailed;
    switch (stored.status) {
    case StoreStatus::NotAllowed:
        status = Step::kNotAllowed;
        break;
    case StoreStatus::GenerationMismatch:
        status = Step::kStaleGeneration;
        break;
    case StoreStatus::NotFound:
        status = Step::kNotFound;
        break;
    default:
        break;
    }
    return {status, std::nullopt, std::move(stored.transfer), std::move(stored.reason)};
}

}  // namespace vesk::runtime
