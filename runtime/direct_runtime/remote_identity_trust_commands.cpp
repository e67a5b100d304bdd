/*
 * Carries out verify, revoke and reset as a compare-and-set on one device's trust row. Each
 * command validates its input, takes the device lock and has checkExpectation compare the stored
 * row with the key and revision the caller saw. On a match, replace writes the next revision and,
 * for revoke and reset, goes on to block the device's sessions. On a mismatch, revoke and reset
 * look once more, because the row may already show the same change from an earlier run whose
 * session block has to be repeated. Reset also checks the bundle's signature before it reads the
 * row.
 */
#include "direct_runtime/remote_identity_trust_commands.h"

#include "core/text_values.h"
#include "crypto/direct/direct_operations.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace vesk::runtime {
namespace {

using TrustStatus = RemoteIdentityTrustStatus;
using TrustState = RemoteIdentityTrustState;

// The largest revision a trust row can carry (its column is a signed 64-bit integer).
constexpr std::uint64_t kLastRevision = std::numeric_limits<std::int64_t>::max();

constexpr char kRemoteIdentityNotFound[] = "remote_identity_not_found";
constexpr char kStale[] = "remote_identity_expectation_stale";
constexpr char kVerifyInvalid[] = "remote_identity_verify_transition_invalid";
constexpr char kExhausted[] = "remote_identity_revision_exhausted";
constexpr char kExpectationInvalid[] = "remote_identity_expectation_invalid";
constexpr char kResetInvalid[] = "remote_identity_reset_invalid";
constexpr char kBundleRejected[] = "remote_identity_reset_bundle_rejected";
constexpr char kBundleVerifyFailed[] = "remote_identity_reset_bundle_verify_failed";
constexpr char kTrustCommandLoadFailed[] = "remote_identity_load_failed";
constexpr char kReplaceFailed[] = "remote_identity_replace_failed";
constexpr char kReplaceInvalidStatus[] = "remote_identity_replace_invalid_status";
constexpr char kInvalidationPending[] = "session_identity_invalidation_pending";

RemoteIdentityTrustResult trustCommandAnswer(TrustStatus status, std::string reason,
                                             const RemoteIdentityRecord* row = nullptr) {
    RemoteIdentityTrustResult result;
    result.status = status;
    result.reason = std::move(reason);
    if (row != nullptr) result.identity = *row;
    return result;
}

bool validExpectation(const RemoteIdentityExpectation& expectation) {
    return isValidTrustKey(expectation.remoteUserNumber, expectation.remoteDeviceId) &&
           !expectation.identityPublicKey.empty() && expectation.expectedRevision != 0;
}

// The bundle must name the expectation's device and carry a different identity key; a reset to the
// same key is refused as invalid. The flag and the optional key must agree: flag 1 with an empty
// key fails, and so does flag 0 with a key present.
bool validResetBundle(const RemoteIdentityExpectation& expectation, const RemoteIdentityResetBundle& bundle) {
    return validExpectation(expectation) && isValidTrustKey(bundle.remoteUserNumber, bundle.remoteDeviceId) &&
           !bundle.identityPublicKey.empty() && !bundle.signedPrekeyPublic.empty() &&
           !bundle.signedPrekeySignature.empty() && bundle.bundleVersion != 0 &&
           (bundle.optionalKeyFlag != 0) == !bundle.optionalKey.empty() &&
           bundle.remoteUserNumber == expectation.remoteUserNumber &&
           bundle.remoteDeviceId == expectation.remoteDeviceId &&
           bundle.identityPublicKey != expectation.identityPublicKey;
}

// The row shows this very change applied before: the expectation's device in `state` with `key`
// one revision above the expectation.
bool appliedBefore(const RemoteIdentityRecord& row, const RemoteIdentityExpectation& expectation,
                   std::string_view key, TrustState state) {
    // The bound is tested ahead of the + 1, so the sum stays within what a row can hold. With
    // expectedRevision 4 a row at 5 matches, while a row at 6 has changed again since and does
    // not.
    return row.remoteUserNumber == expectation.remoteUserNumber && row.remoteDeviceId == expectation.remoteDeviceId &&
           row.identityPublicKey == key && row.state == state && expectation.expectedRevision < kLastRevision &&
           row.revision == expectation.expectedRevision + 1;
}

}  // namespace

RemoteIdentityTrustCommands::RemoteIdentityTrustCommands(CryptoCoreHandle& handle, RemoteIdentityTrustStorePort& store,
                                                         SessionIdentityBindings& bindings, SessionLockTable& locks)
    : handle_(handle), store_(store), bindings_(bindings), locks_(locks) {}

// A stale answer carries the stored row too, which lets transition and reset test it with
// appliedBefore; a missing row or a failed load carries none, so the status must be looked at
// before the identity.
RemoteIdentityTrustResult RemoteIdentityTrustCommands::checkExpectation(const RemoteIdentityExpectation& expectation) {
    const RemoteIdentityLoadResult load = store_.loadRemoteIdentityTrust(
        {expectation.remoteUserNumber, expectation.remoteDeviceId, {}, TrustState::unverified, 0});
    if (load.status == RecordLoadStatus::none) {
        return trustCommandAnswer(TrustStatus::trustNotFound, kRemoteIdentityNotFound);
    }
    if (load.status != RecordLoadStatus::found || !load.record) {
        return trustCommandAnswer(TrustStatus::trustStoreFailed,
                                  load.reason.empty() ? kTrustCommandLoadFailed : load.reason);
    }
    const RemoteIdentityRecord& row = *load.record;
    // The state is left out of the comparison, so each command decides for itself which states it
    // takes.
    const bool holds = row.remoteUserNumber == expectation.remoteUserNumber &&
                       row.remoteDeviceId == expectation.remoteDeviceId &&
                       row.identityPublicKey == expectation.identityPublicKey &&
                       row.revision == expectation.expectedRevision;
    return holds ? trustCommandAnswer(TrustStatus::trustAlreadyApplied, {}, &row)
                 : trustCommandAnswer(TrustStatus::trustExpectationStale, kStale, &row);
}

// Passes the key and revision of `stored` along as the guard for writing `next`. Success answers
// with `next`; a refused write answers with `stored`, the row as read earlier, not as it may be
// now.
RemoteIdentityTrustResult RemoteIdentityTrustCommands::replace(const RemoteIdentityRecord& stored,
                                                               const RemoteIdentityRecord& next,
                                                               BindingBlockReason block) {
    switch (store_.replaceRemoteIdentityKey(next, stored.identityPublicKey, stored.revision)) {
        case RemoteIdentityKeyReplace::replaced:
            if (block == BindingBlockReason::none) return trustCommandAnswer(TrustStatus::trustApplied, {}, &next);
            // The block follows the write: done first, it would leave sessions blocked for a
            // change that a refused write never made.
            return invalidateDeviceSessions(next, block, true);
        case RemoteIdentityKeyReplace::notFound:
            return trustCommandAnswer(TrustStatus::trustNotFound, kRemoteIdentityNotFound, &stored);
        case RemoteIdentityKeyReplace::keyMoved:
        case RemoteIdentityKeyReplace::revisionMoved:
            return trustCommandAnswer(TrustStatus::trustExpectationStale, kStale, &stored);
        case RemoteIdentityKeyReplace::failed:
            return trustCommandAnswer(TrustStatus::trustStoreFailed, kReplaceFailed, &stored);
    }
    // Reached when the store returns a value outside the enumerators; the switch has no default,
    // so a compiler can warn about a new one that lacks a case.
    return trustCommandAnswer(TrustStatus::trustStoreFailed, kReplaceInvalidStatus, &stored);
}

// `changedNow` separates a change written in this call from one found in place. It affects the
// answer alone, as the block is issued either way.
RemoteIdentityTrustResult RemoteIdentityTrustCommands::invalidateDeviceSessions(const RemoteIdentityRecord& record,
                                                                                BindingBlockReason reason,
                                                                                bool changedNow) {
    if (!bindings_.blockRemoteDevice(record.remoteUserNumber, record.remoteDeviceId, reason)) {
        return trustCommandAnswer(TrustStatus::invalidationPending, kInvalidationPending, &record);
    }
    return trustCommandAnswer(changedNow ? TrustStatus::trustApplied : TrustStatus::trustAlreadyApplied, {}, &record);
}

// Unlike revoke and reset, this does not look for its own earlier change: with no session block to
// complete, a repeat that still carries the old revision is answered stale.
RemoteIdentityTrustResult RemoteIdentityTrustCommands::verify(const RemoteIdentityExpectation& expectation) {
    if (!validExpectation(expectation)) {
        return trustCommandAnswer(TrustStatus::trustRequestInvalid, kExpectationInvalid);
    }
    // The guard is held until return, so the check and the write fall under one lock; the key and
    // revision passed to the store cover a writer that does not take it.
    const SessionLockGuard device = locks_.acquire(expectation.remoteUserNumber, expectation.remoteDeviceId);
    const RemoteIdentityTrustResult check = checkExpectation(expectation);
    if (check.status != TrustStatus::trustAlreadyApplied) return check;
    const RemoteIdentityRecord& row = check.identity;
    if (row.state == TrustState::verified) return check;
    // A revoked row is refused; reset with a new key is the command that takes it out of that
    // state. The revision test leaves room for the + 1 below.
    if ((row.state != TrustState::unverified && row.state != TrustState::pendingVerification) ||
        row.revision >= kLastRevision) {
        return trustCommandAnswer(TrustStatus::trustTransitionRefused, kVerifyInvalid, &row);
    }
    // Bindings authorised at the lower revision follow the new one at their next use.
    return replace(row, {row.remoteUserNumber, row.remoteDeviceId, row.identityPublicKey, TrustState::verified,
                         row.revision + 1},
                   BindingBlockReason::none);
}

RemoteIdentityTrustResult RemoteIdentityTrustCommands::transition(const RemoteIdentityExpectation& expectation) {
    if (!validExpectation(expectation)) {
        return trustCommandAnswer(TrustStatus::trustRequestInvalid, kExpectationInvalid);
    }
    const SessionLockGuard device = locks_.acquire(expectation.remoteUserNumber, expectation.remoteDeviceId);
    const RemoteIdentityTrustResult check = checkExpectation(expectation);
    const RemoteIdentityRecord& row = check.identity;
    if (check.status == TrustStatus::trustAlreadyApplied) {
        // A row already revoked at the expected revision is not written again, but its sessions
        // are blocked again, which completes a revoke whose block failed.
        if (row.state == TrustState::revoked) return invalidateDeviceSessions(row, BindingBlockReason::identityRevoked, false);
        if (row.revision >= kLastRevision) {
            return trustCommandAnswer(TrustStatus::trustTransitionRefused, kExhausted, &row);
        }
        return replace(row, {row.remoteUserNumber, row.remoteDeviceId, row.identityPublicKey, TrustState::revoked,
                             row.revision + 1},
                       BindingBlockReason::identityRevoked);
    }
    // A caller repeating a revoke may still hold the old revision. Expected 4, found the same key
    // revoked at 5: that is this very change, and what is left to do is the block.
    if (check.status == TrustStatus::trustExpectationStale &&
        appliedBefore(row, expectation, expectation.identityPublicKey, TrustState::revoked)) {
        return invalidateDeviceSessions(row, BindingBlockReason::identityRevoked, false);
    }
    return check;
}

RemoteIdentityTrustResult RemoteIdentityTrustCommands::reset(const RemoteIdentityExpectation& expectation,
                                                             const RemoteIdentityResetBundle& bundle) {
    if (!validResetBundle(expectation, bundle) || !handle_.valid()) {
        return trustCommandAnswer(TrustStatus::trustRequestInvalid, kResetInvalid);
    }
    const SessionLockGuard device = locks_.acquire(expectation.remoteUserNumber, expectation.remoteDeviceId);
    // The struct borrows the strings of `bundle`, which must stay unchanged until the verify call
    // returns. An absent optional key is passed as null, not as an empty string.
    const crypto::DirectPeerBundle signedBundle{bundle.remoteUserNumber.c_str(),
                                                bundle.remoteDeviceId.c_str(),
                                                bundle.identityPublicKey.c_str(),
                                                bundle.signedPrekeyPublic.c_str(),
                                                bundle.signedPrekeySignature.c_str(),
                                                bundle.bundleVersion,
                                                bundle.optionalKeyFlag,
                                                bundle.optionalKey.empty() ? nullptr : bundle.optionalKey.c_str()};
    const crypto::SignedPrekeyVerifyResult verified =
        handle_.withContext([&](crypto::CryptoCoreContext* context) {
            return crypto::signedPrekeySignatureVerify(context, &signedBundle);
        });
    using Verdict = crypto::SignedPrekeyVerifyStatus;
    // Both fields must report success. A status of invalid input or invalid signature blames the
    // bundle and rejects it; any other result, failed set beside kValid included, means the check
    // gave no verdict on the bundle.
    if (verified.failed != 0 || verified.status != static_cast<std::int32_t>(Verdict::kValid)) {
        if (verified.status == static_cast<std::int32_t>(Verdict::kInputInvalid) ||
            verified.status == static_cast<std::int32_t>(Verdict::kSignatureInvalid)) {
            return trustCommandAnswer(TrustStatus::resetBundleRejected, kBundleRejected);
        }
        return trustCommandAnswer(TrustStatus::resetBundleVerifyFailed, kBundleVerifyFailed);
    }
    const RemoteIdentityTrustResult check = checkExpectation(expectation);
    const RemoteIdentityRecord& row = check.identity;
    if (check.status == TrustStatus::trustAlreadyApplied) {
        if (row.revision >= kLastRevision) {
            return trustCommandAnswer(TrustStatus::trustTransitionRefused, kExhausted, &row);
        }
        // The stored state is not consulted, so a revoked device can be reset as well. The new key
        // starts unverified, since any verification belonged to the old one: verified at 4 becomes
        // unverified at 5.
        return replace(row, {bundle.remoteUserNumber, bundle.remoteDeviceId, bundle.identityPublicKey,
                             TrustState::unverified, row.revision + 1},
                       BindingBlockReason::identityChanged);
    }
    // A repeat is recognised by the bundle's key, not the expectation's. If the new key has been
    // verified in between, state and revision have both moved on and the answer stays stale.
    if (check.status == TrustStatus::trustExpectationStale &&
        appliedBefore(row, expectation, bundle.identityPublicKey, TrustState::unverified)) {
        return invalidateDeviceSessions(row, BindingBlockReason::identityChanged, false);
    }
    return check;
}

}  // namespace vesk::runtime
