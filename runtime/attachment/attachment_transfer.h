// The pure rules of an attachment transfer: its invariant and the transitions that move it from
// state to state. The record and its commands are in ports/attachment_transfer_record.h.
//
// Transitions read and write only their arguments. The store loads a transfer, applies one
// transition to a copy inside one transaction and writes it back only after `Applied`. Every
// check runs before the first change, so a refusal leaves the transfer exactly as it was.
#pragma once

#include "ports/attachment_transfer_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {

bool isValidStoredBlob(const AttachmentStoredBlob& blob);

// The level a chunk state has reached when a step requires every chunk to have reached one:
// Pending 0; Encrypted and Downloaded 1; Uploaded and Authenticated 2; Assembled 3; Reused and
// any other value -1, below every other level.
int chunkStateLevel(std::uint32_t chunkState);

// A transfer with every chunk Pending and every optional field absent. Empty when the id is
// empty, the generation is 0 or the chunk count is outside 1..8192; direction and state are
// taken as given.
std::optional<AttachmentTransfer> createTransfer(std::string transferId, std::uint64_t generation,
                                                 std::uint32_t chunkCount, std::uint32_t direction,
                                                 std::uint32_t initialState);

// An upload in AwaitingSource holding its metadata (present even when empty). Empty when the
// metadata exceeds 16384 bytes or createTransfer refuses.
std::optional<AttachmentTransfer> createOutboundTransfer(std::string transferId, std::uint64_t generation,
                                                         std::uint32_t chunkCount,
                                                         std::vector<std::uint8_t> applicationMetadata);

// A download in AwaitingDownload. Empty when the record is empty or exceeds 16457 bytes, or
// createTransfer refuses; the record is wiped either way when it is not kept.
std::optional<AttachmentTransfer> createInboundTransfer(std::string transferId, std::uint64_t generation,
                                                        std::uint32_t chunkCount, const AttachmentId& attachmentId,
                                                        SensitiveBytes opaqueCryptoRecord);

AttachmentTransferTransitionStatus advanceTransfer(AttachmentTransfer& transfer,
                                                   const AttachmentTransferAdvanceCommand& command);
AttachmentTransferTransitionStatus applyTransferChunk(AttachmentTransfer& transfer,
                                                      const AttachmentTransferChunkCommand& command);
AttachmentTransferTransitionStatus failTransferRetryable(AttachmentTransfer& transfer,
                                                         const AttachmentTransferFailureCommand& command);
AttachmentTransferTransitionStatus failTransferTerminal(AttachmentTransfer& transfer,
                                                        const AttachmentTransferFailureCommand& command);
AttachmentTransferTransitionStatus retryTransfer(AttachmentTransfer& transfer, const AttachmentTransferTarget& target);
AttachmentTransferTransitionStatus cancelTransfer(AttachmentTransfer& transfer, const AttachmentTransferTarget& target);

}  // namespace vesk::runtime
