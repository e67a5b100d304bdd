// The person's trust commands on one remote device: verify, revoke (transition) and reset to a
// new signed key bundle. Each takes the device lock for its whole run, so it never interleaves
// with another command or with the direct crypto on that device; nothing is written before the
// caller's expectation is found to hold, and each change raises the revision by exactly one in
// one guarded update.
//
// Revocation and reset then block every session of the device. When that block fails the row
// already carries the new state (invalidationPending); repeating the same command finds its
// change in place, blocks again and answers trustAlreadyApplied.
#pragma once

#include "crypto_engine/crypto_core_handle.h"
#include "direct_runtime/session_identity_bindings.h"
#include "direct_runtime/session_lock_table.h"
#include "ports/remote_identity_trust_command_port.h"
#include "ports/remote_identity_trust_store_port.h"

namespace vesk::runtime {

class RemoteIdentityTrustCommands final : public RemoteIdentityTrustCommandPort {
public:
    // Every reference is the composition's and outlives this object.
    RemoteIdentityTrustCommands(CryptoCoreHandle& handle, RemoteIdentityTrustStorePort& store,
                                SessionIdentityBindings& bindings, SessionLockTable& locks);

    RemoteIdentityTrustResult verify(const RemoteIdentityExpectation& expectation) override;
    RemoteIdentityTrustResult transition(const RemoteIdentityExpectation& expectation) override;
    RemoteIdentityTrustResult reset(const RemoteIdentityExpectation& expectation,
                                    const RemoteIdentityResetBundle& bundle) override;

private:
    // Loads the expectation's row: trustAlreadyApplied standing for "holds", or the answer.
    RemoteIdentityTrustResult checkExpectation(const RemoteIdentityExpectation& expectation);
    RemoteIdentityTrustResult replace(const RemoteIdentityRecord& stored, const RemoteIdentityRecord& next,
                                      BindingBlockReason block);
    RemoteIdentityTrustResult invalidateDeviceSessions(const RemoteIdentityRecord& record, BindingBlockReason reason,
                                                       bool changedNow);

    CryptoCoreHandle& handle_;
    RemoteIdentityTrustStorePort& store_;
    SessionIdentityBindings& bindings_;
    SessionLockTable& locks_;
};

}  // namespace vesk::runtime
