// Responder-side establishment of a direct session from the initiator's first envelope.
//
// The initiator's bundle and the envelope's establishment header are checked against each other,
// the bundle's signed prekey is verified under its identity key, two to four P-256 ECDH values
// are computed from this device's identity, signed-prekey and one-time prekey keys, HKDF-SHA256
// turns them into the establishment secret, and the first state (role 2, a sending DH step
// pending) is built on it with this device's fresh first ratchet key pair. Every ECDH value, the
// secret and the key pair texts are wiped on every path.
//
// ECDH values by type, in this order (EK the envelope's "establishPublicKey"):
//   1: (signed prekey, EK), (identity, EK)
//   2: (one-time prekey, EK), (signed prekey, EK), (identity, EK)
//   3: (signed prekey, peer identity), (identity, EK), (signed prekey, EK)
//   4: the three of type 3, then (one-time prekey, EK)
#pragma once

#include "crypto/core.h"
#include "crypto/direct/direct_status.h"
#include "crypto/direct/ratchet.h"
#include "crypto/direct/session_state.h"
#include "crypto/wipe.h"

#include <cstddef>
#include <cstdint>

namespace vesk::crypto {

struct DirectEstablishInputs {
    const char* localOwnerId;
    const char* localDeviceId;
    const char* localIdentityPublic;
    const char* localSignedPrekeyPublic;
    const char* localIdentityPrivate;
    const char* localSignedPrekeyPrivate;
    const char* oneTimePrekeyPrivate;
    DirectPeerBundle peer;  // the initiator's bundle
    const char* establishPublicKey;
    DirectEstablishmentType establishmentType;
    const char* sessionId;
    const char* senderSignedPrekeyPublic;
    const char* senderRatchetPublicKey;
    std::uint32_t prekeyId;  // 0 when absent
    const char* createdMark;
};

// The establishment type of an envelope's "establishmentType" text; false for an unknown text.
bool directEstablishmentTypeOf(const char* name, DirectEstablishmentType* type);

// False for a malformed call (an invalid bundle, an empty EK, session id or sender key).
bool checkEstablishmentInputs(const DirectPeerBundle& bundle, const char* establishPublicKey,
                              DirectEstablishmentType type, const char* sessionId,
                              const char* senderSignedPrekeyPublic, const char* senderRatchetPublicKey,
                              std::uint32_t prekeyId, DirectEstablishInputStatus* status);

// ECDSA P-256 / SHA-256 over exactly the 65 bytes of the signed-prekey key, under the identity key.
DirectSignatureStatus verifySignedPrekey(CryptoCoreContext* ctx, const DirectPeerBundle& bundle);

// HKDF-SHA256 over the concatenated ECDH values with the type's salt and info labels. False when
// the count does not match the type.
bool deriveEstablishmentSecret(CryptoCoreContext* ctx, const char* const* values, std::size_t count,
                               DirectEstablishmentType type, DirectKdfStatus* status, DirectKeyText secret);

// The encoded first state into `state` when *derivation is kOk. *input is the input check's
// answer; anything but kAccepted leaves *derivation at kNotRun. False for a malformed call.
bool deriveResponderSession(CryptoCoreContext* ctx, const DirectEstablishInputs& inputs,
                            DirectEstablishInputStatus* input, DirectDerivationStatus* derivation,
                            WipedBuffer& state);

// Whether a stored state lets a new session of `sessionId` replace it.
DirectSessionConflict compareCurrentSession(CryptoByteSpan stored, const char* sessionId);

}  // namespace vesk::crypto
