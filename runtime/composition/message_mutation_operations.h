// The composition's operations on outbound message mutations: create, list and complete.
//
// Each takes an operation lease on the caller's generation for its whole run (none: the
// operation's stale answer, nothing touched) and then calls the store. Creating a revoke or an
// edit checks the device identity first: the mutation is sealed later on this device's session,
// so a sender device the command names must be this device. A hide of a message this device
// shows is applied at once and never becomes outbound.
#pragma once

#include "ports/device_identity_store_port.h"
#include "ports/outbound_message_mutation.h"
#include "ports/runtime_lifecycle_port.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

class SqliteRuntimeStore;

class MessageMutationOperations {
public:
    // The references are the composition's and outlive this object.
    MessageMutationOperations(RuntimeLifecyclePort& lifecycle, DeviceIdentityStorePort& identities,
                              SqliteRuntimeStore& store) noexcept
        : lifecycle_(lifecycle), identities_(identities), store_(store) {}

    // The command's generation must be `generation`.
    OutboundMessageMutationResult createMessageMutation(RuntimeGeneration generation,
                                                        const OutboundMessageMutation& mutation);
    // The next prepared mutation after `cursor`; failed with "stale_generation" without a lease.
    OutboundMessageMutationLoadResult listOutboundMessageMutations(RuntimeGeneration generation,
                                                                   const std::optional<std::string>& cursor);
    OutboundMessageMutationResolveResult completeOutboundMessageMutation(
        RuntimeGeneration generation, const OutboundMessageMutationResolution& resolution);

private:
    RuntimeLifecyclePort& lifecycle_;
    DeviceIdentityStorePort& identities_;
    SqliteRuntimeStore& store_;
};

}  // namespace vesk::runtime
