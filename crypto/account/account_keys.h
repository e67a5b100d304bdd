// The account master, the two account key pairs derived from it, the recovery secret with its
// written form, and the account media identity key.
#pragma once

#include "crypto/core.h"
#include "crypto/limits.h"

#include <cstddef>
#include <cstdint>

namespace vesk::crypto {

// PKCS#8 PrivateKeyInfo (id-ecPublicKey, prime256v1) around an ECPrivateKey v1 holding only
// the 32-byte scalar. Every account private key carries exactly this prefix.
inline constexpr std::uint8_t kAccountPrivateKeyPrefix[kAccountPrivateKeyPrefixLength] = {
    0x30, 0x41, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08,
    0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x04, 0x27, 0x30, 0x25, 0x02, 0x01, 0x01, 0x04, 0x20};

struct AccountKeyPair {
    std::uint8_t publicKey[kP256PublicKeyLength];
    std::uint8_t privateKey[kAccountPrivateKeyLength];
};

struct AccountKeyPairs {
    std::int32_t status;
    AccountKeyPair encryption;
    AccountKeyPair signing;
};

// Heap bytes with a status; the account master here, escrow keys and masters elsewhere.
// Freed (wiped) by escrowV1KeyFree.
struct CryptoBytesResult {
    std::int32_t status;
    std::uint8_t* bytes;
    std::size_t length;
};

struct MediaIdentityKeyRequest {
    CryptoByteSpan key;
    CryptoByteSpan salt;
};

struct MediaIdentityKeyResult {
    std::int32_t status;
    std::uint8_t key[kMediaIdentityKeyLength];
};

// Constant time over all 32 bytes: 1 <= v <= n - 1 for the P-256 group order n.
bool p256ScalarInRange(const std::uint8_t scalar[kP256ScalarLength]);

CryptoBytesResult accountMasterGenerate(CryptoCoreContext* ctx);
void escrowV1KeyFree(CryptoBytesResult* result);

AccountKeyPairs accountKeysDerive(CryptoCoreContext* ctx, CryptoByteSpan master);
void accountKeysWipe(AccountKeyPairs* keys);
CryptoCoreStatus accountKeyPairDerive(CryptoCoreContext* ctx, CryptoByteSpan master, CryptoByteSpan saltLabel,
                                      CryptoByteSpan infoLabel, AccountKeyPair* out);
CryptoCoreStatus accountPublicKeyFromPrivate(CryptoCoreContext* ctx, CryptoByteSpan privateKey,
                                             std::uint8_t publicOut[kP256PublicKeyLength]);
CryptoCoreStatus accountPrivateKeyMatches(CryptoCoreContext* ctx, CryptoByteSpan privateKey, CryptoByteSpan publicKey);
// Checks the prefix and the scalar range of a 67-byte account private key.
bool accountPrivateKeyShapeValid(CryptoByteSpan privateKey);

CryptoCoreStatus recoverySecretGenerate(CryptoCoreContext* ctx, std::uint8_t* secretOut);
// Writes 19 characters and a terminating zero into a 20-byte output.
CryptoCoreStatus recoveryKeyFormat(CryptoByteSpan secret, char* textOut);
CryptoCoreStatus recoveryKeyParse(CryptoByteSpan text, std::uint8_t* secretOut);

MediaIdentityKeyResult accountMediaIdentityKey(CryptoCoreContext* ctx, const MediaIdentityKeyRequest* request);

}  // namespace vesk::crypto
