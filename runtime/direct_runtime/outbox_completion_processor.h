// Settles a direct outbox entry once the server has answered: an acceptance is recorded in the
// store (and the caller's entry moves to accepted, 8), a refusal turns the caller's entry into a
// retry (6, nothing stored). The request must name the entry (outbox id, generation, client
// message id, conversation) before anything else is looked at; an acceptance with an empty field
// never reaches the store. Except on a recorded acceptance or a refusal the caller's entry is left
// as it was. No state and no lock of its own.
#pragma once

#include "ports/outbox_completion_port.h"
#include "ports/outbox_completion_store_port.h"

namespace vesk::runtime {

class OutboxCompletionProcessor final : public OutboxCompletionPort {
public:
    // The store is the composition's and outlives this object.
    explicit OutboxCompletionProcessor(OutboxCompletionStorePort& store) noexcept : store_(store) {}

    OutboxCompletionResult complete(PreparedOutboxEntry& entry, const OutboxCompletionRequest& request) override;

private:
    OutboxCompletionStorePort& store_;
};

}  // namespace vesk::runtime
