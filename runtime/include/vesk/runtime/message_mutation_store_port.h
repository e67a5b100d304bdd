// The store as message mutations see it. MessageMutationStorePort and its derived
// AuthenticatedMessageMutationStorePort share one table of operations; the authenticated form is
// the one handed to inbound processing, whose mutations advance a crypto session inside an
// explicit transaction. The transaction operations behave as told in outbox_prepared_store_port.h.
#pragma once

#include <string_view>

namespace vesk::runtime {

class MessageMutationStorePort {
public:
    virtual ~MessageMutationStorePort() = default;

    virtual const void* storageIdentity() const = 0;
    virtual bool beginTransaction(std::string_view label) = 0;
    virtual bool commitTransaction() = 0;
    virtual void rollbackTransaction() = 0;

protected:
    MessageMutationStorePort() = default;
    MessageMutationStorePort(const MessageMutationStorePort&) = default;
    MessageMutationStorePort& operator=(const MessageMutationStorePort&) = default;
};

class AuthenticatedMessageMutationStorePort : public MessageMutationStorePort {
protected:
    AuthenticatedMessageMutationStorePort() = default;
    AuthenticatedMessageMutationStorePort(const AuthenticatedMessageMutationStorePort&) = default;
    AuthenticatedMessageMutationStorePort& operator=(const AuthenticatedMessageMutationStorePort&) = default;
};

}  // namespace vesk::runtime
