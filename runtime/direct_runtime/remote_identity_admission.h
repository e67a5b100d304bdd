// Decides whether a remote device identity named by an inbound message may be used, keeping one
// trust row per device (remote_identity_trust): the first device of a user is trusted on first
// use (unverified), a further device waits for the person's verification (pendingVerification),
// and a known device is accepted only while its stored key equals the presented one, it is not
// revoked, and its revision has not gone below one the caller already relied on.
//
// Rows are created here in those two states only; nothing here updates or deletes a row. Callers
// run under the device lock of the identity (session_lock_table.h), so two messages of one device
// never admit at once; the inserts' "not inserted" answers cover a row made by anyone meanwhile.
//
// An establish admits its first contact only together with the message that proves it:
// inspectRemoteIdentity decides on the stored rows without writing the admission, and
// admitInTransaction writes it inside the commit transaction after the message was decrypted.
#pragma once

#include "ports/remote_identity_record.h"
#include "ports/remote_identity_trust_store_port.h"

#include <cstdint>
#include <string>

namespace vesk::runtime {

enum class RemoteIdentityOutcome : std::uint32_t {
    none = 0,
    admitted = 1,                       // usable: stored now as a new unverified row
    accepted = 2,                       // usable: the stored row
    missing = 3,
    changed = 4,
    revoked = 5,
    newDeviceRequiresVerification = 6,
    candidateInvalid = 7,
    failed = 8,
};

struct RemoteIdentityAdmissionResult {
    RemoteIdentityOutcome outcome = RemoteIdentityOutcome::failed;
    std::string reason;             // empty when usable
    RemoteIdentityRecord identity;  // only for admitted and accepted
    // inspectRemoteIdentity only: the device has no row, and `identity` is the first-contact row
    // admitInTransaction would write (outcome admitted, nothing written yet).
    bool admissionPending = false;

    bool usable() const noexcept {
        return outcome == RemoteIdentityOutcome::admitted || outcome == RemoteIdentityOutcome::accepted;
    }
};

class RemoteIdentityAdmission {
public:
    // With `admitUnknown` false a device without a trust row is answered missing, nothing written.
    RemoteIdentityAdmission(RemoteIdentityTrustStorePort& store, bool admitUnknown);

    // Admits or accepts a candidate (callers pass state unverified and revision 1).
    RemoteIdentityAdmissionResult loadRemoteIdentity(const RemoteIdentityRecord& candidate);
    // Re-reads a previously accepted identity; its revision is the minimum the row may have.
    RemoteIdentityAdmissionResult recheckRemoteIdentity(const RemoteIdentityRecord& accepted);

    // loadRemoteIdentity without the first-contact insert: a device without a row answers admitted
    // with admissionPending set (or missing when unknown devices are not admitted). Every other
    // answer, the pendingVerification row of a further device included, is loadRemoteIdentity's.
    RemoteIdentityAdmissionResult inspectRemoteIdentity(const RemoteIdentityRecord& candidate);
    // Writes a pending admission inside the explicit transaction the calling thread owns: admitted
    // when inserted; newDeviceRequiresVerification when the user has gained another device
    // meanwhile (nothing written: the caller rolls back and asks loadRemoteIdentity); failed else.
    RemoteIdentityAdmissionResult admitInTransaction(const RemoteIdentityRecord& identity);

private:
    RemoteIdentityAdmissionResult loadOrInspect(const RemoteIdentityRecord& candidate, bool deferFirstContact);
    RemoteIdentityAdmissionResult admitFurtherDevice(const RemoteIdentityRecord& candidate);

    RemoteIdentityTrustStorePort& store_;
    bool admitUnknown_;
};

}  // namespace vesk::runtime
