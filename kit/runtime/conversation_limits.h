// Limits of the conversation-side facade calls (read points, removal records, message mutations,
// send decisions and key notices), named once.
#pragma once

#include <vesk/runtime.h>

#include <QtGlobal>

#include <cstdint>

namespace vesk::kit {

// A free-text conversation id, message id or removal time: 1 to this many UTF-8 bytes, no NUL.
inline constexpr std::int64_t kMaxConversationTextBytes = 1024;
// A read time (and a hide's time): 1 to this many UTF-8 bytes; the runtime's read-point field.
inline constexpr std::int64_t kMaxReadTimeBytes = VESK_RUNTIME_READ_POINT_TEXT_CAPACITY;  // 64
// The texts a mutation result echoes lie in fields of this many bytes.
inline constexpr std::uint32_t kMutationTextCapacity = VESK_RUNTIME_MUTATION_ID_CAPACITY;  // 64
// A mutation completion's error code: at most this many UTF-8 bytes.
inline constexpr std::int64_t kMaxMutationErrorCodeBytes = 64;
// A peer's key generation lies in 1..kMaxPeerKeyGeneration.
inline constexpr std::uint32_t kMaxPeerKeyGeneration = 2147483647;
// A stored decision's revision and version lie in 1..kMaxDecisionRevision.
inline constexpr std::int64_t kMaxDecisionRevision = 9223372036854775807;
// Server read points recorded in one call.
inline constexpr std::uint64_t kReadPointsPerCall = VESK_RUNTIME_READ_POINTS_MAX;  // 100
// Send decisions written in one call.
inline constexpr std::uint64_t kDecisionWritesPerCall = VESK_RUNTIME_DECISION_WRITES_MAX;  // 100

// A history page: at most this many rows and text bytes per answer (both buffers are sized to the
// runtime's report within these); an item id or cursor, a transfer id, a stored file's key and an
// incoming attachment's sender ids at most these many bytes; a content identity exactly this
// many lower-case hexadecimal digits.
inline constexpr std::uint64_t kHistoryPageRows = VESK_RUNTIME_HISTORY_PAGE_MAX;  // 50
inline constexpr std::uint64_t kMaxHistoryTextBytes = 1572864;                    // 1.5 MiB
inline constexpr std::int64_t kMaxHistoryItemIdBytes = 1024;
inline constexpr std::int64_t kMaxTransferIdBytes = 256;
inline constexpr std::int64_t kMaxStorageKeyBytes = 512;
inline constexpr std::int64_t kMaxSenderTextBytes = 1024;
inline constexpr qsizetype kContentIdentityDigits = 64;

// The chat list's summaries: at most this many chats per call, and at most this many text bytes
// per chat in an answer (a newest item's every text at its longest). The first call offers
// kChatSummaryTextGuessBytes per chat, a few times an ordinary text item's; only a page whose
// items are larger on average is read a second time with the size the runtime reported.
inline constexpr std::uint64_t kChatSummariesPerCall = VESK_RUNTIME_CHAT_SUMMARIES_MAX;  // 100
inline constexpr std::uint64_t kMaxChatSummaryTextBytes = 65536;
inline constexpr std::uint64_t kChatSummaryTextGuessBytes = 2048;

}  // namespace vesk::kit
