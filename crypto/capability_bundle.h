// The capability bundle: an account's current public keys, self-signed by its signing key, and
// its JSON form.
#pragma once

#include "crypto/account/account_format.h"
#include "crypto/core.h"
#include "crypto/limits.h"

#include <cstddef>
#include <cstdint>

namespace vesk::crypto {

struct CapabilityBundle {
    char subjectUserId[37];             // 36-character id text
    char subjectSecurityAccountId[20];  // decimal id text
    char scheme[16];                    // "vesk-account-v2"
    std::int32_t cryptoVersion;         // 2
    std::int32_t generation;            // at least 1
    std::uint8_t encryptionPublicKey[kP256PublicKeyLength];
    std::uint8_t signingPublicKey[kP256PublicKeyLength];
    std::uint8_t signature[kAccountSignatureMax];
    std::size_t signatureLength;
};

// The signed text, 231 + the security account id length bytes, into a 768-byte output (zeroed
// first). 2 when any field breaks its rule.
CryptoCoreStatus capabilitySigningInput(const CapabilityBundle* bundle, std::uint8_t* out, std::size_t* lengthOut);

// Signs the bundle with the account signing private key (67-byte form), which must belong to
// the bundle's signing public key.
CryptoCoreStatus capabilityBundleSign(CryptoCoreContext* ctx, CapabilityBundle* bundle, CryptoByteSpan signingPrivateKey);

// 1 when the signature is valid under the bundle's own signing key, 4 when not.
CryptoCoreStatus capabilityBundleVerify(CryptoCoreContext* ctx, const CapabilityBundle* bundle);

// Reads the JSON text (1..2048 bytes) into the bundle; the signature is not verified here. The
// bundle is zeroed on failure.
CryptoCoreStatus capabilityBundleParse(CryptoByteSpan text, CapabilityBundle* out);

// Writes the eight members in their fixed order without whitespace into a 2049-byte output,
// zero-terminated.
CryptoCoreStatus capabilityBundleWrite(const CapabilityBundle* bundle, char* textOut, std::size_t* lengthOut);

}  // namespace vesk::crypto
