#include "direct_runtime/remote_identity_trust_commands.h"

#include "core/text_values.h"
#include "crypto/direct/direct_operations.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace vesk::runtime {
namespace {

using Status = RemoteIdentityTrustStatus;
using State = RemoteIdentityTrustState;

// The largest revision a trust row can carry (its column is a signed 64-bit integer).
constexpr std::uint64_t kLastRevision = std::numeric_limits<std::int64_t>::max();

constexpr char kNotFound[] = "remote_identity_not_found";
constexpr char kStale[] = "remote_identity_expectation_stale";
constexpr char kVerifyInvalid[] = "remote_identity_verify_transition_invalid";
constexpr char kExhausted[] = "remote_identity_revision_exhausted";
constexpr char kExpectationInvalid[] = "remote_identity_expectation_invalid";
constexpr char kResetInvalid[] = "remote_identity_reset_invalid";
constexpr char kBundleRejected[] = "remote_identity_reset_bundle_rejected";
constexpr char kBundleVerifyFailed[] = "remote_identity_reset_bundle_verify_failed";
constexpr char kLoadFailed[] = "remote_identity_load_failed";
constexpr char kReplaceFailed[] = "remote_identity_replace_failed";
constexpr char kReplaceInvalidStatus[] = "remote_identity_replace_invalid_status";
constexpr char kInvalidationPending[] = "session_identity_invalidation_pending";

RemoteIdentityTrustResult answer(Status status, std::string reason, const RemoteIdentityRecord* row = nullptr) {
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
                   std::string_view key, State state) {
    return row.remoteUserNumber == expectation.remoteUserNumber && row.remoteDeviceId == expectation.remoteDeviceId &&
           row.identityPublicKey == key && row.state == state && expectation.expectedRevision < kLastRevision &&
           row.revision == expectation.expectedRevision + 1;
}

}  // namespace

RemoteIdentityTrustCommands::RemoteIdentityTrustCommands(CryptoCoreHandle& handle, RemoteIdentityTrustStorePort& store,
                                                         SessionIdentityBindings& bindings, SessionLockTable& locks)
    : handle_(handle), store_(store), bindings_(bindings), locks_(locks) {}

RemoteIdentityTrustResult RemoteIdentityTrustCommands::checkExpectation(const RemoteIdentityExpectation& expectation) {
    const RemoteIdentityLoadResult load = store_.loadRemoteIdentityTrust(
        {expectation.remoteUserNumber, expectation.remoteDeviceId, {}, State::unverified, 0});
    if (load.status == RecordLoadStatus::none) return answer(Status::trustNotFound, kNotFound);
    if (load.status != RecordLoadStatus::found || !load.record) {
        return answer(Status::trustStoreFailed, load.reason.empty() ? kLoadFailed : load.reason);
    }
    const RemoteIdentityRecord& row = *load.record;
    const bool holds = row.remoteUserNumber == expectation.remoteUserNumber &&
                       row.remoteDeviceId == expectation.remoteDeviceId &&
                       row.identityPublicKey == expectation.identityPublicKey &&
                       row.revision == expectation.expectedRevision;
    return holds ? answer(Status::trustAlreadyApplied, {}, &row) : answer(Status::trustExpectationStale, kStale, &row);
}

RemoteIdentityTrustResult RemoteIdentityTrustCommands::replace(const RemoteIdentityRecord& stored,
                                                               const RemoteIdentityRecord& next,
                                                               BindingBlockReason block) {
    switch (store_.replaceRemoteIdentityKey(next, stored.identityPublicKey, stored.revision)) {
        case RemoteIdentityKeyReplace::replaced:
            if (block == BindingBlockReason::none) return answer(Status::trustApplied, {}, &next);
            return invalidateDeviceSessions(next, block, true);
        case RemoteIdentityKeyReplace::notFound:
            return answer(Status::trustNotFound, kNotFound, &stored);
        case RemoteIdentityKeyReplace::keyMoved:
        case RemoteIdentityKeyReplace::revisionMoved:
            return answer(Status::trustExpectationStale, kStale, &stored);
        case RemoteIdentityKeyReplace::failed:
            return answer(Status::trustStoreFailed, kReplaceFailed, &stored);
    }
    return answer(Status::trustStoreFailed, kReplaceInvalidStatus, &stored);
}

RemoteIdentityTrustResult RemoteIdentityTrustCommands::invalidateDeviceSessions(const RemoteIdentityRecord& record,
                                                                                BindingBlockReason reason,
                                                                                bool changedNow) {
    if (!bindings_.blockRemoteDevice(record.remoteUserNumber, record.remoteDeviceId, reason)) {
        return answer(Status::invalidationPending, kInvalidationPending, &record);
    }
    return answer(changedNow ? Status::trustApplied : Status::trustAlreadyApplied, {}, &record);
}

RemoteIdentityTrustResult RemoteIdentityTrustCommands::verify(const RemoteIdentityExpectation& expectation) {
    if (!validExpectation(expectation)) return answer(Status::trustRequestInvalid, kExpectationInvalid);
    const SessionLockGuard device = locks_.acquire(expectation.remoteUserNumber, expectation.remoteDeviceId);
    const RemoteIdentityTrustResult check = checkExpectation(expectation);
    if (check.status != Status::trustAlreadyApplied) return check;
    const RemoteIdentityRecord& row = check.identity;
    if (row.state == State::verified) return check;
    if ((row.state != State::unverified && row.state != State::pendingVerification) || row.revision >= kLastRevision) {
        return answer(Status::trustTransitionRefused, kVerifyInvalid, &row);
    }
    // Bindings authorised at the lower revision follow the new one at their next use.
    return replace(row, {row.remoteUserNumber, row.remoteDeviceId, row.identityPublicKey, State::verified,
                         row.revision + 1},
                   BindingBlockReason::none);
}

RemoteIdentityTrustResult RemoteIdentityTrustCommands::transition(const RemoteIdentityExpectation& expectation) {
    if (!validExpectation(expectation)) return answer(Status::trustRequestInvalid, kExpectationInvalid);
    const SessionLockGuard device = locks_.acquire(expectation.remoteUserNumber, expectation.remoteDeviceId);
    const RemoteIdentityTrustResult check = checkExpectation(expectation);
    const RemoteIdentityRecord& row = check.identity;
    if (check.status == Status::trustAlreadyApplied) {
        if (row.state == State::revoked) return invalidateDeviceSessions(row, BindingBlockReason::identityRevoked, false);
        if (row.revision >= kLastRevision) return answer(Status::trustTransitionRefused, kExhausted, &row);
        return replace(row, {row.remoteUserNumber, row.remoteDeviceId, row.identityPublicKey, State::revoked,
                             row.revision + 1},
                       BindingBlockReason::identityRevoked);
    }
    if (check.status == Status::trustExpectationStale &&
        appliedBefore(row, expectation, expectation.identityPublicKey, State::revoked)) {
        return invalidateDeviceSessions(row, BindingBlockReason::identityRevoked, false);
    }
    return check;
}

RemoteIdentityTrustResult RemoteIdentityTrustCommands::reset(const RemoteIdentityExpectation& expectation,
                                                             const RemoteIdentityResetBundle& bundle) {
    if (!validResetBundle(expectation, bundle) || !handle_.valid()) {
        return answer(Status::trustRequestInvalid, kResetInvalid);
    }
    const SessionLockGuard device = locks_.acquire(expectation.remoteUserNumber, expectation.remoteDeviceId);
    const crypto::DirectPeerBundle signedBundle{bundle.remoteUserNumber.c_str(),
                                                bundle.remoteDeviceId.c_str(),
                                                bundle.identityPublicKey.c_str(),
                                                bundle.signedPrekeyPublic.c_str(),
                                                bundle.signedPrekeySignature.c_str(),
                                                bundle.bundleVersion,
                                                bundle.optionalKeyFlag,
                                                bundle.optionalKey.empty() ? nullptr : bundle.optionalKey.c_str()};
    const crypto::SignedPrekeyVerifyResult verified =
        crypto::signedPrekeySignatureVerify(handle_.context(), &signedBundle);
    using Verdict = crypto::SignedPrekeyVerifyStatus;
    if (verified.failed != 0 || verified.status != static_cast<std::int32_t>(Verdict::kValid)) {
        if (verified.status == static_cast<std::int32_t>(Verdict::kInputInvalid) ||
            verified.status == static_cast<std::int32_t>(Verdict::kSignatureInvalid)) {
            return answer(Status::resetBundleRejected, kBundleRejected);
        }
        return answer(Status::resetBundleVerifyFailed, kBundleVerifyFailed);
    }
    const RemoteIdentityTrustResult check = checkExpectation(expectation);
    const RemoteIdentityRecord& row = check.identity;
    if (check.status == Status::trustAlreadyApplied) {
        if (row.revision >= kLastRevision) return answer(Status::trustTransitionRefused, kExhausted, &row);
        return replace(row, {bundle.remoteUserNumber, bundle.remoteDeviceId, bundle.identityPublicKey,
                             State::unverified, row.revision + 1},
                       BindingBlockReason::identityChanged);
    }
    if (check.status == Status::trustExpectationStale &&
        appliedBefore(row, expectation, bundle.identityPublicKey, State::unverified)) {
        return invalidateDeviceSessions(row, BindingBlockReason::identityChanged, false);
    }
    return check;
}

}  // namespace vesk::runtime
