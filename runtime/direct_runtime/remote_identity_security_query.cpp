/*
 * Answers a security query for one remote device by loading its trust row and copying it into the
 * port's result. A malformed query, an absent row and a load that fails or returns an unusable row
 * get separate statuses, and the store is only read.
 */
#include "direct_runtime/remote_identity_security_query.h"

#include "core/enum_number.h"

#include <string>

namespace vesk::runtime {

RemoteIdentitySecurityQuery::RemoteIdentitySecurityQuery(RemoteIdentityTrustStorePort& store) : store_(store) {}

RemoteIdentitySecurityResult RemoteIdentitySecurityQuery::query(std::string_view remoteUserNumber,
                                                                std::string_view remoteDeviceId) {
    using Status = RemoteIdentitySecurityStatus;
    if (!isValidTrustKey(remoteUserNumber, remoteDeviceId)) {
        return {Status::securityQueryInvalid, std::nullopt, "remote_identity_security_query_invalid"};
    }
    // The user and device are all that is known here; the empty key, the state and revision 0 fill
    // up the record and are not expectations.
    const RemoteIdentityLoadResult load = store_.loadRemoteIdentityTrust(
        {std::string(remoteUserNumber), std::string(remoteDeviceId), {}, RemoteIdentityTrustState::unverified, 0});
    if (load.status == RecordLoadStatus::none) return {Status::identityNotFound, std::nullopt, "remote_identity_not_found"};
    if (load.status == RecordLoadStatus::failed) {
        return {Status::securityQueryFailed, std::nullopt,
                load.reason.empty() ? std::string("remote_identity_load_failed") : load.reason};
    }
    // A row that is invalid or names another device counts as a failure, not as not found, so a
    // caller cannot mistake a damaged row for an unknown device.
    if (!load.record || !load.record->isValid() || load.record->remoteUserNumber != remoteUserNumber ||
        load.record->remoteDeviceId != remoteDeviceId) {
        return {Status::securityQueryFailed, std::nullopt, "remote_identity_record_invalid"};
    }
    const RemoteIdentityRecord& row = *load.record;
    return {Status::identityFound,
            RemoteIdentitySecurityIdentity{row.remoteUserNumber, row.remoteDeviceId, row.identityPublicKey,
                                           row.revision, numberOf(row.state)},
            {}};
}

}  // namespace vesk::runtime
