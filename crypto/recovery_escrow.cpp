/*
 * Seals an account master key under a key derived from a recovery secret, opens it again, and
 * signs a recovery challenge with a key derived from that master. The v2 path stretches the secret
 * with scrypt, passes the output through HKDF together with the account id and generation, and
 * uses AES-GCM with the same context as associated data. Its results hold their bytes inline,
 * while the v1 path splits derivation from wrapping and hands out heap buffers that the caller
 * must release. Wrap and unwrap must see identical account id, generation and salt, or decryption
 * fails. Secret intermediates are covered by wipe guards or wiped before being freed.
 */
#include "crypto/recovery_escrow.h"

#include "crypto/byte_order.h"
#include "crypto/labels.h"
#include "crypto/wipe.h"

#include <cstdlib>
#include <cstring>

namespace vesk::crypto {
namespace {

using byte_order::putU32;

// The upper bound lets callers narrow the value to uint32 without loss. 4294967295 passes, while
// 4294967296 is refused because it would narrow to 0.
bool generationValid(std::int64_t generation) { return generation >= 1 && generation <= 0xFFFFFFFFll; }

bool hasLength(CryptoByteSpan span, std::size_t length) { return span.data != nullptr && span.length == length; }

// label(31) || 36 || account id || generation || 2, integers uint32 big-endian.
void buildEscrowContext(CryptoByteSpan accountId, std::uint32_t generation, std::uint8_t* out) {
    // The offsets below are literals, so the label must stay exactly 31 bytes: the id length goes
    // at 31, the id at 35, the generation at 35 + 36 = 71 and the version at 75, ending at byte
    // 79. A change to any of these bytes makes existing v2 blobs undecryptable.
    std::memcpy(out, labels::kEscrowV2Context.data(), labels::kEscrowV2Context.size());
    putU32(out + 31, static_cast<std::uint32_t>(kAccountIdTextLength));
    std::memcpy(out + 35, accountId.data, kAccountIdTextLength);
    putU32(out + 71, generation);
    putU32(out + 75, 2);
}

// Associated data for v1: a 22-byte label, the generation at 22 and the version number 1 at 26, 30
// bytes in total. Wrap and unwrap both build it here, so a blob opens only under the generation it
// was sealed with.
void buildV1AssociatedData(std::uint32_t generation, std::uint8_t* out) {
    std::memcpy(out, labels::kEscrowV1AssociatedData.data(), labels::kEscrowV1AssociatedData.size());
    putU32(out + 22, generation);
    putU32(out + 26, 1);
}

}  // namespace

// Accepts just one spelling of an id, since its raw text is copied into key derivation and signed
// messages, where a different letter case would produce different bytes. Uppercase hex is
// therefore refused rather than normalised.
bool accountIdTextValid(CryptoByteSpan id) {
    if (id.data == nullptr || id.length != kAccountIdTextLength) return false;
    bool anyNonZero = false;
    for (std::size_t i = 0; i < kAccountIdTextLength; ++i) {
        const char c = static_cast<char>(id.data[i]);
        // Dashes at these positions give groups of 8, 4, 4, 4 and 12 digits, 36 characters in
        // total.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
            continue;
        }
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        if (c != '0') anyNonZero = true;
    }
    // An id whose digits are all zero is well formed but refused.
    return anyNonZero;
}

// Derives the v2 wrapping key in two stages, scrypt and then HKDF-SHA256, with the same salt in
// both. keyOut must have room for kEscrowKeyLength bytes. It is left untouched when the input is
// rejected or the provider is not ready, and wiped when a derivation step fails.
CryptoCoreStatus recoveryEscrowKey(CryptoCoreContext* ctx, CryptoByteSpan recoverySecret, CryptoByteSpan accountId,
                                   std::int64_t generation, CryptoByteSpan salt, std::uint8_t* keyOut) {
    if (keyOut == nullptr || !hasLength(recoverySecret, kRecoverySecretLength) || !accountIdTextValid(accountId) ||
        !generationValid(generation) || !hasLength(salt, kEscrowSaltLength)) {
        return kCryptoInvalidInput;
    }
    if (!cryptoProviderReady(ctx)) return kCryptoProviderFailed;
    std::uint8_t stretched[32];
    std::uint8_t context[kEscrowV2ContextLength];
    const WipeGuard wipeStretched(ctx, stretched);
    const WipeGuard wipeContext(ctx, context);
    // Not const like the other guards, because success has to release it so that the finished key
    // survives the return.
    WipeGuard wipeKeyOnFailure(ctx, keyOut, kEscrowKeyLength);
    if (ctx->providerOps->scrypt(ctx->providerState, recoverySecret, salt, kEscrowScryptParams,
                                 outSpan(stretched, sizeof stretched)) != kProviderOk) {
        return kCryptoProviderFailed;
    }
    // The context is the HKDF info input, so the same secret and salt still give a different key
    // for another account id or generation.
    buildEscrowContext(accountId, static_cast<std::uint32_t>(generation), context);
    if (ctx->providerOps->hkdfSha256(ctx->providerState, byteSpan(stretched, sizeof stretched), salt,
                                     byteSpan(context, sizeof context),
                                     outSpan(keyOut, kEscrowKeyLength)) != kProviderOk) {
        return kCryptoProviderFailed;
    }
    wipeKeyOnFailure.release();
    return kCryptoOk;
}

// Draws a new salt and nonce on each call and returns them beside the blob, because unwrap needs
// all three. Wrapping the same master twice therefore gives unrelated output.
RecoveryEscrowWrapResult recoveryEscrowWrap(CryptoCoreContext* ctx, CryptoByteSpan master,
                                            CryptoByteSpan recoverySecret, CryptoByteSpan accountId,
                                            std::int64_t generation) {
    RecoveryEscrowWrapResult result{};
    if (!cryptoProviderReady(ctx)) {
        result.status = kCryptoProviderFailed;
        return result;
    }
    if (!hasLength(master, kAccountMasterLength) || !hasLength(recoverySecret, kRecoverySecretLength) ||
        !accountIdTextValid(accountId) || !generationValid(generation)) {
        result.status = kCryptoInvalidInput;
        return result;
    }
    std::uint8_t key[kEscrowKeyLength];
    std::uint8_t context[kEscrowV2ContextLength];
    const WipeGuard wipeKey(ctx, key);
    const WipeGuard wipeContext(ctx, context);
    CryptoCoreStatus status = kCryptoProviderFailed;
    const CryptoProviderOps* ops = ctx->providerOps;
    if (ops->randomBytes(ctx->providerState, outSpan(result.salt, sizeof result.salt)) == kProviderOk) {
        status = recoveryEscrowKey(ctx, recoverySecret, accountId, generation,
                                   byteSpan(result.salt, sizeof result.salt), key);
        if (status == kCryptoOk) {
            // Set back to failure before the remaining provider calls, so that a failed nonce draw
            // or encryption cannot leave the Ok from key derivation in place.
            status = kCryptoProviderFailed;
            // Rebuilt here because recoveryEscrowKey wipes its own copy. The same bytes serve as
            // GCM associated data, tying the blob to account and generation a second time.
            buildEscrowContext(accountId, static_cast<std::uint32_t>(generation), context);
            if (ops->randomBytes(ctx->providerState, outSpan(result.nonce, sizeof result.nonce)) == kProviderOk &&
                ops->aesGcmEncrypt(ctx->providerState, byteSpan(key, sizeof key),
                                   byteSpan(result.nonce, sizeof result.nonce), byteSpan(context, sizeof context),
                                   master, outSpan(result.blob, sizeof result.blob)) == kProviderOk) {
                status = kCryptoOk;
            }
        }
    }
    // A failure after the salt was drawn would otherwise return a partly filled result. The wipe
    // covers the whole struct, status included, so the status must be assigned afterwards.
    if (status != kCryptoOk) recoveryEscrowWrapWipe(&result);
    result.status = status;
    return result;
}

// Repeats the derivation with the stored salt and then decrypts. A wrong secret, account id or
// generation is not noticed during derivation; it just yields another key, and the GCM tag check
// then fails.
RecoveryEscrowUnwrapResult recoveryEscrowUnwrap(CryptoCoreContext* ctx, CryptoByteSpan recoverySecret,
                                                CryptoByteSpan accountId, std::int64_t generation,
                                                CryptoByteSpan salt, CryptoByteSpan nonce, CryptoByteSpan blob) {
    RecoveryEscrowUnwrapResult result{};
    if (!cryptoProviderReady(ctx)) {
        result.status = kCryptoProviderFailed;
        return result;
    }
    if (!hasLength(recoverySecret, kRecoverySecretLength) || !accountIdTextValid(accountId) ||
        !generationValid(generation) || !hasLength(salt, kEscrowSaltLength) || !hasLength(nonce, kEscrowNonceLength) ||
        !hasLength(blob, kEscrowBlobLength)) {
        result.status = kCryptoInvalidInput;
        return result;
    }
    std::uint8_t key[kEscrowKeyLength];
    std::uint8_t context[kEscrowV2ContextLength];
    const WipeGuard wipeKey(ctx, key);
    const WipeGuard wipeContext(ctx, context);
    CryptoCoreStatus status = recoveryEscrowKey(ctx, recoverySecret, accountId, generation, salt, key);
    if (status == kCryptoOk) {
        buildEscrowContext(accountId, static_cast<std::uint32_t>(generation), context);
        if (ctx->providerOps->aesGcmDecrypt(ctx->providerState, byteSpan(key, sizeof key), nonce,
                                            byteSpan(context, sizeof context), blob,
                                            outSpan(result.master, sizeof result.master)) != kProviderOk) {
            // Any decrypt failure maps to this status, so a wrong recovery secret and an altered
            // blob look the same to the caller. Failures while deriving the key keep their own
            // status.
            status = kCryptoAuthenticationFailed;
        }
    }
    // Clears whatever the provider may have written to master before it reported failure; the
    // status is stored after the wipe for the same reason as in wrap.
    if (status != kCryptoOk) recoveryEscrowUnwrapWipe(&result);
    result.status = status;
    return result;
}

// The salt, nonce and blob are arrays inside the struct, so one wipe over its full size covers
// them and there is nothing to free.
void recoveryEscrowWrapWipe(RecoveryEscrowWrapResult* result) {
    if (result != nullptr) secureWipe(result, sizeof *result);
}

void recoveryEscrowUnwrapWipe(RecoveryEscrowUnwrapResult* result) {
    if (result != nullptr) secureWipe(result, sizeof *result);
}

// The v1 key is the scrypt output itself, with no HKDF step and no account id or generation mixed
// in. The secret may vary in length between the two limits, both inclusive. On success the caller
// owns the heap buffer in bytes; on failure no buffer is returned.
CryptoBytesResult escrowV1KeyDerive(CryptoCoreContext* ctx, CryptoByteSpan secret, CryptoByteSpan salt,
                                    std::uint32_t keyDerivationVersion) {
    CryptoBytesResult result{};
    if (secret.data == nullptr || secret.length < kEscrowV1SecretMin || secret.length > kEscrowV1SecretMax ||
        !hasLength(salt, kEscrowSaltLength) || keyDerivationVersion != 1) {
        result.status = kCryptoInvalidInput;
        return result;
    }
    if (!cryptoProviderReady(ctx)) {
        result.status = kCryptoProviderFailed;
        return result;
    }
    auto* key = static_cast<std::uint8_t*>(std::malloc(kEscrowKeyLength));
    if (key == nullptr) {
        result.status = kCryptoOutOfMemory;
        return result;
    }
    if (ctx->providerOps->scrypt(ctx->providerState, secret, salt, kEscrowScryptParams,
                                 outSpan(key, kEscrowKeyLength)) != kProviderOk) {
        freeWiped(key, kEscrowKeyLength, ctx);
        result.status = kCryptoProviderFailed;
        return result;
    }
    result.status = kCryptoOk;
    result.bytes = key;
    result.length = kEscrowKeyLength;
    return result;
}

// Takes a finished key, normally from escrowV1KeyDerive, instead of the recovery secret. The
// generation is already 32 bits wide, so zero is the one value left to refuse. On success the blob
// belongs to the caller, to be released with escrowV1WrapFree.
EscrowV1WrapResult escrowV1Wrap(CryptoCoreContext* ctx, CryptoByteSpan key, CryptoByteSpan master,
                                std::uint32_t generation, std::uint32_t version) {
    EscrowV1WrapResult result{};
    if (!hasLength(key, kEscrowKeyLength) || !hasLength(master, kAccountMasterLength) || generation == 0 ||
        version != 1) {
        result.status = kCryptoInvalidInput;
        return result;
    }
    if (!cryptoProviderReady(ctx)) {
        result.status = kCryptoProviderFailed;
        return result;
    }
    auto* blob = static_cast<std::uint8_t*>(std::malloc(kEscrowBlobLength));
    if (blob == nullptr) {
        result.status = kCryptoOutOfMemory;
        return result;
    }
    std::uint8_t aad[kEscrowV1AssociatedDataLength];
    buildV1AssociatedData(generation, aad);
    if (ctx->providerOps->randomBytes(ctx->providerState, outSpan(result.nonce, sizeof result.nonce)) != kProviderOk ||
        ctx->providerOps->aesGcmEncrypt(ctx->providerState, key, byteSpan(result.nonce, sizeof result.nonce),
                                        byteSpan(aad, sizeof aad), master,
                                        outSpan(blob, kEscrowBlobLength)) != kProviderOk) {
        freeWiped(blob, kEscrowBlobLength, ctx);
        // Resetting the struct drops a nonce that may already have been drawn before encryption
        // failed.
        result = EscrowV1WrapResult{};
        result.status = kCryptoProviderFailed;
        return result;
    }
    result.status = kCryptoOk;
    result.blob = blob;
    result.blobLength = kEscrowBlobLength;
    return result;
}

// Opens a v1 blob into a new heap buffer that the caller owns and that holds the plain master key.
// The generation must equal the one given to escrowV1Wrap, since it is part of the authenticated
// data.
CryptoBytesResult escrowV1Unwrap(CryptoCoreContext* ctx, CryptoByteSpan key, const std::uint8_t* nonce,
                                 std::size_t nonceLength, const std::uint8_t* blob, std::size_t blobLength,
                                 std::uint32_t generation, std::uint32_t version) {
    CryptoBytesResult result{};
    if (!hasLength(key, kEscrowKeyLength) || nonce == nullptr || nonceLength != kEscrowNonceLength ||
        blob == nullptr || blobLength != kEscrowBlobLength || generation == 0 || version != 1) {
        result.status = kCryptoInvalidInput;
        return result;
    }
    if (!cryptoProviderReady(ctx)) {
        result.status = kCryptoProviderFailed;
        return result;
    }
    auto* master = static_cast<std::uint8_t*>(std::malloc(kAccountMasterLength));
    if (master == nullptr) {
        result.status = kCryptoOutOfMemory;
        return result;
    }
    std::uint8_t aad[kEscrowV1AssociatedDataLength];
    buildV1AssociatedData(generation, aad);
    if (ctx->providerOps->aesGcmDecrypt(ctx->providerState, key, byteSpan(nonce, nonceLength),
                                        byteSpan(aad, sizeof aad), byteSpan(blob, blobLength),
                                        outSpan(master, kAccountMasterLength)) != kProviderOk) {
        // The buffer may hold partial plaintext after a failed decrypt, so it is wiped before it
        // is freed and never reaches the caller.
        freeWiped(master, kAccountMasterLength, ctx);
        result.status = kCryptoAuthenticationFailed;
        return result;
    }
    result.status = kCryptoOk;
    result.bytes = master;
    result.length = kAccountMasterLength;
    return result;
}

void escrowV1WrapFree(EscrowV1WrapResult* result) {
    if (result == nullptr) return;
    // The length has to be read before it is cleared below, because it tells how many bytes to
    // wipe. Nulling the pointer afterwards keeps a second call from reaching the freed memory.
    freeWiped(result->blob, result->blobLength);
    result->blob = nullptr;
    result->blobLength = 0;
    secureWipe(result->nonce, sizeof result->nonce);
    result->status = 0;
}

// Builds the exact bytes that get signed; a verifier has to reproduce them bit for bit. messageOut
// must have room for kRecoveryProofMessageLength bytes, and nothing is written to it unless all
// inputs pass.
bool recoveryProofMessage(CryptoByteSpan accountUserId, CryptoByteSpan secondId, std::int64_t generation,
                          CryptoByteSpan challenge, std::uint8_t* messageOut) {
    if (messageOut == nullptr) return false;
    if (!accountIdTextValid(accountUserId) || !accountIdTextValid(secondId) || !generationValid(generation) ||
        !hasLength(challenge, kRecoveryProofChallengeLength)) {
        return false;
    }
    std::uint8_t* p = messageOut;
    // Each variable field is preceded by its big-endian length, while the generation is a bare
    // uint32. With a 31-byte label, the first id length falls at 4 + 31 = 35, the second at 39 +
    // 36 = 75, the generation at 79 + 36 = 115 and the challenge at 123. The later offsets are
    // literals, so a label of another size would break the layout.
    putU32(p, static_cast<std::uint32_t>(labels::kRecoveryProofContext.size()));
    std::memcpy(p + 4, labels::kRecoveryProofContext.data(), labels::kRecoveryProofContext.size());
    putU32(p + 35, static_cast<std::uint32_t>(kAccountIdTextLength));
    std::memcpy(p + 39, accountUserId.data, kAccountIdTextLength);
    putU32(p + 75, static_cast<std::uint32_t>(kAccountIdTextLength));
    std::memcpy(p + 79, secondId.data, kAccountIdTextLength);
    putU32(p + 115, static_cast<std::uint32_t>(generation));
    putU32(p + 119, static_cast<std::uint32_t>(kRecoveryProofChallengeLength));
    std::memcpy(p + 123, challenge.data, kRecoveryProofChallengeLength);
    return true;
}

RecoveryProofResult recoveryProofSign(CryptoCoreContext* ctx, CryptoByteSpan master, CryptoByteSpan accountUserId,
                                      CryptoByteSpan secondId, std::int64_t generation, CryptoByteSpan challenge) {
    RecoveryProofResult result{};
    // Preset so that the early returns for a bad master length or a rejected message field already
    // carry the right status.
    result.status = kCryptoInvalidInput;
    if (!cryptoProviderReady(ctx)) {
        result.status = kCryptoProviderFailed;
        return result;
    }
    if (!hasLength(master, kAccountMasterLength)) return result;
    std::uint8_t message[kRecoveryProofMessageLength];
    const WipeGuard wipeMessage(ctx, message);
    if (!recoveryProofMessage(accountUserId, secondId, generation, challenge, message)) return result;
    // The signing key is derived from the master on each call and wiped on return, so the
    // recovered master is all a caller needs to produce a proof. A derivation failure is passed on
    // through keys.status.
    AccountKeyPairs keys = accountKeysDerive(ctx, master);
    const WipeGuard wipeKeys(keys);
    CryptoCoreStatus status = static_cast<CryptoCoreStatus>(keys.status);
    if (status == kCryptoOk) {
        CryptoKeyOutSpan signature{kKeyEncodingDefault, result.signature, sizeof result.signature};
        if (ctx->providerOps->ecdsaSign(ctx->providerState,
                                        keySpan(keys.signing.privateKey, sizeof keys.signing.privateKey),
                                        byteSpan(message, sizeof message), &signature,
                                        CryptoKeyLifetime::kLongTerm) != kProviderOk ||
            signature.length == 0 || signature.length > kRecoveryProofSignatureMax) {
            status = kCryptoProviderFailed;
        } else {
            result.signatureLength = signature.length;
        }
    }
    if (status != kCryptoOk) secureWipe(&result, sizeof result);
    result.status = status;
    return result;
}

}  // namespace vesk::crypto
