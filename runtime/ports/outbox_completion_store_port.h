// The store as the outbox completion processor sees it.
#pragma once

#include <string_view>

namespace vesk::runtime {

class OutboxCompletionStorePort {
public:
    virtual ~OutboxCompletionStorePort() = default;

    // Completion by outbox id alone, without the server's answer. A store that can only complete
    // an entry against the server's message and envelope ids answers false and changes nothing.
    virtual bool completeOutboxEntryById(std::string_view outboxId) = 0;

protected:
    OutboxCompletionStorePort() = default;
    OutboxCompletionStorePort(const OutboxCompletionStorePort&) = default;
    OutboxCompletionStorePort& operator=(const OutboxCompletionStorePort&) = default;
};

}  // namespace vesk::runtime
