// Recovery escrow of the account master (versions 1 and 2) and the recovery proof.
#pragma once

#include "crypto/account/account_keys.h"
#include "crypto/core.h"
#include "crypto/limits.h"

#include <cstddef>
#include <cstdint>

namespace vesk::crypto {

// scrypt work factor of every escrow key: N = 32768, r = 8, p = 1 under a 64 MiB ceiling.
inline constexpr ScryptParams kEscrowScryptParams{32768, 8, 1, 67108864};

// Everything is held by value, so a copy of the record copies the blob too. The salt and nonce
// have to be kept with the blob, because recoveryEscrowUnwrap takes all three back.
struct RecoveryEscrowWrapResult {
    std::int32_t status;
    std::uint8_t salt[kEscrowSaltLength];
    std::uint8_t nonce[kEscrowNonceLength];
    std::uint8_t blob[kEscrowBlobLength];
};

// Carries the account master inside the record itself, so copying the record makes a second secret
// that a recoveryEscrowUnwrapWipe of the first does not reach.
struct RecoveryEscrowUnwrapResult {
    std::int32_t status;
    std::uint8_t master[kAccountMasterLength];
};

// Unlike RecoveryEscrowWrapResult, the blob sits behind a pointer, so a plain copy of the record
// shares it. There is no salt here: the caller passes one to escrowV1KeyDerive and must keep it to
// derive the same key again.
struct EscrowV1WrapResult {
    std::int32_t status;
    std::uint8_t nonce[kEscrowNonceLength];
    std::uint8_t* blob;
    std::size_t blobLength;
};

// The array has room for the longest signature; signatureLength tells how many of its bytes count.
struct RecoveryProofResult {
    std::int32_t status;
    std::uint8_t signature[kRecoveryProofSignatureMax];
    std::uint64_t signatureLength;
};

// 36 bytes of lower-case UUID text with hyphens at 8, 13, 18 and 23, not all zero digits.
bool accountIdTextValid(CryptoByteSpan id);

// keyOut comes without a length, so the caller must supply room for a whole key. scrypt at N =
// 32768 and r = 8 works in about 128 * 32768 * 8 = 33554432 bytes, half of the 67108864 ceiling.
CryptoCoreStatus recoveryEscrowKey(CryptoCoreContext* ctx, CryptoByteSpan recoverySecret, CryptoByteSpan accountId,
                                   std::int64_t generation, CryptoByteSpan salt, std::uint8_t* keyOut);
RecoveryEscrowWrapResult recoveryEscrowWrap(CryptoCoreContext* ctx, CryptoByteSpan master,
                                            CryptoByteSpan recoverySecret, CryptoByteSpan accountId,
                                            std::int64_t generation);
RecoveryEscrowUnwrapResult recoveryEscrowUnwrap(CryptoCoreContext* ctx, CryptoByteSpan recoverySecret,
                                                CryptoByteSpan accountId, std::int64_t generation,
                                                CryptoByteSpan salt, CryptoByteSpan nonce, CryptoByteSpan blob);
void recoveryEscrowWrapWipe(RecoveryEscrowWrapResult* result);
void recoveryEscrowUnwrapWipe(RecoveryEscrowUnwrapResult* result);

CryptoBytesResult escrowV1KeyDerive(CryptoCoreContext* ctx, CryptoByteSpan secret, CryptoByteSpan salt,
                                    std::uint32_t keyDerivationVersion);
// Takes a finished key, not the recovery secret, so escrowV1KeyDerive comes first; unwrapping
// needs a key made from the same secret, salt and derivation version.
EscrowV1WrapResult escrowV1Wrap(CryptoCoreContext* ctx, CryptoByteSpan key, CryptoByteSpan master,
                                std::uint32_t generation, std::uint32_t version);
CryptoBytesResult escrowV1Unwrap(CryptoCoreContext* ctx, CryptoByteSpan key, const std::uint8_t* nonce,
                                 std::size_t nonceLength, const std::uint8_t* blob, std::size_t blobLength,
                                 std::uint32_t generation, std::uint32_t version);
void escrowV1WrapFree(EscrowV1WrapResult* result);

RecoveryProofResult recoveryProofSign(CryptoCoreContext* ctx, CryptoByteSpan master, CryptoByteSpan accountUserId,
                                      CryptoByteSpan secondId, std::int64_t generation, CryptoByteSpan challenge);
// The 155-byte signed message; false (output wiped) when an input is refused.
bool recoveryProofMessage(CryptoByteSpan accountUserId, CryptoByteSpan secondId, std::int64_t generation,
                          CryptoByteSpan challenge, std::uint8_t* messageOut);

}  // namespace vesk::crypto
