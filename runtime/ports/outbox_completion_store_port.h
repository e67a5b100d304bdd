// The store as the outbox completion processor sees it.
#pragma once

#include "ports/outbox_completion.h"

#include <string_view>

namespace vesk::runtime {

class OutboxCompletionStorePort {
public:
    virtual ~OutboxCompletionStorePort() = default;

    // Completion by outbox id alone, without the server's answer. A store that can only complete
    // an entry against the server's message and envelope ids answers false and changes nothing.
    virtual bool completeOutboxEntryById(std::string_view outboxId) = 0;

    // Records the acceptance once, in one transaction: the completion row (kept for good), the
    // projection sent under the server's message id (with the edits already stored for it), the
    // attachment the message carried marked Sent, and the outbox row deleted. Every answer but
    // completed leaves the database as it was.
    virtual OutboxCompletionStoreResult completeOutboxEntry(const OutboxCompletion& completion) = 0;

protected:
    OutboxCompletionStorePort() = default;
    OutboxCompletionStorePort(const OutboxCompletionStorePort&) = default;
    OutboxCompletionStorePort& operator=(const OutboxCompletionStorePort&) = default;
};

}  // namespace vesk::runtime
