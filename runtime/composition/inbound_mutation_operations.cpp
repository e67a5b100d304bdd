/*
 * Puts two checks in front of the mutation service, first the lease and generation, then the
 * recipient, and hands the record over only when both pass. A refusal comes back as an ordinary
 * result: staleGeneration from the first check, invalid from the second. The lease is a local of
 * each operation and so spans the service call too.
 */
#include "composition/inbound_mutation_operations.h"

#include "ports/stream_position.h"

#include <utility>

namespace vesk::runtime {
namespace {

InboundMutationResult inboundMutationAnswer(InboundMutationStatus status, std::string reason) {
    InboundMutationResult result;
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

// The sign is tested before the cast, so a negative generation is refused and never compared in
// converted form. With a lease granted on 7, a command carrying 7 passes, while 6 or -7 does not.
bool leasedFor(const RuntimeLeaseAnswer& lease, RuntimeGeneration generation, const MessageMutationCommand& command) {
    return lease.granted() && command.generation >= 0 && static_cast<RuntimeGeneration>(command.generation) == generation;
}

}  // namespace

// An empty optional means the record may go on. The identity is loaded on each call, and the
// device is compared before the user, so a record wrong in both reports the device mismatch.
std::optional<InboundMutationResult> InboundMutationOperations::addressRefusal(const MutationResumePosition& position) {
    const std::optional<DeviceIdentity> identity = identities_.load();
    if (!identity) {
        return inboundMutationAnswer(InboundMutationStatus::invalid, kMissingDeviceIdentityReason);
    }
    if (identity->deviceId != position.recipientDeviceId) {
        return inboundMutationAnswer(InboundMutationStatus::invalid, kRecipientDeviceMismatchReason);
    }
    if (identity->userId != position.recipientUserId) {
        return inboundMutationAnswer(InboundMutationStatus::invalid, "recipient_user_mismatch");
    }
    return std::nullopt;
}

InboundMutationResult InboundMutationOperations::hideLocalMessage(RuntimeGeneration generation,
                                                                  const MessageMutationCommand& command,
                                                                  const MutationResumePosition& position) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!leasedFor(lease, generation, command)) {
        return inboundMutationAnswer(InboundMutationStatus::staleGeneration, kStaleGenerationReason);
    }
    if (std::optional<InboundMutationResult> refused = addressRefusal(position)) {
        return std::move(*refused);
    }
    return service_.hideLocalMessage(command, position);
}

InboundMutationResult InboundMutationOperations::applyInboundMessageMutation(
    RuntimeGeneration generation, const AuthenticatedMutationRequest& request) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    // The generation is read from the command inside the request, and this runs before
    // decryptAndApply, so a stale record is not decrypted.
    if (!leasedFor(lease, generation, request.command)) {
        return inboundMutationAnswer(InboundMutationStatus::staleGeneration, kStaleGenerationReason);
    }
    if (std::optional<InboundMutationResult> refused = addressRefusal(request.position)) {
        return std::move(*refused);
    }
    return service_.decryptAndApply(request);
}

}  // namespace vesk::runtime
