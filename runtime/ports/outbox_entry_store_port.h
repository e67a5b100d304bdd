// Storage of direct outbox entries before they are prepared.
#pragma once

namespace vesk::runtime {

class OutboxEntryStorePort {
public:
    virtual ~OutboxEntryStorePort() = default;

protected:
    OutboxEntryStorePort() = default;
    OutboxEntryStorePort(const OutboxEntryStorePort&) = default;
    OutboxEntryStorePort& operator=(const OutboxEntryStorePort&) = default;
};

}  // namespace vesk::runtime
