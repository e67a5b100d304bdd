// Transfers for the transfer-store tests, reached through the transfer model itself, and the few
// direct writes the tests need on the store's own connection.
#pragma once

#include "attachment/attachment_transfer.h"
#include "store/sqlite_runtime_store.h"
#include "store_test_support.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::runtime::testing {

inline constexpr std::uint64_t kGeneration = 7;
inline constexpr std::uint32_t kChunks = 2;

constexpr std::uint32_t stateNumber(AttachmentTransferState state) { return static_cast<std::uint32_t>(state); }

// A 64-digit lower-case hexadecimal content identity, as the media reuse tables require.
std::string contentIdentity(char digit);
AttachmentId attachmentIdFilled(std::uint8_t fill);

// An upload walked from AwaitingSource to `state` (any outbound working state, Completed, or
// through Cancelled / TerminalFailed / RetryPending from AwaitingSource). Its source has the
// content identity contentIdentity('a') and its attachment id is filled with `idFill`.
AttachmentTransfer outboundTransfer(const std::string& transferId, AttachmentTransferState state,
                                    std::uint8_t idFill = 0x0A);

// A download walked from AwaitingDownload to `state` (8..12).
AttachmentTransfer inboundTransfer(const std::string& transferId, AttachmentTransferState state);

// Writes the transfer as a new row inside its own transaction on the store's connection.
bool insertTransfer(SqliteRuntimeStore& store, const AttachmentTransfer& transfer);

}  // namespace vesk::runtime::testing
