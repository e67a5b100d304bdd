// Turns a message mutation record of the service's stream into a stored mutation.
//
// - hideLocalMessage: a hide arrives unencrypted, so only the person's own hide (authorDirection
//   0: made on another of their devices) is taken; the store applies it and advances the
//   recipient's resume cursor in one transaction of its own. A hide by anyone else is refused.
// - decryptAndApply: a revoke or an edit arrives as a direct envelope on the session between the
//   two devices, so its author is the peer whatever direction the command names (the record's
//   actor is the service's word). A record already applied and covered by the stored cursor answers duplicate
//   without decrypting; otherwise DirectSessionCrypto::decryptLive hands the plaintext to this
//   service's commit port, which checks the decrypted record against the command and has the
//   store apply it and advance the cursor inside the decrypt's transaction. The advanced ratchet
//   state, the mutation and the cursor are stored together or not at all.
//
// Store answers map to the service's: 0 to 5 kept, conflict to 9, anything else to 10.
//
// No state and no lock of its own: decryptLive takes the device lock and the in-flight mark, and
// its transaction holds the store until it ends. The replay check runs before that transaction.
#pragma once

#include "direct_runtime/direct_session_crypto.h"
#include "ports/authenticated_mutation_request.h"
#include "ports/message_mutation_apply_result.h"
#include "ports/message_mutation_store_port.h"

namespace vesk::runtime {

class InboundMessageMutationService {
public:
    // Both references are the composition's and outlive this object.
    InboundMessageMutationService(DirectSessionCrypto& crypto, AuthenticatedMessageMutationStorePort& store) noexcept
        : crypto_(crypto), store_(store) {}

    InboundMutationResult hideLocalMessage(const MessageMutationCommand& command,
                                           const MutationResumePosition& position);
    InboundMutationResult decryptAndApply(const AuthenticatedMutationRequest& request);

private:
    DirectSessionCrypto& crypto_;
    AuthenticatedMessageMutationStorePort& store_;
};

// The service's answer for a store answer; cryptoCode is 0.
InboundMutationResult inboundMutationResultOf(const MessageMutationApplyResult& stored);

}  // namespace vesk::runtime
