// What applying one message mutation did.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::runtime {

enum class MessageMutationApplyStatus : std::int32_t {
    applied = 0,          // a hide, a revoke, or an edit applied now
    pending = 1,          // an edit recorded to be applied once its revision is the message's
    duplicate = 2,        // the same mutation is already recorded; nothing written
    superseded = 3,       // recorded with no effect
    staleGeneration = 4,
    invalid = 5,
    conflict = 6,
    storageFailure = 7,   // also: no usable transaction
};

struct MessageMutationApplyResult {
    MessageMutationApplyStatus status = MessageMutationApplyStatus::applied;
    // After an applied edit the expected revision + 1; otherwise on success the projection's
    // revision as read before the mutation (0 without a projection); 0 on duplicates and failures.
    std::uint32_t revision = 0;
    // A projection exists, had no tombstone before, and the mutation was an edit or had no effect.
    bool messagePresent = false;
    std::string reason;  // snake_case failure code; empty on success
};

}  // namespace vesk::runtime
