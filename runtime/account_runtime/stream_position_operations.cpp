// The facade's operations on the device's stream position: critical events, resume boundaries,
// the resume cursor read and the replay quarantine.
//
// Order inside each operation: cursorMutex (not for loadResumeCursor), then the lease on the
// caller's generation, then the checks, then the device identity, then one self-contained store
// write. The mutex keeps every cursor move of this runtime serialised with the regression checks
// of critical-event admissions; the store's immediate transactions make each move atomic against
// the envelope admissions that move the cursor too. Nothing is written before every check passed.
#include "account_runtime/mobile_account_runtime_facade.h"

#include "ports/inbound_limits.h"

#include <limits>
#include <mutex>
#include <utility>

namespace vesk::runtime {
namespace {

// The outcomes stay apart because callers answer a device without an identity differently from a
// recipient id that names another device.
enum class DeviceCheck : std::uint32_t { thisDevice = 0, missing = 1, otherDevice = 2 };

// Loads the identity from the store on each call instead of keeping a copy, and compares the
// device id only; the user id plays no part in the answer.
DeviceCheck checkDevice(DeviceIdentityStorePort& identities, std::string_view recipientDeviceId) {
    const std::optional<DeviceIdentity> identity = identities.load();
    if (!identity) {
        return DeviceCheck::missing;
    }
    return identity->deviceId == recipientDeviceId ? DeviceCheck::thisDevice : DeviceCheck::otherDevice;
}

CriticalEventAcceptance acceptance(CriticalEventAcceptanceKind kind, std::string reason = {}) {
    return {kind, std::move(reason)};
}

ResumeCursorAdvance advance(ResumeCursorAdvanceKind kind, std::string reason = {}) {
    return {kind, std::move(reason)};
}

// Any failure of loadResumeCursor comes back through here: the status is failed, the cursor is
// absent, and the reason alone tells a stale lease from a wrong device or a store error.
InboundRecoveryResult streamRecoveryFailure(std::string reason) {
    return {InboundRecoveryStatus::failed, std::nullopt, std::move(reason)};
}

// Dereferences relationDecision unchecked, so the caller must have seen that it is present. The
// decision has to sit on the matching event type and name the same user and device as the event
// around it; otherwise an event for one recipient could carry a decision for another.
bool decisionBelongsTo(const CriticalApplicationEvent& event) {
    const DirectRelationDecision& decision = *event.relationDecision;
    return event.eventType == kMessageSendDecisionEventType && isValidDirectRelationDecision(decision) &&
           decision.recipientUserId == event.recipientUserId && decision.recipientDeviceId == event.recipientDeviceId;
}

// The first three answers mean that the event was stored and differ only in what became of its
// relation decision. There is no default label, so a compiler can warn when a new enumerator is
// left out; failed leaves the switch for the shared answer below.
CriticalEventAcceptance acceptanceOf(CriticalEventRecord recorded) {
    using Kind = CriticalEventAcceptanceKind;
    switch (recorded) {
        case CriticalEventRecord::stored: return acceptance(Kind::stored);
        case CriticalEventRecord::storedDecisionOlder: return acceptance(Kind::storedNewerDecisionKept);
        case CriticalEventRecord::storedDecisionConflicting: return acceptance(Kind::storedConflictingDecisionKept);
        case CriticalEventRecord::alreadyStored: return acceptance(Kind::alreadyStored);
        case CriticalEventRecord::otherEventStored:
            return acceptance(Kind::conflict, "critical_application_event_conflict");
        case CriticalEventRecord::cursorNotNewer: return acceptance(Kind::cursorRegression, "resume_cursor_regression");
        case CriticalEventRecord::failed: break;
    }
    return acceptance(Kind::persistFailed, "critical_application_event_persist_failed");
}

// The payload may be shorter than payloadLength but not longer: 10 bytes with a payloadLength of
// 50 pass, 10 bytes with a payloadLength of 5 do not. The sign test must stand before the cast,
// since -1 converted to an unsigned 64-bit number would exceed any payload size.
bool validQuarantineRecord(const QuarantinedReplayRecord& record) {
    return !record.recipientUserId.empty() && !record.recipientDeviceId.empty() && !record.resumeCursor.empty() &&
           record.reason >= kQuarantineReasonMin && record.reason <= kQuarantineReasonMax &&
           record.payload.size() <= kQuarantinedPayloadMaxBytes && record.payloadLength >= 0 &&
           static_cast<std::uint64_t>(record.payloadLength) >= record.payload.size() && record.generation != 0;
}

}  // namespace

CriticalEventAcceptance MobileAccountRuntimeFacade::acceptCriticalApplicationEvent(
    const CriticalApplicationEvent& event) {
    return impl_->acceptCriticalApplicationEvent(event);
}
ResumeCursorAdvance MobileAccountRuntimeFacade::advanceResumeCursor(const ResumeBoundary& boundary) {
    return impl_->advanceResumeCursor(boundary);
}
InboundRecoveryResult MobileAccountRuntimeFacade::loadResumeCursor(const InboundRecoveryScope& scope,
                                                                   PendingEnvelopes pending) {
    return impl_->loadResumeCursor(scope, pending);
}
ReplayQuarantineAnswer MobileAccountRuntimeFacade::quarantineReplayRecord(const QuarantinedReplayRecord& record) {
    return impl_->quarantineReplayRecord(record);
}

CriticalEventAcceptance MobileAccountRuntimeFacade::Impl::acceptCriticalApplicationEvent(
    const CriticalApplicationEvent& event) {
    using Kind = CriticalEventAcceptanceKind;
    // The lease is requested only once the mutex is held, so time spent waiting here cannot leave
    // the call working with an answer obtained before the wait. Both stay in scope until the store
    // has answered.
    const std::lock_guard lock(cursorMutex_);
    const RuntimeLeaseAnswer lease = configuration_.lifecycle->beginOperation(event.generation);
    if (!lease.granted()) {
        return acceptance(Kind::staleGeneration, kStaleGenerationReason);
    }
    // Comes after the lease, so a stale caller with empty fields is told staleGeneration and not
    // invalid.
    if (event.recipientUserId.empty() || event.recipientDeviceId.empty() || event.resumeCursor.empty() ||
        event.eventType.empty() || event.payload.empty()) {
        return acceptance(Kind::invalid, "invalid_critical_application_event");
    }
    // An event without a decision skips this check; one with a decision is refused whole if the
    // decision does not fit, and nothing of it is stored.
    if (event.relationDecision && !decisionBelongsTo(event)) {
        return acceptance(Kind::invalid, "invalid_direct_relation_decision");
    }
    switch (checkDevice(*configuration_.deviceIdentities, event.recipientDeviceId)) {
        case DeviceCheck::missing: return acceptance(Kind::missingDeviceIdentity, kMissingDeviceIdentityReason);
        case DeviceCheck::otherDevice:
            return acceptance(Kind::recipientDeviceMismatch, kRecipientDeviceMismatchReason);
        case DeviceCheck::thisDevice: break;
    }
    // The event, its decision and its cursor go to the store in one call, and the store reports a
    // cursor that is not newer, so there is no separate read here that another write could
    // overtake.
    return acceptanceOf(configuration_.inboundEnvelopes->recordCriticalApplicationEvent(event));
}

ResumeCursorAdvance MobileAccountRuntimeFacade::Impl::advanceResumeCursor(const ResumeBoundary& boundary) {
    using Kind = ResumeCursorAdvanceKind;
    const std::lock_guard lock(cursorMutex_);
    const RuntimeLeaseAnswer lease = configuration_.lifecycle->beginOperation(boundary.generation);
    if (!lease.granted()) {
        return advance(Kind::staleGeneration, kStaleGenerationReason);
    }
    // The rules differ by kind. A replayReset needs a non-empty cursor; a covered boundary may
    // come without a cursor, but not with an empty one. The presence test guards the dereference
    // in cursorEmpty.
    const bool cursorGiven = boundary.resumeCursor.has_value();
    const bool cursorEmpty = cursorGiven && boundary.resumeCursor->empty();
    const bool idsEmpty = boundary.recipientUserId.empty() || boundary.recipientDeviceId.empty();
    const bool resetWithoutCursor = boundary.kind == ResumeBoundaryKind::replayReset && (!cursorGiven || cursorEmpty);
    const bool coveredEmptyCursor = boundary.kind == ResumeBoundaryKind::covered && cursorEmpty;
    if (idsEmpty || resetWithoutCursor || coveredEmptyCursor) {
        return advance(Kind::invalid, "invalid_resume_boundary");
    }
    switch (checkDevice(*configuration_.deviceIdentities, boundary.recipientDeviceId)) {
        case DeviceCheck::missing: return advance(Kind::missingDeviceIdentity, kMissingDeviceIdentityReason);
        case DeviceCheck::otherDevice: return advance(Kind::recipientDeviceMismatch, kRecipientDeviceMismatchReason);
        case DeviceCheck::thisDevice: break;
    }
    InboundEnvelopeStorePort& store = *configuration_.inboundEnvelopes;
    // The validity check above guarantees a cursor for this kind, so the dereference holds. A
    // cursorMismatch is reported as unchanged, not as an error; only failed reaches the
    // persistFailed answer.
    if (boundary.kind == ResumeBoundaryKind::replayReset) {
        switch (store.resetForFullReplay(boundary.recipientUserId, boundary.recipientDeviceId, *boundary.resumeCursor)) {
            case FullReplayReset::reset: return advance(Kind::moved);
            case FullReplayReset::cursorMismatch: return advance(Kind::unchanged);
            case FullReplayReset::failed: break;
        }
        return advance(Kind::persistFailed, "resume_cursor_persist_failed");
    }
    // A covered boundary without a cursor, or a boundary of another kind, ends here as unchanged
    // with no write. Below this point the cursor is known to be present.
    if (boundary.kind != ResumeBoundaryKind::covered || !cursorGiven) {
        return advance(Kind::unchanged);
    }
    // The store takes the generation as a signed 64-bit number. A larger value would not survive
    // the cast, so it is answered as a persist failure before the store is called. The reset path
    // passes no generation and needs no such limit.
    if (boundary.generation > static_cast<RuntimeGeneration>(std::numeric_limits<std::int64_t>::max())) {
        return advance(Kind::persistFailed, "resume_cursor_persist_failed");
    }
    // Saving the cursor already held counts as unchanged, so repeating a boundary does no harm,
    // while a stored cursor that is ahead yields regression.
    switch (store.saveResumeCursor(boundary.recipientUserId, boundary.recipientDeviceId, *boundary.resumeCursor,
                                   static_cast<std::int64_t>(boundary.generation))) {
        case ResumeCursorSave::saved: return advance(Kind::moved);
        case ResumeCursorSave::alreadyStored: return advance(Kind::unchanged);
        case ResumeCursorSave::storedAhead: return advance(Kind::regression, "resume_cursor_regression");
        case ResumeCursorSave::failed: break;
    }
    return advance(Kind::persistFailed, "resume_cursor_persist_failed");
}

// Takes no cursorMutex_, so a move may run beside this read and the result is what the store held
// when asked. The pending argument is handed to the store as it came.
InboundRecoveryResult MobileAccountRuntimeFacade::Impl::loadResumeCursor(const InboundRecoveryScope& scope,
                                                                         PendingEnvelopes pending) {
    const RuntimeLeaseAnswer lease = configuration_.lifecycle->beginOperation(scope.generation);
    if (!lease.granted()) {
        return streamRecoveryFailure(kStaleGenerationReason);
    }
    if (scope.recipientUserId.empty() || scope.recipientDeviceId.empty()) {
        return streamRecoveryFailure("invalid_resume_cursor_scope");
    }
    switch (checkDevice(*configuration_.deviceIdentities, scope.recipientDeviceId)) {
        case DeviceCheck::missing: return streamRecoveryFailure(kMissingDeviceIdentityReason);
        case DeviceCheck::otherDevice: return streamRecoveryFailure(kRecipientDeviceMismatchReason);
        case DeviceCheck::thisDevice: break;
    }
    ResumeCursorResult loaded =
        configuration_.inboundEnvelopes->loadResumeCursor(scope.recipientUserId, scope.recipientDeviceId, pending);
    // A stream with no cursor yet is a normal answer, noCursor, and must not be confused with
    // failed. A found status without a cursor contradicts itself and falls through to the
    // corrupt_resume_cursor failure.
    switch (loaded.status) {
        case RecordLoadStatus::found:
            if (loaded.cursor) {
                return {InboundRecoveryStatus::cursor, std::move(loaded.cursor), {}};
            }
            break;
        case RecordLoadStatus::none: return {InboundRecoveryStatus::noCursor, std::nullopt, {}};
        case RecordLoadStatus::failed: return streamRecoveryFailure(std::move(loaded.reason));
    }
    return streamRecoveryFailure("corrupt_resume_cursor");
}

ReplayQuarantineAnswer MobileAccountRuntimeFacade::Impl::quarantineReplayRecord(
    const QuarantinedReplayRecord& record) {
    using Answer = ReplayQuarantineAnswer;
    // Held although the operation stores a record, because the store judges that record against
    // the cursor and can refuse it as not newer.
    const std::lock_guard lock(cursorMutex_);
    // A negative generation is no generation at all: it gets no lease.
    const RuntimeLeaseAnswer lease =
        configuration_.lifecycle->beginOperation(static_cast<RuntimeGeneration>(record.generation));
    if (!lease.granted()) {
        return Answer::staleGeneration;
    }
    // The answer is a bare enum, so the caller learns that the record is invalid but not which
    // field failed.
    if (!validQuarantineRecord(record)) {
        return Answer::invalid;
    }
    switch (checkDevice(*configuration_.deviceIdentities, record.recipientDeviceId)) {
        case DeviceCheck::missing: return Answer::missingDeviceIdentity;
        case DeviceCheck::otherDevice: return Answer::recipientDeviceMismatch;
        case DeviceCheck::thisDevice: break;
    }
    switch (configuration_.inboundEnvelopes->quarantineReplayRecord(record)) {
        case ReplayQuarantine::quarantined: return Answer::quarantined;
        case ReplayQuarantine::cursorNotNewer: return Answer::cursorNotAfter;
        case ReplayQuarantine::failed: break;
    }
    return Answer::failed;
}

}  // namespace vesk::runtime
