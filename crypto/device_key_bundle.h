// The key bundle an enrolling device publishes: an identity key pair, a signed-prekey key pair
// and the identity key's signature over the raw signed-prekey public key, all as padded standard
// Base64 texts. Peers check the signature with signedPrekeySignatureVerify.
//
// Contract: the result is the core's public result layout. On success every text is set (public
// keys 65-byte points, private keys DER of at most 512 bytes, the signature DER ECDSA of 1..128
// bytes) and there is no error object. On failure no text is set and an error object names the
// step; everything made before the failure is wiped and freed. deviceKeyBundleFree wipes and
// frees the texts, frees the error object unless it is the shared static one, accepts null, and
// leaves a failed, empty record.
#pragma once

#include "crypto/core.h"

#include <cstdint>

namespace vesk::crypto {

// The `status` of a DeviceKeyBundle.
enum class DeviceKeyBundleStatus : std::int32_t {
    kNone = 0,             // no context
    kOk = 1,
    kProvider = 2,         // provider not ready, or key generation or signing failed in it
    kOutOfMemory = 3,
    kMaterialInvalid = 4,  // a generated key failed its own checks
};

struct DeviceKeyBundle {
    std::int32_t failed;
    std::int32_t code;    // CryptoCoreErrorCode of the failure; 0 on success
    std::int32_t status;  // DeviceKeyBundleStatus
    char* identityPublicKey;
    char* identityPrivateKey;
    char* signedPrekeyPublicKey;
    char* signedPrekeyPrivateKey;
    char* signedPrekeySignature;
    CryptoCoreError* error;
    std::int32_t hasError;
};

DeviceKeyBundle deviceKeyBundleGenerate(CryptoCoreContext* ctx);
void deviceKeyBundleFree(DeviceKeyBundle* bundle);

}  // namespace vesk::crypto
