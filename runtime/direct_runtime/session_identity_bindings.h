// Which remote device, identity key and trust revision each direct session was authorised for
// (session_identity_binding), and the check of that binding against the device's current trust
// before every use. A binding whose trust no longer holds is blocked for good; nothing here
// unblocks or deletes one.
//
// bind and authorize run under the device lock (session_lock_table.h); resolveRemote runs before
// it exists, which is why a use authorizes again once the lock is held. Each store write is its
// own transaction, except the establish path's insert (bindInTransaction), which is written
// inside the commit transaction beside the trust row it refers to.
#pragma once

#include "direct_runtime/remote_identity_admission.h"
#include "ports/session_identity_binding.h"
#include "ports/session_identity_binding_store_port.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::runtime {

enum class SessionIdentityStatus : std::uint32_t {
    bound = 0,
    bindingMissing = 1,
    bindingConflict = 2,
    securityBlocked = 3,
    identityUntrusted = 4,  // the device's trust no longer holds; the binding was just blocked
    failed = 5,             // a store failure, a malformed stored binding, or a trust failure
    invalid = 6,            // the request itself is malformed
};

struct SessionIdentityResult {
    SessionIdentityStatus status = SessionIdentityStatus::failed;
    // The RemoteIdentityOutcome the decision rests on: accepted for a bind, the re-check's for
    // authorize, candidateInvalid for invalid, failed for store failures, none otherwise.
    RemoteIdentityOutcome identityOutcome = RemoteIdentityOutcome::none;
    std::string reason;
    // inspectBind only: no binding exists yet; `binding` is the one bindInTransaction would write.
    bool insertPending = false;
    SessionIdentityBinding binding;
};

enum class SessionRemoteStatus : std::uint32_t {
    found = 0,
    missing = 1,
    failed = 2,
    sessionKeyInvalid = 3,
};

struct SessionRemoteResult {
    SessionRemoteStatus status = SessionRemoteStatus::failed;
    std::string remoteUserNumber;  // only for found
    std::string remoteDeviceId;    // only for found
    std::string reason;
};

class SessionIdentityBindings {
public:
    SessionIdentityBindings(SessionIdentityBindingStorePort& store, RemoteIdentityAdmission& admission);

    // Binds the session key to an accepted identity (once per establish).
    SessionIdentityResult bind(std::string_view sessionKey, const RemoteIdentityRecord& identity);
    // The device a session key is bound to, whatever its block state.
    SessionRemoteResult resolveRemote(std::string_view sessionKey);
    // Checks the binding against the device's current trust before a use.
    SessionIdentityResult authorize(std::string_view sessionKey);
    // Blocks every binding of the device with `reason`; false without touching the store for a
    // malformed device or reason 0.
    bool blockRemoteDevice(std::string_view remoteUserNumber, std::string_view remoteDeviceId,
                           BindingBlockReason reason);

    // bind without the insert: a session key without a binding answers bound with insertPending
    // set; every other answer (a conflicting binding blocked with reason 5 included) is bind's.
    SessionIdentityResult inspectBind(std::string_view sessionKey, const RemoteIdentityRecord& identity);
    // Writes a pending binding inside the explicit transaction the calling thread owns.
    SessionIdentityResult bindInTransaction(const SessionIdentityBinding& binding);

private:
    SessionIdentityResult bindOrInspect(std::string_view sessionKey, const RemoteIdentityRecord& identity,
                                        bool deferInsert);
    SessionIdentityResult checkStored(const SessionIdentityBindingLoadResult& load,
                                      const SessionIdentityBinding& candidate);

    SessionIdentityBindingStorePort& store_;
    RemoteIdentityAdmission& admission_;
};

}  // namespace vesk::runtime
