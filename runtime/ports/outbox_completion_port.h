// Settling a direct outbox entry once the server has answered: an acceptance is recorded, a
// refusal turns the caller's entry into a retry. The caller owns the entry, which the service
// changes in place.
#pragma once

#include "ports/outbox_entry.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

struct OutboxCompletionRequest {
    std::string outboxId;
    std::uint64_t generation = 0;
    std::optional<std::string> failureReason;
    std::string clientMessageId;
    std::string conversationId;
    std::string serverMessageId;
    std::string serverEnvelopeId;
    bool accepted = false;
};

enum class OutboxCompletionResult : std::uint32_t {
    recorded = 0,            // the entry is now accepted
    storeFailed = 1,
    noOutboxRow = 2,         // nothing stored for the client message id
    conflict = 3,            // the store holds a conflicting completion
    retryScheduled = 4,      // a refusal: the entry waits for a retry
    notAllowed = 5,          // the entry's state does not allow the answer, or a field is empty
    anotherEntry = 6,        // the request names another entry
    generationMismatch = 7,  // the entry's, or the stored row's
};

class OutboxCompletionPort {
public:
    virtual ~OutboxCompletionPort() = default;
    virtual OutboxCompletionResult complete(PreparedOutboxEntry& entry, const OutboxCompletionRequest& request) = 0;

protected:
    OutboxCompletionPort() = default;
    OutboxCompletionPort(const OutboxCompletionPort&) = default;
    OutboxCompletionPort& operator=(const OutboxCompletionPort&) = default;
};

}  // namespace vesk::runtime
