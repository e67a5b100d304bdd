// Storage of the trust state of remote identity keys (remote_identity_trust).
//
// Every write is self-contained and refused while an explicit transaction is open, except the
// one in-transaction form, which writes only inside the explicit transaction the calling thread
// owns and stands or falls with it. Invalid arguments are answered before the store lock is taken.
#pragma once

#include "ports/remote_identity_record.h"

#include <cstdint>
#include <string_view>

namespace vesk::runtime {

class RemoteIdentityTrustStorePort {
public:
    virtual ~RemoteIdentityTrustStorePort() = default;

    // The trust row of `key`'s user number and device id (nothing else of `key` is read). Allowed
    // inside or outside an explicit transaction.
    virtual RemoteIdentityLoadResult loadRemoteIdentityTrust(const RemoteIdentityRecord& key) = 0;
    // Inserts the row; notInserted when this user number and device already have one.
    virtual TrustRowInsert saveRemoteIdentityTrust(const RemoteIdentityRecord& record) = 0;
    // Inserts the row only when the user number has no trust row for any device: the entry for
    // the first device ever trusted for a user; notInserted otherwise.
    virtual TrustRowInsert insertRemoteIdentityTrustIfAbsent(const RemoteIdentityRecord& record) = 0;
    // insertRemoteIdentityTrustIfAbsent inside the explicit transaction the calling thread owns
    // (failed outside it): the first device of a user is admitted only if that transaction
    // commits.
    virtual TrustRowInsert insertRemoteIdentityTrustIfAbsentInTransaction(const RemoteIdentityRecord& record) = 0;
    // Replaces key and state and raises the revision by one, when the stored row still holds
    // `expectedKey` at `expectedRevision` (1..INT64_MAX - 1) and `next.revision` is one above it.
    virtual RemoteIdentityKeyReplace replaceRemoteIdentityKey(const RemoteIdentityRecord& next,
                                                              std::string_view expectedKey,
                                                              std::uint64_t expectedRevision) = 0;

protected:
    RemoteIdentityTrustStorePort() = default;
    RemoteIdentityTrustStorePort(const RemoteIdentityTrustStorePort&) = default;
    RemoteIdentityTrustStorePort& operator=(const RemoteIdentityTrustStorePort&) = default;
};

}  // namespace vesk::runtime
