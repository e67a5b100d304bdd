// Fresh P-256 key pairs and the check that a stored private key still belongs to its public key.
#pragma once

#include "crypto/core.h"

#include <cstddef>
#include <cstdint>

namespace vesk::crypto {

inline constexpr std::size_t kKeypairPrivateMax = 512;

struct KeypairResult {
    std::int32_t status;
    std::uint8_t publicKey[kP256PublicKeyLength];
    std::uint8_t* privateKey;  // heap, DER PKCS#8
    std::size_t privateKeyLength;
};

KeypairResult keypairGenerate(CryptoCoreContext* ctx);
void keypairFree(KeypairResult* result);
CryptoCoreStatus keypairMatches(CryptoCoreContext* ctx, CryptoByteSpan publicKey, CryptoByteSpan privateKey);
// Non-zero when the base64 pair matches.
int keypairMatchesBase64(CryptoCoreContext* ctx, const char* publicKeyText, const char* privateKeyText);
int keypairBase64ShapeValid(const char* publicKeyText, const char* privateKeyText);

}  // namespace vesk::crypto
