// What applying one message mutation did: one record shape for the store's answer and for the
// inbound mutation service's, each with its own named status family. The service maps a store
// answer onto its own numbers (0 to 5 kept, conflict to 9, anything else to 10).
#pragma once

#include <cstdint>
#include <string>

namespace vesk::runtime {

// The store's answers (applyMessageMutation, advanceMutationResumeCursor, hideLocalMessage).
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

// The inbound mutation service's answers; the C interface reports each as its number + 1.
enum class InboundMutationStatus : std::uint32_t {
    applied = 0,
    pending = 1,          // an edit waits for its message or for an earlier revision
    duplicate = 2,        // already applied (also: the replay check found it covered)
    superseded = 3,
    staleGeneration = 4,
    invalid = 5,
    refused = 6,          // the decrypted record, its envelope or the hide's actor is refused
    identityBlocked = 7,  // the session's identity is blocked
    decryptFailed = 8,
    conflict = 9,
    storageFailure = 10,
};

template <typename Status>
struct MutationApplyRecord {
    Status status = Status::applied;
    // After an applied edit the expected revision + 1; otherwise on success the projection's
    // revision as read before the mutation (0 without a projection); 0 on duplicates and failures.
    std::uint32_t revision = 0;
    // A projection exists, had no tombstone before, and the mutation was an edit or had no effect.
    bool targetShown = false;
    // The crypto core's code of the decrypt behind the answer; 0 from the store, for hides and
    // for answers given before any decrypt.
    std::int32_t cryptoCode = 0;
    std::string reason;  // snake_case failure code; empty on success
};

using MessageMutationApplyResult = MutationApplyRecord<MessageMutationApplyStatus>;
using InboundMutationResult = MutationApplyRecord<InboundMutationStatus>;

}  // namespace vesk::runtime
