// Fresh P-256 key pairs and the check that a stored private key still belongs to its public key.
#pragma once

#include "crypto/core.h"
#include "crypto/limits.h"

#include <cstddef>
#include <cstdint>

namespace vesk::crypto {

struct KeypairResult {
    std::int32_t status;
    std::uint8_t publicKey[kP256PublicKeyLength];
    std::uint8_t* privateKey;  // heap, DER PKCS#8
    std::size_t privateKeyLength;
};

KeypairResult keypairGenerate(CryptoCoreContext* ctx);
void keypairFree(KeypairResult* result);
// `lifetime` tells the provider whether the private key may stay in its key cache (core.h).
CryptoCoreStatus keypairMatches(CryptoCoreContext* ctx, CryptoByteSpan publicKey, CryptoByteSpan privateKey,
                                CryptoKeyLifetime lifetime);
// True when the base64 pair matches.
bool keypairMatchesBase64(CryptoCoreContext* ctx, const char* publicKeyText, const char* privateKeyText,
                          CryptoKeyLifetime lifetime);
// True when the texts decode to a 65-byte public key and a private key of at most 512 bytes.
bool keypairBase64ShapeValid(const char* publicKeyText, const char* privateKeyText);

}  // namespace vesk::crypto
