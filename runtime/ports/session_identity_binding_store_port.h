// Storage of the bindings between crypto sessions and the identity keys they were authorised for
// (session_identity_binding).
//
// Session keys are opaque byte strings carried in a string_view and bound as BLOBs. Every write
// is self-contained and refused while an explicit transaction is open, except the one
// in-transaction form, which writes only inside the explicit transaction the calling thread owns.
// Invalid arguments are answered before the store lock is taken. A binding is never unblocked.
#pragma once

#include "ports/session_identity_binding.h"

#include <cstdint>
#include <string_view>

namespace vesk::runtime {

class SessionIdentityBindingStorePort {
public:
    virtual ~SessionIdentityBindingStorePort() = default;

    // The binding of `sessionKey`. Allowed inside or outside an explicit transaction.
    virtual SessionIdentityBindingLoadResult loadSessionIdentityBinding(std::string_view sessionKey) = 0;
    // Inserts a valid binding whose device has a trust row; alreadyBound when the session key
    // has one.
    virtual BindingInsert insertSessionIdentityBinding(const SessionIdentityBinding& binding) = 0;
    // insertSessionIdentityBinding inside the explicit transaction the calling thread owns (failed
    // outside it); the trust row it refers to may have been written in the same transaction.
    virtual BindingInsert insertSessionIdentityBindingInTransaction(const SessionIdentityBinding& binding) = 0;
    // Blocks the binding with `reason` (1..5), also when it is already blocked; true when the
    // one row changed.
    virtual bool blockSessionIdentityBinding(std::string_view sessionKey, std::uint32_t reason) = 0;
    // True when the binding of `sessionKey`, authorised for `identityPublicKey`, now carries at
    // least `revision` (raised when lower; blocked bindings too).
    virtual bool advanceBindingTrustRevision(std::string_view sessionKey, std::string_view identityPublicKey,
                                             std::int64_t revision) = 0;
    // Blocks every binding of the device with `reason` (1..5), whatever each held before; true
    // when all are blocked now (also for a device without bindings). A binding outside the state
    // rules stops the whole block.
    virtual bool blockRemoteDeviceBindings(std::string_view remoteUserNumber, std::string_view remoteDeviceId,
                                           std::uint32_t reason) = 0;

protected:
    SessionIdentityBindingStorePort() = default;
    SessionIdentityBindingStorePort(const SessionIdentityBindingStorePort&) = default;
    SessionIdentityBindingStorePort& operator=(const SessionIdentityBindingStorePort&) = default;
};

}  // namespace vesk::runtime
