// Limits of the conversation-side facade calls (read points, removal records, message mutations,
// send decisions and key notices), named once.
#pragma once

#include <vesk/runtime.h>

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

}  // namespace vesk::kit
