// The composition's two operations on a message mutation record of the service's stream: the
// local hide, and the decryption and application of a revoke or an edit.
//
// Both take an operation lease on the caller's generation, which the record's command must carry,
// then check the record is addressed to this device of this account: the recipient device must
// be the device identity's and the recipient user its account's user. A record for anyone else is
// refused with nothing stored. A hide travels unencrypted, so it is taken only from that user.
#pragma once

#include "direct_runtime/inbound_message_mutation_service.h"
#include "ports/authenticated_mutation_request.h"
#include "ports/device_identity_store_port.h"
#include "ports/message_mutation_apply_result.h"
#include "ports/runtime_lifecycle_port.h"

namespace vesk::runtime {

class InboundMutationOperations {
public:
    // The references are the composition's and outlive this object.
    InboundMutationOperations(RuntimeLifecyclePort& lifecycle, DeviceIdentityStorePort& identities,
                              InboundMessageMutationService& service) noexcept
        : lifecycle_(lifecycle), identities_(identities), service_(service) {}

    InboundMutationResult hideLocalMessage(RuntimeGeneration generation, const MessageMutationCommand& command,
                                           const MutationResumePosition& position);
    InboundMutationResult applyInboundMessageMutation(RuntimeGeneration generation,
                                                      const AuthenticatedMutationRequest& request);

private:
    // The refusal for a record not addressed to this device of this account, if it is not.
    std::optional<InboundMutationResult> addressRefusal(const MutationResumePosition& position);

    RuntimeLifecyclePort& lifecycle_;
    DeviceIdentityStorePort& identities_;
    InboundMessageMutationService& service_;
};

}  // namespace vesk::runtime
