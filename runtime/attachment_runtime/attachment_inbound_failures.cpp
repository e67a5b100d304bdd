/*
 * Translates refused store transitions into inbound answers and download step answers through two
 * stateless mappings that keep the store's transfer and reason. A status that neither switch
 * names, a success included, comes out as a storage failure, so callers must rule out success
 * first.
 */
#include "attachment_runtime/attachment_inbound_failures.h"

#include <utility>

namespace vesk::runtime {

namespace {

using DownloadStep = AttachmentDownloadStepStatus;
using Inbound = AttachmentInboundStatus;
using TransferStoreStatus = AttachmentTransferStoreStatus;

}  // namespace

AttachmentInboundResult toInboundFailure(AttachmentTransferStoreResult stored, std::optional<std::uint32_t> chunkIndex) {
    Inbound status = Inbound::kStorageFailed;
    switch (stored.status) {
    case TransferStoreStatus::NotAllowed:
        status = Inbound::kNotCurrent;
        break;
    case TransferStoreStatus::GenerationMismatch:
        status = Inbound::kStaleGeneration;
        break;
    case TransferStoreStatus::NotFound:
        status = Inbound::kNotFound;
        break;
    default:
        break;
    }
    return {status, std::move(stored.transfer), chunkIndex, std::move(stored.reason)};
}

// NotAllowed stays kNotAllowed here, while toInboundFailure answers kNotCurrent for it, so code
// that handles both kinds of answer has to treat the two differently.
AttachmentDownloadStepResult downloadStepFailure(AttachmentTransferStoreResult stored) {
    DownloadStep status = DownloadStep::kStorageFailed;
    switch (stored.status) {
    case TransferStoreStatus::NotAllowed:
        status = DownloadStep::kNotAllowed;
        break;
    case TransferStoreStatus::GenerationMismatch:
        status = DownloadStep::kStaleGeneration;
        break;
    case TransferStoreStatus::NotFound:
        status = DownloadStep::kNotFound;
        break;
    default:
        break;
    }
    return {status, std::nullopt, std::move(stored.transfer), std::move(stored.reason)};
}

}  // namespace vesk::runtime
