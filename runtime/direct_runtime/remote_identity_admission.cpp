/*
 * Decides whether a peer device's identity key may be used by comparing a candidate record with
 * the trust row in the store. loadRemoteIdentity and inspectRemoteIdentity share loadOrInspect and
 * differ only at first contact: the first inserts an unverified row at once, the second returns
 * that row uninserted with the result's last field true. admitInTransaction inserts such a row
 * through the store's in-transaction call. recheckRemoteIdentity judges an earlier accepted record
 * again and also requires that the row's revision has not gone down. A row that is found is judged
 * by evaluate on each of these paths.
 */
#include "direct_runtime/remote_identity_admission.h"


#include <utility>

namespace vesk::runtime {
namespace {

constexpr char kMissing[] = "remote_identity_missing";
constexpr char kChanged[] = "remote_identity_changed";
constexpr char kRevoked[] = "remote_identity_revoked";
constexpr char kNewDevice[] = "remote_identity_new_device_requires_verification";
constexpr char kCandidateInvalid[] = "remote_identity_candidate_invalid";
constexpr char kRemoteBindingInvalid[] = "remote_identity_binding_invalid";
constexpr char kRemoteIdentityLoadFailed[] = "remote_identity_load_failed";
constexpr char kAdmissionFailed[] = "remote_identity_account_admission_failed";
constexpr char kPendingInsertFailed[] = "remote_identity_pending_device_insert_failed";
constexpr char kRemoteRevisionRollback[] = "remote_identity_revision_rollback";
constexpr char kRemoteRecordInvalid[] = "remote_identity_record_invalid";

RemoteIdentityAdmissionResult admissionAnswer(RemoteIdentityOutcome outcome, std::string reason) {
    return {outcome, std::move(reason), {}, false};
}

std::string admissionReasonOrDefault(const std::string& reason, const char* fallback) {
    return reason.empty() ? fallback : reason;
}

// The candidate's key fields in `state`.
RemoteIdentityRecord rowOf(const RemoteIdentityRecord& candidate, RemoteIdentityTrustState state) {
    // The trust state comes from the calling method, so whatever state the candidate carries is
    // not what gets written.
    return {candidate.remoteUserNumber, candidate.remoteDeviceId, candidate.identityPublicKey, state,
            candidate.revision};
}

// A loaded row judged against the candidate, the row's revision at least `minimumRevision`.
RemoteIdentityAdmissionResult evaluate(const RemoteIdentityLoadResult& load, const RemoteIdentityRecord& candidate,
                                       std::uint64_t minimumRevision) {
    // Covers more than a damaged row: after admitFurtherDevice's reload, a row that is absent or
    // could not be read also ends here as failed. The user and device are compared again so that a
    // row for another device cannot vouch for this one.
    if (load.status != RecordLoadStatus::found || !load.record || !load.record->isValid() ||
        load.record->remoteUserNumber != candidate.remoteUserNumber ||
        load.record->remoteDeviceId != candidate.remoteDeviceId) {
        return admissionAnswer(RemoteIdentityOutcome::failed,
                               admissionReasonOrDefault(load.reason, kRemoteRecordInvalid));
    }
    const RemoteIdentityRecord& row = *load.record;
    // The order of the tests decides the answer when several apply. A revoked device reports
    // revoked even if its key differs too, and a pending device with a different key reports
    // changed rather than asking for verification.
    if (row.state == RemoteIdentityTrustState::revoked) {
        return admissionAnswer(RemoteIdentityOutcome::revoked, kRevoked);
    }
    if (row.identityPublicKey != candidate.identityPublicKey) {
        return admissionAnswer(RemoteIdentityOutcome::changed, kChanged);
    }
    // With a minimum of 5, a row at revision 4 is a rollback, while 5 or 6 passes. The revision is
    // unsigned, so a minimum of 0 switches the test off.
    if (row.revision < minimumRevision) return admissionAnswer(RemoteIdentityOutcome::failed, kRemoteRevisionRollback);
    if (row.state == RemoteIdentityTrustState::pendingVerification) {
        return admissionAnswer(RemoteIdentityOutcome::newDeviceRequiresVerification, kNewDevice);
    }
    // Hands back the stored row, not the candidate, so the caller continues with the trust state
    // and revision on record.
    return {RemoteIdentityOutcome::accepted, {}, row, false};
}

}  // namespace

RemoteIdentityAdmission::RemoteIdentityAdmission(RemoteIdentityTrustStorePort& store, bool admitUnknown)
    : store_(store), admitUnknown_(admitUnknown) {}

RemoteIdentityAdmissionResult RemoteIdentityAdmission::loadRemoteIdentity(const RemoteIdentityRecord& candidate) {
    return loadOrInspect(candidate, false);
}

RemoteIdentityAdmissionResult RemoteIdentityAdmission::inspectRemoteIdentity(const RemoteIdentityRecord& candidate) {
    return loadOrInspect(candidate, true);
}

RemoteIdentityAdmissionResult RemoteIdentityAdmission::loadOrInspect(const RemoteIdentityRecord& candidate,
                                                                     bool deferFirstContact) {
    // A candidate already marked revoked or pending is turned away before the store is read.
    if (!candidate.isValid() || candidate.state == RemoteIdentityTrustState::revoked ||
        candidate.state == RemoteIdentityTrustState::pendingVerification) {
        return admissionAnswer(RemoteIdentityOutcome::candidateInvalid, kCandidateInvalid);
    }
    const RemoteIdentityLoadResult load = store_.loadRemoteIdentityTrust(candidate);
    if (load.status == RecordLoadStatus::failed) {
        return admissionAnswer(RemoteIdentityOutcome::failed,
                               admissionReasonOrDefault(load.reason, kRemoteIdentityLoadFailed));
    }
    // First-time judging has no earlier revision to hold the row to, hence the minimum of 0.
    if (load.status == RecordLoadStatus::found) return evaluate(load, candidate, 0);
    // Without admitUnknown_ an unknown device stops here and nothing is written.
    if (!admitUnknown_) return admissionAnswer(RemoteIdentityOutcome::missing, kMissing);
    const RemoteIdentityRecord first = rowOf(candidate, RemoteIdentityTrustState::unverified);
    // Nothing has been inserted at this point, so a row could still appear before the caller acts
    // on this answer; the insert in admitInTransaction settles that.
    if (deferFirstContact) return {RemoteIdentityOutcome::admitted, {}, first, true};
    // The insert, not the load above, decides who is first: another row may have appeared between
    // the two calls.
    switch (store_.insertRemoteIdentityTrustIfAbsent(first)) {
        case TrustRowInsert::inserted:
            return {RemoteIdentityOutcome::admitted, {}, first, false};
        case TrustRowInsert::notInserted:
            return admitFurtherDevice(candidate);
        case TrustRowInsert::failed:
            break;
    }
    return admissionAnswer(RemoteIdentityOutcome::failed, kAdmissionFailed);
}

// The user already has a row (or this device's row appeared meanwhile): the device waits for
// verification, or is judged by the row that now stands.
RemoteIdentityAdmissionResult RemoteIdentityAdmission::admitFurtherDevice(const RemoteIdentityRecord& candidate) {
    // Suppose a user has a row for device A and device B turns up: the load finds nothing for B,
    // the insert-if-absent answers notInserted, and this call stores B as pending, so the result
    // is newDeviceRequiresVerification.
    switch (store_.saveRemoteIdentityTrust(rowOf(candidate, RemoteIdentityTrustState::pendingVerification))) {
        case TrustRowInsert::inserted:
            return admissionAnswer(RemoteIdentityOutcome::newDeviceRequiresVerification, kNewDevice);
        case TrustRowInsert::failed:
            return admissionAnswer(RemoteIdentityOutcome::failed, kPendingInsertFailed);
        case TrustRowInsert::notInserted:
            break;
    }
    // notInserted here means the pending row did not go in, so the standing row decides. If it is
    // unverified and has the same key, the device is accepted.
    const RemoteIdentityLoadResult reload = store_.loadRemoteIdentityTrust(candidate);
    return evaluate(reload, candidate, 0);
}

// Works on the identity as given: the candidate checks and admitUnknown_ are applied in
// loadOrInspect and not repeated here.
RemoteIdentityAdmissionResult RemoteIdentityAdmission::admitInTransaction(const RemoteIdentityRecord& identity) {
    const RemoteIdentityRecord first = rowOf(identity, RemoteIdentityTrustState::unverified);
    switch (store_.insertRemoteIdentityTrustIfAbsentInTransaction(first)) {
        case TrustRowInsert::inserted:
            return {RemoteIdentityOutcome::admitted, {}, first, false};
        // Unlike admitFurtherDevice, this path writes no pending row and does not reload; it only
        // reports that the device needs verification.
        case TrustRowInsert::notInserted:
            return admissionAnswer(RemoteIdentityOutcome::newDeviceRequiresVerification, kNewDevice);
        case TrustRowInsert::failed:
            break;
    }
    return admissionAnswer(RemoteIdentityOutcome::failed, kAdmissionFailed);
}

RemoteIdentityAdmissionResult RemoteIdentityAdmission::recheckRemoteIdentity(const RemoteIdentityRecord& accepted) {
    if (!accepted.isValid()) return admissionAnswer(RemoteIdentityOutcome::candidateInvalid, kRemoteBindingInvalid);
    const RemoteIdentityLoadResult load = store_.loadRemoteIdentityTrust(accepted);
    // A row that has vanished since acceptance is reported as missing whatever admitUnknown_ says,
    // because a recheck never inserts.
    if (load.status == RecordLoadStatus::none) return admissionAnswer(RemoteIdentityOutcome::missing, kMissing);
    if (load.status == RecordLoadStatus::failed) {
        return admissionAnswer(RemoteIdentityOutcome::failed,
                               admissionReasonOrDefault(load.reason, kRemoteIdentityLoadFailed));
    }
    // The accepted record's own revision is the floor, so a row that moved forward still passes if
    // its key and state do.
    return evaluate(load, accepted, accepted.revision);
}

}  // namespace vesk::runtime
