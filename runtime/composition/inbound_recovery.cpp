/*
 * Works through interrupted inbound work and ends in a cursor or a reason why there is none.
 * recoverInbound finishes the prekey consumptions, then loops over recoverNextPendingInbound,
 * which loads one envelope, builds its request and maps the pipeline's answer to a step status.
 * That status decides whether the loop goes on, sets the envelope aside or ends the pass. The
 * store's pending state drives the scan, while passingFailures_ carries failure counts from one
 * pass to the next.
 */
#include "composition/inbound_recovery.h"

#include "core/sensitive_bytes.h"
#include "core/text_values.h"
#include "ports/device_limits.h"
#include "ports/inbound_limits.h"
#include "store/sqlite_runtime_store.h"

#include <utility>

namespace vesk::runtime {
namespace {

using StepStatus = InboundRecoveryStepStatus;

InboundRecoveryStep recoveryStep(StepStatus status, std::optional<std::string> envelopeId, std::string reason) {
    return {status, std::move(envelopeId), std::move(reason)};
}

// The context the establishing envelope needs, from the envelope and this device's key set.
InboundEstablishContext establishContextOf(const InboundEnvelopeRecord& envelope, const DeviceKeySet& keys) {
    // Both optionals are dereferenced without a test, so the caller must have checked
    // cryptoContext and ownerUserNumber first, as recoverNextPendingInbound does for the establish
    // route.
    const InboundCryptoContext& sender = *envelope.cryptoContext;
    InboundEstablishContext context;
    context.localUserNumber = *envelope.ownerUserNumber;
    context.localDeviceId = envelope.recipientDeviceId;
    context.localIdentityPublicKey = keys.identityPublicKey;
    context.localSignedPrekeyPublicKey = keys.signedPrekeyPublicKey;
    // These three are plain string copies of the private keys; recoverNextPendingInbound wipes
    // them after the pipeline returns.
    context.localIdentityPrivateKey = std::string(keys.identityPrivateKey.view());
    context.localSignedPrekeyPrivateKey = std::string(keys.signedPrekeyPrivateKey.view());
    context.localOneTimePrekeyPrivateKey = std::string(keys.oneTimePrekeyPrivateKey.view());
    context.senderUserNumber = sender.senderUserNumber;
    context.senderDeviceId = envelope.senderDeviceId;
    context.senderIdentityPublicKey = sender.senderIdentityPublicKey;
    context.senderSignedPrekeyPublic = sender.senderSignedPrekeyPublic;
    context.senderSignedPrekeySignature = sender.senderSignedPrekeySignature;
    context.bundleVersion = sender.senderCryptoVersion;
    // The caller has already held the id to 1..kOneTimePrekeyIdMax before this cast.
    context.localOneTimePrekeyId = static_cast<std::uint32_t>(keys.oneTimePrekeyId);
    return context;
}

// The pipeline's answer as a recovery step: settled kinds move the envelope out of the pending
// state (or find it out of it already), so every step advances.
InboundRecoveryStep stepOf(const InboundDecryptResult& processed, const std::string& envelopeId) {
    switch (processed.status) {
        case InboundDecryptStatus::processed:
        case InboundDecryptStatus::closed:
        case InboundDecryptStatus::failed:
        case InboundDecryptStatus::ackRetryable:
        case InboundDecryptStatus::ackFailed:
        case InboundDecryptStatus::acknowledgedNow:
        case InboundDecryptStatus::alreadyAcknowledged:
        case InboundDecryptStatus::ackRecordFailed:
            return recoveryStep(StepStatus::settled, envelopeId, processed.reason);
        case InboundDecryptStatus::staleGeneration:
            // The generation's stop, not the envelope's failure: it counts toward no limit.
            return recoveryStep(StepStatus::staleGeneration, envelopeId, kStaleGenerationReason);
        case InboundDecryptStatus::decryptRetryable:
            // Only this exact reason text is singled out, because it leads to a full replay. Any
            // other retryable reason leaves the switch and becomes pipelineFailed, which counts
            // toward the envelope's limit.
            if (processed.reason == "retryable_out_of_order") {
                return recoveryStep(StepStatus::outOfOrder, envelopeId, processed.reason);
            }
            break;
        default: break;
    }
    return recoveryStep(StepStatus::pipelineFailed, envelopeId,
                        processed.reason.empty() ? std::string("pending_inbound_recovery_failed") : processed.reason);
}

}  // namespace

bool InboundRecovery::recoverOneTimePrekeys(std::string& reason) {
    // The loop ends only on none or a failure, so a consumption whose successor is planned must no
    // longer be returned by the store as the next one.
    for (;;) {
        const OneTimePrekeyConsumptionResult next = store_.nextOneTimePrekeyConsumption();
        if (next.status == RecordLoadStatus::none) {
            return true;
        }
        // A found status without a value is treated as a failed read, which keeps the dereference
        // below valid.
        if (next.status != RecordLoadStatus::found || !next.consumption) {
            reason = next.reason.empty() ? "one_time_prekey_intent_read_failed" : next.reason;
            return false;
        }
        const OneTimePrekeySuccessorResult planned = prekeys_.planOneTimePrekeySuccessor(next.consumption->envelopeId);
        if (planned.status != OneTimePrekeySuccessorStatus::done) {
            reason = planned.reason.empty() ? "one_time_prekey_recovery_failed" : planned.reason;
            return false;
        }
    }
}

InboundRecoveryStep InboundRecovery::recoverNextPendingInbound(RuntimeGeneration generation,
                                                               const InboundRecoveryScope& scope,
                                                               std::string_view deviceId,
                                                               std::string_view afterEnvelopeId) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) {
        return recoveryStep(StepStatus::staleGeneration, std::nullopt, kStaleGenerationReason);
    }
    if (scope.recipientUserId.empty() || deviceId.empty()) {
        return recoveryStep(StepStatus::readFailed, std::nullopt, "invalid_pending_inbound_scope");
    }
    const std::optional<DeviceIdentity> identity = identities_.load();
    if (!identity) {
        return recoveryStep(StepStatus::missingDeviceIdentity, std::nullopt, kMissingDeviceIdentityReason);
    }
    if (identity->deviceId != deviceId) {
        return recoveryStep(StepStatus::recipientDeviceMismatch, std::nullopt, kRecipientDeviceMismatchReason);
    }
    InboundEnvelopeLoadResult pending = store_.nextPendingInboundRecovery(scope.recipientUserId, deviceId, afterEnvelopeId);
    if (pending.status == RecordLoadStatus::none) {
        return recoveryStep(StepStatus::nonePending, std::nullopt, {});
    }
    if (pending.status != RecordLoadStatus::found || !pending.envelope) {
        return recoveryStep(StepStatus::readFailed, std::nullopt, std::move(pending.reason));
    }
    InboundEnvelopeRecord& envelope = *pending.envelope;
    InboundDecryptRequest request;
    // This is the generation stored with the envelope, not the caller's, which is used here for
    // the lease alone.
    request.expectedGeneration = static_cast<std::uint64_t>(envelope.generation);
    request.route = envelope.route;
    if (envelope.route == InboundEnvelopeRoute::establish) {
        // The parsed number is discarded: the parse only proves that the text is a decimal 64-bit
        // integer, and the text itself goes into the context.
        if (!envelope.cryptoContext || !envelope.ownerUserNumber || !parseDecimalInt64(*envelope.ownerUserNumber)) {
            return recoveryStep(StepStatus::readFailed, envelope.envelopeId,
                                "missing_inbound_establish_recovery_context");
        }
        const std::optional<DeviceKeySet> keys = secureKeys_.loadDeviceKeySet();
        // Id 0, an id above the maximum or an empty one-time private key counts as no bundle. The
        // resulting status ends the whole pass in recoverInbound instead of setting this one
        // envelope aside.
        if (!keys || keys->oneTimePrekeyId == 0 || keys->oneTimePrekeyId > kOneTimePrekeyIdMax ||
            keys->oneTimePrekeyPrivateKey.empty()) {
            return recoveryStep(StepStatus::missingKeyBundle, envelope.envelopeId,
                                "missing_or_invalid_device_key_bundle");
        }
        request.establishContext = establishContextOf(envelope, *keys);
    }
    // Copied before the move below, which leaves the envelope's own id unspecified, while stepOf
    // still needs it. The establish context has to be built before that move for the same reason.
    const std::string envelopeId = envelope.envelopeId;
    request.envelope = std::move(envelope);
    const InboundDecryptResult processed = decrypt_.process(request);
    if (request.establishContext) {
        wipeText(request.establishContext->localIdentityPrivateKey);
        wipeText(request.establishContext->localSignedPrekeyPrivateKey);
        wipeText(request.establishContext->localOneTimePrekeyPrivateKey);
    }
    return stepOf(processed, envelopeId);
}

bool InboundRecovery::countPassingFailure(const std::string& envelopeId) {
    // A first failure creates the entry at 0 and raises it to 1. If the limit were 3, the first
    // two calls would return false and the third would go on to fail the envelope.
    std::uint32_t& failures = passingFailures_[envelopeId];
    failures += 1;
    if (failures < kPendingInboundPassingFailuresMax) {
        return false;
    }
    // Reloaded because the terminal transition needs the envelope's stored generation, and only
    // the id is at hand here.
    const InboundEnvelopeLoadResult loaded = store_.loadInboundEnvelope(envelopeId);
    if (loaded.status != RecordLoadStatus::found || !loaded.envelope) {
        return false;  // counted again in the next pass
    }
    switch (store_.failInboundEnvelopeTerminal(envelopeId, static_cast<std::uint64_t>(loaded.envelope->generation),
                                               "pending_inbound_recovery_failures_exhausted")) {
        // Either answer means the envelope is terminally failed, so its count is dropped. On any
        // other answer the count stays at or above the limit, and the next failure tries the
        // transition again.
        case InboundDeliveryTransition::applied:
        case InboundDeliveryTransition::alreadyApplied:
            passingFailures_.erase(envelopeId);
            return true;
        default: return false;
    }
}

InboundRecoveryResult InboundRecovery::recoverInbound(const InboundRecoveryScope& scope) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(scope.generation);
    if (!lease.granted()) {
        return {InboundRecoveryStatus::failed, std::nullopt, kStaleGenerationReason};
    }
    std::string reason;
    // A failure here ends the pass before any envelope is taken.
    if (!recoverOneTimePrekeys(reason)) {
        return {InboundRecoveryStatus::failed, std::nullopt, std::move(reason)};
    }
    std::string after;  // the last envelope this pass set aside: the scan goes on past it
    std::uint32_t skipped = 0;
    std::uint32_t failed = 0;
    for (;;) {
        InboundRecoveryStep next = recoverNextPendingInbound(scope.generation, scope, scope.recipientDeviceId, after);
        switch (next.status) {
            case StepStatus::settled:
                // Clears earlier failures, so the map does not keep entries for envelopes that are
                // done. The scan position stays put, since a settled envelope is no longer pending
                // and will not come up again.
                if (next.envelopeId) passingFailures_.erase(*next.envelopeId);
                continue;
            case StepStatus::nonePending: {
                // Only skipped envelopes change the mode, as they are still pending; failed ones
                // are not. With one skipped and two failed, the cursor is asked for with setAside
                // and the result reports 1 and 2.
                InboundRecoveryResult answered = facade_.loadResumeCursor(
                    scope, skipped == 0 ? PendingEnvelopes::withhold : PendingEnvelopes::setAside);
                answered.skippedEnvelopes = skipped;
                answered.failedEnvelopes = failed;
                return answered;
            }
            // Ends the pass at once, leaving later envelopes untouched. Whether a cursor was
            // deleted or none was stored, none remains, so both answer noCursor with the full
            // replay reason.
            case StepStatus::outOfOrder:
                switch (store_.resetResumeCursor(scope.recipientUserId, scope.recipientDeviceId)) {
                    case ResumeCursorReset::deleted:
                    case ResumeCursorReset::nothingStored:
                        return {InboundRecoveryStatus::noCursor, std::nullopt, kFullReplayRequiredReason};
                    // Leaves only the inner switch; the failure return after it then ends the
                    // pass.
                    case ResumeCursorReset::failed: break;
                }
                return {InboundRecoveryStatus::failed, std::nullopt, "resume_cursor_replay_reset_failed"};
            case StepStatus::pipelineFailed:
                if (next.envelopeId) {
                    if (countPassingFailure(*next.envelopeId)) {
                        ++failed;
                    } else {
                        ++skipped;
                        // Without this step the same envelope would be returned again at once and
                        // use up its failures in a single pass. For pending A, B and C where only
                        // A fails, the scan resumes after A, settles B and C, and ends with one
                        // skipped.
                        after = *next.envelopeId;
                    }
                    continue;
                }
                break;
            // Stale generation, failed reads, identity mismatches and a missing key bundle land
            // here: they end the pass with the step's own reason and no cursor.
            default: break;
        }
        return {InboundRecoveryStatus::failed, std::nullopt,
                next.reason.empty() ? std::string("pending_inbound_recovery_failed") : std::move(next.reason)};
    }
}

}  // namespace vesk::runtime
