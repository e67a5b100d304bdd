// The store as outbound message mutations see it: mutations this account sends, prepared inside
// an explicit transaction together with the advanced crypto session. The transaction operations
// behave as told in outbox_prepared_store_port.h.
#pragma once

#include <string_view>

namespace vesk::runtime {

class OutboundMessageMutationStorePort {
public:
    virtual ~OutboundMessageMutationStorePort() = default;

    virtual const void* storageIdentity() const = 0;
    virtual bool beginTransaction(std::string_view label) = 0;
    virtual bool commitTransaction() = 0;
    virtual void rollbackTransaction() = 0;

protected:
    OutboundMessageMutationStorePort() = default;
    OutboundMessageMutationStorePort(const OutboundMessageMutationStorePort&) = default;
    OutboundMessageMutationStorePort& operator=(const OutboundMessageMutationStorePort&) = default;
};

}  // namespace vesk::runtime
