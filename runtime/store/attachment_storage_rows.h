// Connection-level pieces of the attachment storage upkeep, for the store's trim and measuring,
// its single-attachment eviction and a revoke's erasure. None begins, commits or rolls back: the caller holds the
// store lock and, for the eviction, an open transaction that it rolls back on failure.
//
// An inbound copy is a download in Completed (12) with an account descriptor and an artifact row;
// its size is the artifact's byte length. A media cache entry is needed while some upload of its
// content is not Sent, Completed, TerminalFailed or Cancelled (a sent upload's clean-up removes
// only its transfer folder), or while a message still shows such an upload (not removed, and not
// a sent outgoing message that has its own inbound copy).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk::runtime {

// The bytes of every inbound copy plus those of every cache entry nothing needs; nothing when a
// query fails or answers anything but one non-negative integer.
std::optional<std::uint64_t> reclaimableAttachmentBytes(sqlite3* connection);

// Evicts one inbound copy: queues the clean-up of its files (terminal state 8; fails when a
// clean-up is already queued), deletes its artifact row, resets every chunk to Pending without
// ciphertext and moves the download from Completed back to AwaitingDownload; with `placeHold`
// it also holds the download until asked for. True when every step succeeded.
bool evictInboundAttachmentCopy(sqlite3* connection, std::string_view transferId, std::uint64_t generation,
                                bool placeHold);

// Drops the media cache entry of `contentIdentity` and its source aliases when nothing needs the
// entry (the rule above); its file is left to the host, which removes cache files that no entry
// names. The rows deleted, or nothing when a statement failed.
std::optional<int> dropUnneededMediaCacheEntry(sqlite3* connection, std::string_view contentIdentity);

}  // namespace vesk::runtime
