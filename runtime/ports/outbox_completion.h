// The service's acceptance of a sent direct message, and the answer of recording it.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::runtime {

struct OutboxCompletion {
    std::string outboxId;
    std::string conversationId;
    std::string clientMessageId;
    std::string serverMessageId;
    std::string serverEnvelopeId;
    std::int64_t generation = 0;  // the runtime generation the entry was created under; 0 or more
};

enum class OutboxCompletionStoreResult : std::uint32_t {
    completed = 0,           // recorded now
    alreadyCompleted = 1,    // the identical completion was recorded before; nothing changed
    outboxEntryMissing = 2,  // no completion and no outbox row for the client message id
    completionConflict = 3,  // contradicts a stored completion, outbox row or projection
    generationMismatch = 4,
    invalidCompletion = 5,   // invalid input, or the entry is not in a state that completes
    storageFailed = 6,       // refused, a statement or the commit failed, or a stored row is malformed
};

}  // namespace vesk::runtime
