/*
 * Creates, lists and completes message mutations for one runtime generation, each under a lease
 * that lasts until the store has answered. Creation splits by kind: a hide of a message the store
 * already shows is applied to it directly, and its apply status is translated into the numbering
 * of the create operation. A hide of any other message, and every other kind, is handed to the
 * store as an outbound mutation, the other kinds only after the device identity was checked.
 */
#include "composition/message_mutation_operations.h"

#include "core/enum_number.h"
#include "ports/stream_position.h"
#include "store/sqlite_runtime_store.h"

#include <utility>

namespace vesk::runtime {
namespace {

using CreateStatus = OutboundMessageMutationStatus;

OutboundMessageMutationResult created(CreateStatus status, std::string reason = {}) {
    return {status, std::move(reason)};
}

// A hide applied to a local message, in the create operation's numbering.
OutboundMessageMutationResult hideAnswerOf(MessageMutationApplyResult applied) {
    switch (applied.status) {
        // A repeated or superseded hide counts as success, so a caller may retry a hide without
        // getting an error.
        case MessageMutationApplyStatus::applied:
        case MessageMutationApplyStatus::duplicate:
        case MessageMutationApplyStatus::superseded: return created(CreateStatus::kAppliedHere);
        // Pending is grouped with the storage failure because the hide has not taken effect; the
        // caller must not read it as applied.
        case MessageMutationApplyStatus::pending:
        case MessageMutationApplyStatus::storageFailure:
            return created(CreateStatus::kStorageFailure, std::move(applied.reason));
        case MessageMutationApplyStatus::invalid: return created(CreateStatus::kInvalid, std::move(applied.reason));
        case MessageMutationApplyStatus::conflict: return created(CreateStatus::kConflict, std::move(applied.reason));
        case MessageMutationApplyStatus::staleGeneration:
            return created(CreateStatus::kStaleGeneration, kStaleGenerationReason);
    }
    // Reached only by a status value outside the listed cases, which is answered as a failure
    // rather than as success.
    return created(CreateStatus::kStorageFailure, std::move(applied.reason));
}

}  // namespace

OutboundMessageMutationResult MessageMutationOperations::createMessageMutation(
    RuntimeGeneration generation, const OutboundMessageMutation& mutation) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    // The sign is tested before the cast, so a negative generation is never converted and
    // compared. A granted lease is not enough: a command stamped 7 and sent under generation 8 is
    // refused as stale.
    if (!lease.granted() || mutation.command.generation < 0 ||
        static_cast<RuntimeGeneration>(mutation.command.generation) != generation) {
        return created(CreateStatus::kStaleGeneration, kStaleGenerationReason);
    }
    if (mutation.command.kind != numberOf(MessageMutationKind::hide)) {
        const std::optional<DeviceIdentity> identity = identities_.load();
        if (!identity) {
            return created(CreateStatus::kInvalid, kMissingDeviceIdentityReason);
        }
        // The sender device is optional. A command that names none passes here and goes to the
        // store unchanged, without this device's id filled in.
        if (mutation.senderDeviceId && *mutation.senderDeviceId != identity->deviceId) {
            return created(CreateStatus::kInvalid, "sender_device_mismatch");
        }
        return store_.createOutboundMessageMutation(mutation);
    }
    // The identity check above is skipped for hides, so a hide can be created before this device
    // has an identity.
    if (store_.messageProjectionExists(mutation.command.messageId)) {
        return hideAnswerOf(store_.applyMessageMutation(mutation.command));
    }
    return store_.createOutboundMessageMutation(mutation);
}

OutboundMessageMutationLoadResult MessageMutationOperations::listOutboundMessageMutations(
    RuntimeGeneration generation, const std::optional<std::string>& cursor) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return {RecordLoadStatus::failed, std::nullopt, kStaleGenerationReason};
    }
    return store_.listOutboundMessageMutations(cursor);
}

OutboundMessageMutationResolveResult MessageMutationOperations::completeOutboundMessageMutation(
    RuntimeGeneration generation, const OutboundMessageMutationResolution& resolution) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return {OutboundMessageMutationResolveStatus::kStaleGeneration, kStaleGenerationReason};
    }
    return store_.resolveOutboundMessageMutation(resolution);
}

}  // namespace vesk::runtime
