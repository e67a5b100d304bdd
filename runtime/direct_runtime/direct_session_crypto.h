// The three direct-message operations of "vesk-direct-v1", each one atomic, serialised step:
// establishing a session from its first inbound envelope, decrypting a further envelope on a live
// session, and encrypting an outgoing message on a live session.
//
// Each checks the remote device's trust and the session's binding under the device lock, calls
// the crypto core, and hands the result to the caller's commit port. The core saves the advanced
// session state through the handle's storage binding while the port's transaction is open, so the
// state and the caller's one write are committed together or not at all.
//
// Lock order: the device lock (waits), the in-flight mark of the session key (refused at once:
// sessionBusy), then the commit port's store transaction, and innermost the crypto context's
// mutex, held for each single core call (the context is shared with the other sessions, the trust
// commands and the attachment services). On every way out the mark is erased first and the device
// lock released last.
//
// An establish writes a first contact's trust row and the session's binding inside the commit
// transaction, after the core accepted the envelope: a message that does not decrypt never pins
// trust. Identity and binding decisions before that rest on what is stored. A further device's
// pendingVerification row is written as the admission answers it (it grants nothing), and a
// conflicting binding is blocked as the bindings answer it.
//
// Transient failures: a signed-prekey check that failed in the provider (rather than refusing the
// bundle) and an identity outcome of failed (store failures) answer
// sessionIdentityValidationFailed with bindingStatus 5, which the pipelines retry, so only real
// refusals close an envelope.
#pragma once

#include "crypto_engine/crypto_core_handle.h"
#include "direct_runtime/in_flight_session_set.h"
#include "direct_runtime/remote_identity_admission.h"
#include "direct_runtime/session_identity_bindings.h"
#include "direct_runtime/session_lock_table.h"
#include "ports/direct_commit_ports.h"
#include "ports/direct_crypto_outcome.h"
#include "ports/direct_crypto_requests.h"

namespace vesk::runtime {

class DirectSessionCrypto {
public:
    // Every reference is the composition's and outlives this object.
    DirectSessionCrypto(CryptoCoreHandle& handle, InFlightSessionSet& inFlight, SessionLockTable& locks,
                        RemoteIdentityAdmission& admission, SessionIdentityBindings& bindings);

    DirectDecryptOutcome establishInbound(const InboundEstablishRequest& request, LiveCandidateDecryptCommitPort& port);
    DirectDecryptOutcome decryptLive(const LiveDecryptRequest& request, LiveCandidateDecryptCommitPort& port);
    DirectEncryptOutcome encryptOutbound(const OutboundEncryptRequest& request, ExistingSessionSendCommitPort& port);

    // The complete store object the handle is bound to (null when unbound), comparable with a
    // store's storageIdentity().
    const void* cryptoStorageIdentity() const;

private:
    DirectDecryptOutcome establishLocked(const InboundEstablishRequest& request, LiveCandidateDecryptCommitPort& port,
                                         const RemoteIdentityRecord& candidate);

    CryptoCoreHandle& handle_;
    InFlightSessionSet& inFlight_;
    SessionLockTable& locks_;
    RemoteIdentityAdmission& admission_;
    SessionIdentityBindings& bindings_;
};

}  // namespace vesk::runtime
