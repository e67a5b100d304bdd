// Readings of a transfer and of a store answer, and the plain advance command, that the
// attachment services share.
#pragma once

#include "core/enum_number.h"
#include "ports/attachment_transfer_record.h"
#include "ports/attachment_transfer_store_result.h"

#include <algorithm>
#include <optional>

namespace vesk::runtime {

inline bool isInState(const AttachmentTransfer& transfer, AttachmentTransferState state) {
    return transfer.state == numberOf(state);
}

// The chunk with the lowest index in `state`; null when there is none.
inline const AttachmentTransferChunk* firstChunkIn(const AttachmentTransfer& transfer, AttachmentChunkState state) {
    const auto found = std::find_if(transfer.chunks.begin(), transfer.chunks.end(),
                                    [&](const AttachmentTransferChunk& chunk) { return chunk.state == numberOf(state); });
    return found == transfer.chunks.end() ? nullptr : &*found;
}

// A store answer that applied the step now or had applied it before.
inline bool storeAccepted(AttachmentTransferStoreStatus status) {
    return status == AttachmentTransferStoreStatus::Applied || status == AttachmentTransferStoreStatus::AlreadyApplied;
}

// A step that carries nothing, for the target's transfer.
inline AttachmentTransferAdvanceCommand advanceCommand(const AttachmentTransferTarget& target,
                                                       AttachmentTransferStep step) {
    return {target.transferId, target.generation, numberOf(step), std::nullopt, std::nullopt, {}};
}

}  // namespace vesk::runtime
