// How the download service turns a refused store transition into its own answers. Shared by the
// download (attachment_download_service.cpp) and the assembly (attachment_assembly.cpp).
#pragma once

#include "attachment_runtime/attachment_download_records.h"
#include "ports/attachment_transfer_store_result.h"

#include <optional>

namespace vesk::runtime {

// NotAllowed kNotCurrent, GenerationMismatch kStaleGeneration, NotFound kNotFound, anything else
// kStorageFailed; the store's transfer and reason carried over with the caller's chunk index.
AttachmentInboundResult toInboundFailure(AttachmentTransferStoreResult stored, std::optional<std::uint32_t> chunkIndex);

// NotAllowed kNotAllowed, GenerationMismatch kStaleGeneration, NotFound kNotFound, anything else
// kStorageFailed; the store's transfer and reason carried over.
AttachmentDownloadStepResult downloadStepFailure(AttachmentTransferStoreResult stored);

}  // namespace vesk::runtime
