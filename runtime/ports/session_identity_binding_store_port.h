// Storage of the bindings between crypto sessions and the identity keys they were authorised for.
#pragma once

namespace vesk::runtime {

class SessionIdentityBindingStorePort {
public:
    virtual ~SessionIdentityBindingStorePort() = default;

protected:
    SessionIdentityBindingStorePort() = default;
    SessionIdentityBindingStorePort(const SessionIdentityBindingStorePort&) = default;
    SessionIdentityBindingStorePort& operator=(const SessionIdentityBindingStorePort&) = default;
};

}  // namespace vesk::runtime
