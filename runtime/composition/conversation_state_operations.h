// The composition's operations on the three small facts the runtime keeps per conversation (the
// read point, the removal point and the direct relation decision) and on the device's critical
// application events.
//
// Each operation takes an operation lease on the caller's generation for its whole run (none:
// the operation's stale answer, nothing touched) and calls one store operation; the generation
// passed to the store is the caller's. Only the decision write and the two event operations
// consult the device identity. No lock of its own: the store serialises its connection and
// makes every comparison of points inside its own transaction.
#pragma once

#include "ports/conversation_reads.h"
#include "ports/critical_application_event.h"
#include "ports/device_identity_store_port.h"
#include "ports/direct_relation_decision.h"
#include "ports/inbound_envelope_store_port.h"
#include "ports/runtime_lifecycle_port.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

enum class DecisionWriteAnswer : std::uint32_t {
    stored = 0,       // new, or newer than the stored version
    same = 1,         // the same version, code and revision are stored
    newerStored = 2,  // a higher version is stored and stays
    conflicting = 3,  // the same version with another code or revision stays
    invalid = 4,
    deviceMismatch = 5,  // no device identity, or the decision names another device
    staleGeneration = 6,
    failed = 7,
};

enum class ApplicationEventRelease : std::uint32_t {
    released = 0,
    notStored = 1,
    otherGeneration = 2,  // the event stays
    staleGeneration = 3,
    refused = 4,  // another device, invalid arguments or a storage failure
};

class ConversationStateOperations {
public:
    // The references are the composition's and outlive this object.
    ConversationStateOperations(RuntimeLifecyclePort& lifecycle, DeviceIdentityStorePort& identities,
                                InboundEnvelopeStorePort& store) noexcept
        : lifecycle_(lifecycle), identities_(identities), store_(store) {}

    DecisionWriteAnswer writeDirectRelationDecision(RuntimeGeneration generation,
                                                    const DirectRelationDecision& decision);
    // Each decision's answer as writeDirectRelationDecision gives it, under one lease and one
    // device check, the stored ones in one store write.
    std::vector<DecisionWriteAnswer> writeDirectRelationDecisions(RuntimeGeneration generation,
                                                                  const std::vector<DirectRelationDecision>& decisions);
    // Failed with "stale_generation" without a lease.
    DirectRelationDecisionResult readDirectRelationDecision(RuntimeGeneration generation,
                                                            std::string_view conversationId);
    ConversationReadStatus recordConversationRead(RuntimeGeneration generation, std::string_view conversationId,
                                                  std::string_view readUpToMessageId, std::string_view readUpToAt);
    // Each point's answer as recordConversationRead gives it, under one lease and one store write;
    // every answer staleGeneration without a lease.
    std::vector<ConversationReadStatus> recordConversationReads(RuntimeGeneration generation,
                                                                const std::vector<ConversationReadPoint>& points);
    ConversationReadStatus markConversationReadReported(RuntimeGeneration generation,
                                                        const ConversationReadPoint& point);
    ConversationUnreadResult readConversationUnread(RuntimeGeneration generation, std::string_view conversationId);
    ConversationReadStatus recordMessageRead(RuntimeGeneration generation, std::string_view conversationId,
                                             std::string_view messageId);
    // `points` is cleared first.
    ConversationReadStatus listPendingConversationReads(RuntimeGeneration generation, std::uint64_t limit,
                                                        std::vector<ConversationReadPoint>& points);
    ConversationRemovalStatus presumeConversationRemoval(RuntimeGeneration generation,
                                                         std::string_view conversationId);
    ConversationRemovalStatus recordConversationRemoval(RuntimeGeneration generation,
                                                        const ConversationRemovalPoint& point);
    ConversationRemovalResult readConversationRemoval(RuntimeGeneration generation, std::string_view conversationId);
    ConversationRemovalStatus retireConversationRemoval(RuntimeGeneration generation,
                                                        std::string_view conversationId,
                                                        const std::optional<std::string>& laterThan);

    // The device's stored event with the lowest cursor; failed with "stale_generation" or
    // "critical_application_event_device_mismatch" before the store is read.
    CriticalApplicationEventResult loadApplicationEvent(RuntimeGeneration generation,
                                                        std::string_view recipientUserId,
                                                        std::string_view recipientDeviceId);
    // The lease is taken on `generation`; the event is the one admitted under `eventGeneration`.
    ApplicationEventRelease releaseApplicationEvent(RuntimeGeneration generation, std::string_view recipientUserId,
                                                    std::string_view recipientDeviceId,
                                                    std::string_view resumeCursor, std::uint64_t eventGeneration);

private:
    bool isThisDevice(std::string_view deviceId);

    RuntimeLifecyclePort& lifecycle_;
    DeviceIdentityStorePort& identities_;
    InboundEnvelopeStorePort& store_;
};

}  // namespace vesk::runtime
