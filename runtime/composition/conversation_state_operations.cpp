/*
 * Puts a fixed run of checks in front of the envelope store. Each operation asks for the lease
 * first and returns its stale answer without one; decisions are then tested for validity,
 * decisions and event calls for the device, and the store call comes last. Its result goes back
 * unchanged on the read and removal paths, while decision writes and event releases are translated
 * into this layer's own enums. The lease is a local that lives until return, so the store call
 * finishes under it. The batch forms keep their answers in the order of the input.
 */
#include "composition/conversation_state_operations.h"

#include "ports/stream_position.h"

#include <limits>
#include <utility>

namespace vesk::runtime {
namespace {

// The store takes an event's generation as a signed 64-bit number, so 9223372036854775807 is the
// largest value releaseApplicationEvent may convert.
constexpr auto kMaxConversationGeneration = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Maps each store result by name. The switch has no default, so a compiler that checks enum
// switches can point at it when RelationDecisionSave gains a value; until then such a value ends
// as failed below.
DecisionWriteAnswer decisionWriteAnswerOf(RelationDecisionSave saved) {
    switch (saved) {
        case RelationDecisionSave::stored: return DecisionWriteAnswer::stored;
        case RelationDecisionSave::current: return DecisionWriteAnswer::same;
        // The two names look from opposite sides: `older` describes the incoming decision,
        // `newerStored` the row that beat it. Writing version 3 over a stored version 5 gives
        // newerStored.
        case RelationDecisionSave::older: return DecisionWriteAnswer::newerStored;
        case RelationDecisionSave::conflicting: return DecisionWriteAnswer::conflicting;
        case RelationDecisionSave::failed: break;
    }
    return DecisionWriteAnswer::failed;
}

}  // namespace

// Loads the identity on every call and keeps nothing between calls. A device without an identity
// answers false for any id, so callers report it exactly like a foreign device.
bool ConversationStateOperations::isThisDevice(std::string_view deviceId) {
    const std::optional<DeviceIdentity> identity = identities_.load();
    return identity && identity->deviceId == deviceId;
}

DecisionWriteAnswer ConversationStateOperations::writeDirectRelationDecision(RuntimeGeneration generation,
                                                                             const DirectRelationDecision& decision) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return DecisionWriteAnswer::staleGeneration;
    }
    // Validity comes before the device check, so a malformed decision costs no identity read and
    // is answered invalid even when it also names another device.
    if (!isValidDirectRelationDecision(decision)) {
        return DecisionWriteAnswer::invalid;
    }
    if (!isThisDevice(decision.recipientDeviceId)) {
        return DecisionWriteAnswer::deviceMismatch;
    }
    return decisionWriteAnswerOf(store_.saveDirectRelationDecision(decision));
}

std::vector<DecisionWriteAnswer> ConversationStateOperations::writeDirectRelationDecisions(
    RuntimeGeneration generation, const std::vector<DirectRelationDecision>& decisions) {
    // Filled with the stale answer so that a refused lease can return at once. After a granted
    // lease each slot is overwritten: by invalid, by deviceMismatch or by the store's result. An
    // empty batch gives an empty vector, with no sign of whether the lease was granted.
    std::vector<DecisionWriteAnswer> answers(decisions.size(), DecisionWriteAnswer::staleGeneration);
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return answers;
    }
    // The identity is read once per device named (the callers name one): it is a secret's read.
    std::optional<std::string> checkedDevice;
    bool checkedIsThisDevice = false;
    // `writes` and `written` grow together: written[slot] is the position in `decisions` of
    // writes[slot]. With four decisions of which number 1 is invalid, written is {0, 2, 3}, and
    // the store's answer in slot 1 belongs to answers[2].
    std::vector<DirectRelationDecision> writes;
    std::vector<std::size_t> written;
    for (std::size_t index = 0; index < decisions.size(); ++index) {
        const DirectRelationDecision& decision = decisions[index];
        if (!isValidDirectRelationDecision(decision)) {
            answers[index] = DecisionWriteAnswer::invalid;
            continue;
        }
        // Only the last device is remembered. Devices A, A, B, A cost three identity reads, a
        // batch for one device costs one. Invalid decisions are skipped above and leave the
        // remembered device alone.
        if (!checkedDevice || *checkedDevice != decision.recipientDeviceId) {
            checkedDevice = decision.recipientDeviceId;
            checkedIsThisDevice = isThisDevice(decision.recipientDeviceId);
        }
        if (!checkedIsThisDevice) {
            answers[index] = DecisionWriteAnswer::deviceMismatch;
            continue;
        }
        writes.push_back(decision);
        written.push_back(index);
    }
    // Reached with an empty batch or when no decision passed the checks; the store is then not
    // called at all.
    if (writes.empty()) {
        return answers;
    }
    const std::vector<RelationDecisionSave> saved = store_.saveDirectRelationDecisions(writes);
    for (std::size_t slot = 0; slot < written.size(); ++slot) {
        // A store answer shorter than the batch must not be read past its end. The decisions
        // without an answer become failed, since leaving the prefilled value would report them as
        // stale although the lease was granted.
        answers[written[slot]] = slot < saved.size() ? decisionWriteAnswerOf(saved[slot]) : DecisionWriteAnswer::failed;
    }
    return answers;
}

DirectRelationDecisionResult ConversationStateOperations::readDirectRelationDecision(
    RuntimeGeneration generation, std::string_view conversationId) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return {RecordLoadStatus::failed, std::nullopt, kStaleGenerationReason};
    }
    return store_.loadDirectRelationDecision(conversationId);
}

ConversationReadStatus ConversationStateOperations::recordConversationRead(RuntimeGeneration generation,
                                                                           std::string_view conversationId,
                                                                           std::string_view readUpToMessageId,
                                                                           std::string_view readUpToAt) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return ConversationReadStatus::staleGeneration;
    }
    return store_.recordReportedConversationRead(conversationId, readUpToMessageId, readUpToAt, generation);
}

std::vector<ConversationReadStatus> ConversationStateOperations::recordConversationReads(
    RuntimeGeneration generation, const std::vector<ConversationReadPoint>& points) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        // One answer per point, so the caller can still match them by index. An empty batch gives
        // an empty vector here too.
        return std::vector<ConversationReadStatus>(points.size(), ConversationReadStatus::staleGeneration);
    }
    return store_.recordReportedConversationReads(points, generation);
}

ConversationReadStatus ConversationStateOperations::markConversationReadReported(RuntimeGeneration generation,
                                                                                 const ConversationReadPoint& point) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return ConversationReadStatus::staleGeneration;
    }
    // Only the lease tests the generation here; unlike the recording calls, the store receives the
    // point alone.
    return store_.markConversationReadReported(point);
}

ConversationUnreadResult ConversationStateOperations::readConversationUnread(RuntimeGeneration generation,
                                                                             std::string_view conversationId) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        // The count of 0 is a filler, not a statement that nothing is unread; the status has to be
        // looked at first.
        return {ConversationReadStatus::staleGeneration, 0, kStaleGenerationReason};
    }
    return store_.conversationUnreadCount(conversationId);
}

ConversationReadStatus ConversationStateOperations::recordMessageRead(RuntimeGeneration generation,
                                                                      std::string_view conversationId,
                                                                      std::string_view messageId) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return ConversationReadStatus::staleGeneration;
    }
    // No read time is passed, unlike in recordConversationRead: placing the message within the
    // conversation is left to the store.
    return store_.markConversationRead(conversationId, messageId, generation);
}

ConversationReadStatus ConversationStateOperations::listPendingConversationReads(
    RuntimeGeneration generation, std::uint64_t limit, std::vector<ConversationReadPoint>& points) {
    // Done before the lease is asked for, so that a stale answer cannot leave the points of an
    // earlier call in the caller's vector.
    points.clear();
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return ConversationReadStatus::staleGeneration;
    }
    return store_.unreportedConversationReads(limit, points);
}

ConversationRemovalStatus ConversationStateOperations::presumeConversationRemoval(RuntimeGeneration generation,
                                                                                  std::string_view conversationId) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return ConversationRemovalStatus::staleGeneration;
    }
    return store_.presumeConversationRemoval(conversationId, generation);
}

ConversationRemovalStatus ConversationStateOperations::recordConversationRemoval(
    RuntimeGeneration generation, const ConversationRemovalPoint& point) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return ConversationRemovalStatus::staleGeneration;
    }
    // The caller's point is const, so a copy is changed. Its own generation is overwritten with
    // the leased one: a point that says 4, handed in under generation 7, is confirmed as 7.
    ConversationRemovalPoint written = point;
    written.generation = generation;
    return store_.confirmConversationRemoval(written);
}

ConversationRemovalResult ConversationStateOperations::readConversationRemoval(RuntimeGeneration generation,
                                                                               std::string_view conversationId) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return {ConversationRemovalStatus::staleGeneration, std::nullopt, kStaleGenerationReason};
    }
    return store_.loadConversationRemoval(conversationId);
}

ConversationRemovalStatus ConversationStateOperations::retireConversationRemoval(
    RuntimeGeneration generation, std::string_view conversationId, const std::optional<std::string>& laterThan) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return ConversationRemovalStatus::staleGeneration;
    }
    // An absent `laterThan` and an empty one reach the store as the same empty text. The temporary
    // string lives until the call has returned.
    return store_.dropConversationRemoval(conversationId, laterThan.value_or(std::string()));
}

CriticalApplicationEventResult ConversationStateOperations::loadApplicationEvent(
    RuntimeGeneration generation, std::string_view recipientUserId, std::string_view recipientDeviceId) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return {RecordLoadStatus::failed, std::nullopt, kStaleGenerationReason};
    }
    if (!isThisDevice(recipientDeviceId)) {
        // Shares the failed status with the stale answer above, so only the reason text tells the
        // two apart.
        return {RecordLoadStatus::failed, std::nullopt, "critical_application_event_device_mismatch"};
    }
    return store_.nextCriticalApplicationEvent(recipientUserId, recipientDeviceId);
}

ApplicationEventRelease ConversationStateOperations::releaseApplicationEvent(RuntimeGeneration generation,
                                                                             std::string_view recipientUserId,
                                                                             std::string_view recipientDeviceId,
                                                                             std::string_view resumeCursor,
                                                                             std::uint64_t eventGeneration) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return ApplicationEventRelease::staleGeneration;
    }
    // The range test has to come before the cast below: 9223372036854775808 would turn into a
    // negative number and be compared as a different generation.
    if (!isThisDevice(recipientDeviceId) || eventGeneration > kMaxConversationGeneration) {
        return ApplicationEventRelease::refused;
    }
    // The store is given the event's generation, not the leased one. A caller running under
    // generation 6 can therefore release an event admitted under 4 by passing 4 as
    // `eventGeneration`.
    switch (store_.deleteCriticalApplicationEvent(recipientUserId, recipientDeviceId, resumeCursor,
                                                  static_cast<std::int64_t>(eventGeneration))) {
        case CriticalEventRemoval::deleted: return ApplicationEventRelease::released;
        case CriticalEventRemoval::notStored: return ApplicationEventRelease::notStored;
        case CriticalEventRemoval::otherGeneration: return ApplicationEventRelease::otherGeneration;
        // A storage failure ends as refused, the same answer as for a foreign device, so the
        // caller cannot tell from it whether a retry would help.
        case CriticalEventRemoval::failed: break;
    }
    return ApplicationEventRelease::refused;
}

}  // namespace vesk::runtime
