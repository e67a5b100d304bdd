/*
 * Ties a session key to the remote device, identity key and trust revision it was authorised with,
 * and decides on request whether the session may go on. bind writes the row at once; inspectBind
 * returns it for bindInTransaction to write within the caller's transaction, and both paths judge
 * an existing row through checkStored. authorize re-checks the stored identity with
 * RemoteIdentityAdmission, raises the binding's revision when the trust row has moved up, and
 * blocks the binding when the re-check shows the identity is no longer good. Nothing here lifts a
 * block again.
 */
#include "direct_runtime/session_identity_bindings.h"

#include "core/enum_number.h"
#include "core/text_values.h"

#include <utility>

namespace vesk::runtime {
namespace {

constexpr char kBindingMissing[] = "session_identity_binding_missing";
constexpr char kBindingConflict[] = "session_identity_binding_conflict";
constexpr char kSecurityBlocked[] = "session_identity_security_blocked";
constexpr char kSessionIdentityLoadFailed[] = "session_identity_load_failed";
constexpr char kInsertFailed[] = "session_identity_insert_failed";
constexpr char kSessionRecordInvalid[] = "session_identity_record_invalid";
constexpr char kAdvanceFailed[] = "session_identity_revision_advance_failed";
constexpr char kSessionBindingInvalid[] = "session_identity_binding_invalid";
constexpr char kSessionKeyInvalid[] = "session_identity_session_key_invalid";
constexpr char kBindingRevisionRollback[] = "remote_identity_revision_rollback";

SessionIdentityResult bindingAnswer(SessionIdentityStatus status, RemoteIdentityOutcome outcome, std::string reason) {
    return {status, outcome, std::move(reason), false, {}};
}

std::string bindingReasonOrDefault(const std::string& reason, const char* fallback) {
    return reason.empty() ? fallback : reason;
}

// The stored row's shape (its state pairing is the store's to check).
bool wellFormed(const SessionIdentityBinding& row) {
    return !row.sessionKey.empty() && isValidTrustKey(row.remoteUserNumber, row.remoteDeviceId) &&
           !row.authorizedIdentityPublicKey.empty() && row.authorizedTrustRevision != 0;
}

// The block a failed re-check leaves on the binding; none for a failure that proves nothing.
BindingBlockReason blockFor(const RemoteIdentityAdmissionResult& recheck) {
    switch (recheck.outcome) {
        case RemoteIdentityOutcome::missing:
        case RemoteIdentityOutcome::newDeviceRequiresVerification:
            return BindingBlockReason::identityUnavailable;
        case RemoteIdentityOutcome::changed:
            return BindingBlockReason::identityChanged;
        case RemoteIdentityOutcome::revoked:
            return BindingBlockReason::identityRevoked;
        case RemoteIdentityOutcome::failed:
            // A rollback arrives as a plain failure and is told apart by its reason text, so this
            // constant must match that text exactly; otherwise a rollback would leave the binding
            // active.
            return recheck.reason == kBindingRevisionRollback ? BindingBlockReason::revisionRollback
                                                              : BindingBlockReason::none;
        default:
            return BindingBlockReason::none;
    }
}

// These outcomes become identityUntrusted in authorize. A rollback blocks the binding too, but is
// answered failed, since that is its outcome.
bool untrusted(RemoteIdentityOutcome outcome) {
    return outcome == RemoteIdentityOutcome::missing || outcome == RemoteIdentityOutcome::changed ||
           outcome == RemoteIdentityOutcome::revoked || outcome == RemoteIdentityOutcome::newDeviceRequiresVerification;
}

}  // namespace

SessionIdentityBindings::SessionIdentityBindings(SessionIdentityBindingStorePort& store,
                                                 RemoteIdentityAdmission& admission)
    : store_(store), admission_(admission) {}

SessionIdentityResult SessionIdentityBindings::bind(std::string_view sessionKey, const RemoteIdentityRecord& identity) {
    return bindOrInspect(sessionKey, identity, false);
}

SessionIdentityResult SessionIdentityBindings::inspectBind(std::string_view sessionKey,
                                                           const RemoteIdentityRecord& identity) {
    return bindOrInspect(sessionKey, identity, true);
}

// Deferring holds back the insert alone: a stored row is checked the same way, and a conflicting
// one gets its block request even when inspecting.
SessionIdentityResult SessionIdentityBindings::bindOrInspect(std::string_view sessionKey,
                                                             const RemoteIdentityRecord& identity, bool deferInsert) {
    const SessionIdentityBinding candidate{std::string(sessionKey),       identity.remoteUserNumber,
                                           identity.remoteDeviceId,       identity.identityPublicKey,
                                           identity.revision,             SessionBindingState::active,
                                           BindingBlockReason::none};
    // An identity in pendingVerification cannot be bound until the person verifies it, while an
    // unverified one can.
    if (!wellFormed(candidate) || identity.state == RemoteIdentityTrustState::revoked ||
        identity.state == RemoteIdentityTrustState::pendingVerification) {
        return bindingAnswer(SessionIdentityStatus::invalid, RemoteIdentityOutcome::candidateInvalid,
                             kSessionBindingInvalid);
    }
    const SessionIdentityBindingLoadResult load = store_.loadSessionIdentityBinding(sessionKey);
    if (load.status == RecordLoadStatus::failed) {
        return bindingAnswer(SessionIdentityStatus::failed, RemoteIdentityOutcome::failed, bindingReasonOrDefault(load.reason, kSessionIdentityLoadFailed));
    }
    if (load.status == RecordLoadStatus::found) return checkStored(load, candidate);
    // The true flag marks the row as not written yet, and the candidate goes back in the form
    // bindInTransaction takes.
    if (deferInsert) return {SessionIdentityStatus::bound, RemoteIdentityOutcome::accepted, {}, true, candidate};
    switch (store_.insertSessionIdentityBinding(candidate)) {
        case BindingInsert::inserted:
            return bindingAnswer(SessionIdentityStatus::bound, RemoteIdentityOutcome::accepted, {});
        case BindingInsert::alreadyBound:
            // Another writer bound the session key between the load and the insert. Its row is
            // read back and judged like one found at first, so an active row with the same
            // identity still gives bound.
            return checkStored(store_.loadSessionIdentityBinding(sessionKey), candidate);
        case BindingInsert::failed:
            break;
    }
    return bindingAnswer(SessionIdentityStatus::failed, RemoteIdentityOutcome::failed, kInsertFailed);
}

// Suited to the binding inspectBind handed back, which has passed the shape and state tests there;
// they are not repeated here. The insert belongs to the caller's transaction and lasts only if
// that commits.
SessionIdentityResult SessionIdentityBindings::bindInTransaction(const SessionIdentityBinding& binding) {
    switch (store_.insertSessionIdentityBindingInTransaction(binding)) {
        case BindingInsert::inserted:
            return bindingAnswer(SessionIdentityStatus::bound, RemoteIdentityOutcome::accepted, {});
        case BindingInsert::alreadyBound:
            // Read inside the same transaction; a conflict's block is left to the next use, as
            // the rollback that follows would discard it.
            return checkStored(store_.loadSessionIdentityBinding(binding.sessionKey), binding);
        case BindingInsert::failed:
            break;
    }
    return bindingAnswer(SessionIdentityStatus::failed, RemoteIdentityOutcome::failed, kInsertFailed);
}

SessionIdentityResult SessionIdentityBindings::checkStored(const SessionIdentityBindingLoadResult& load,
                                                           const SessionIdentityBinding& candidate) {
    // The re-reads after alreadyBound come here unfiltered, so a row that has gone by then, or a
    // load that failed, is answered failed.
    if (load.status != RecordLoadStatus::found || !load.binding || !wellFormed(*load.binding)) {
        return bindingAnswer(SessionIdentityStatus::failed, RemoteIdentityOutcome::failed,
                             bindingReasonOrDefault(load.reason, kSessionRecordInvalid));
    }
    const SessionIdentityBinding& row = *load.binding;
    // The conflict test precedes the blocked test, so a blocked row that also differs answers
    // bindingConflict. A session key stands for one identity: the same device with another key is
    // a conflict, not an update.
    if (row.sessionKey != candidate.sessionKey || row.remoteUserNumber != candidate.remoteUserNumber ||
        row.remoteDeviceId != candidate.remoteDeviceId ||
        row.authorizedIdentityPublicKey != candidate.authorizedIdentityPublicKey ||
        row.authorizedTrustRevision != candidate.authorizedTrustRevision) {
        // The outcome of the block is not consulted: the answer is the conflict either way.
        store_.blockSessionIdentityBinding(row.sessionKey, numberOf(BindingBlockReason::bindingConflict));
        return bindingAnswer(SessionIdentityStatus::bindingConflict, RemoteIdentityOutcome::none, kBindingConflict);
    }
    if (row.state == SessionBindingState::blocked) {
        return bindingAnswer(SessionIdentityStatus::securityBlocked, RemoteIdentityOutcome::none, kSecurityBlocked);
    }
    return bindingAnswer(SessionIdentityStatus::bound, RemoteIdentityOutcome::accepted, {});
}

// Names the device behind a session without judging it: the binding's state is not looked at, so a
// blocked binding still resolves. Whether the session may be used is for authorize to say.
SessionRemoteResult SessionIdentityBindings::resolveRemote(std::string_view sessionKey) {
    if (sessionKey.empty()) return {SessionRemoteStatus::sessionKeyInvalid, {}, {}, kSessionKeyInvalid};
    const SessionIdentityBindingLoadResult load = store_.loadSessionIdentityBinding(sessionKey);
    if (load.status == RecordLoadStatus::none) return {SessionRemoteStatus::missing, {}, {}, kBindingMissing};
    if (load.status == RecordLoadStatus::found && load.binding && wellFormed(*load.binding) &&
        load.binding->sessionKey == sessionKey) {
        return {SessionRemoteStatus::found, load.binding->remoteUserNumber, load.binding->remoteDeviceId, {}};
    }
    return {SessionRemoteStatus::failed, {}, {}, bindingReasonOrDefault(load.reason, kSessionIdentityLoadFailed)};
}

SessionIdentityResult SessionIdentityBindings::authorize(std::string_view sessionKey) {
    if (sessionKey.empty()) {
        return bindingAnswer(SessionIdentityStatus::invalid, RemoteIdentityOutcome::candidateInvalid,
                             kSessionKeyInvalid);
    }
    const SessionIdentityBindingLoadResult load = store_.loadSessionIdentityBinding(sessionKey);
    if (load.status == RecordLoadStatus::none) {
        return bindingAnswer(SessionIdentityStatus::bindingMissing, RemoteIdentityOutcome::none, kBindingMissing);
    }
    if (load.status != RecordLoadStatus::found || !load.binding || !wellFormed(*load.binding) ||
        load.binding->sessionKey != sessionKey) {
        return bindingAnswer(SessionIdentityStatus::failed, RemoteIdentityOutcome::failed, bindingReasonOrDefault(load.reason, kSessionIdentityLoadFailed));
    }
    const SessionIdentityBinding& row = *load.binding;
    // The trust row is not consulted for a blocked binding, so a session blocked for a revoked
    // identity stays blocked after the device is reset.
    if (row.state == SessionBindingState::blocked) {
        return bindingAnswer(SessionIdentityStatus::securityBlocked, RemoteIdentityOutcome::none, kSecurityBlocked);
    }
    // The stored key is the one the trust row must still have, and the stored revision is the
    // lowest it may show; unverified merely fills the state.
    const RemoteIdentityAdmissionResult recheck = admission_.recheckRemoteIdentity(
        {row.remoteUserNumber, row.remoteDeviceId, row.authorizedIdentityPublicKey,
         RemoteIdentityTrustState::unverified, row.authorizedTrustRevision});
    if (recheck.usable()) {
        // Verifying a device raises its revision without changing the key, and the binding follows
        // here: authorised at 3 with the trust row now at 4, it moves to 4, and a later row at 3
        // is a rollback. A failed advance is answered failed, so the session is not reported bound
        // while the old minimum stands.
        if (recheck.identity.revision > row.authorizedTrustRevision &&
            !store_.advanceBindingTrustRevision(sessionKey, row.authorizedIdentityPublicKey,
                                                static_cast<std::int64_t>(recheck.identity.revision))) {
            return bindingAnswer(SessionIdentityStatus::failed, RemoteIdentityOutcome::failed, kAdvanceFailed);
        }
        return bindingAnswer(SessionIdentityStatus::bound, recheck.outcome, {});
    }
    const BindingBlockReason block = blockFor(recheck);
    // The outcome of the block is not consulted: a failed block is retried by the next use.
    if (block != BindingBlockReason::none) store_.blockSessionIdentityBinding(sessionKey, numberOf(block));
    // A failure that calls for no block, such as a trust row that could not be loaded, leaves the
    // binding active, so a later call can still succeed.
    const SessionIdentityStatus status =
        untrusted(recheck.outcome) ? SessionIdentityStatus::identityUntrusted : SessionIdentityStatus::failed;
    return bindingAnswer(status, recheck.outcome, recheck.reason);
}

// Covers the device's bindings with one store call. False stands for refused arguments and for a
// failed store alike; the trust commands turn it into invalidationPending.
bool SessionIdentityBindings::blockRemoteDevice(std::string_view remoteUserNumber, std::string_view remoteDeviceId,
                                                BindingBlockReason reason) {
    // none means that there is no block, so it cannot serve as the reason for one.
    if (!isValidTrustKey(remoteUserNumber, remoteDeviceId) || reason == BindingBlockReason::none) return false;
    return store_.blockRemoteDeviceBindings(remoteUserNumber, remoteDeviceId, numberOf(reason));
}

}  // namespace vesk::runtime
