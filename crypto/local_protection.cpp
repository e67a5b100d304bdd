/*
 * Seals and opens small secrets with AES-GCM through the provider held in the core context. Both
 * directions check every span and length first, then that the provider is ready, and only then
 * touch the cipher. A 5-byte value becomes 34 bytes: version 1, nonce 12, ciphertext 5, tag 16.
 * Each error exit goes through failWith, so the caller gets a status and a wiped output.
 */
#include "crypto/local_protection.h"

#include <climits>

namespace vesk::crypto {
namespace {

// The provider's bound on one input.
constexpr std::size_t kLargestInput = INT_MAX;

bool spanWellFormed(CryptoByteSpan span) {
    return span.data != nullptr || span.length == 0;
}

bool keyOk(CryptoByteSpan key) {
    return key.data != nullptr && key.length == kLocalProtectionKeyLength;
}

// Wipes out.length bytes even when that length was the reason for refusal, so the span must
// describe memory the caller really owns.
CryptoCoreStatus failWith(CryptoOutSpan out, CryptoCoreStatus status) {
    if (out.data != nullptr) secureWipe(out.data, out.length);
    return status;
}

}  // namespace

CryptoCoreStatus localProtectionSeal(CryptoCoreContext* ctx, CryptoByteSpan key, CryptoByteSpan label,
                                     CryptoByteSpan value, CryptoOutSpan out) {
    // The bound on value.length is tested before the overhead is added, so the sum in the length
    // comparison cannot wrap.
    if (!keyOk(key) || !spanWellFormed(label) || !spanWellFormed(value) || out.data == nullptr ||
        value.length > kLargestInput - kLocalProtectionOverhead || out.length != value.length + kLocalProtectionOverhead) {
        return failWith(out, kCryptoInvalidInput);
    }
    if (!cryptoProviderReady(ctx)) return failWith(out, kCryptoProviderFailed);
    const CryptoProviderOps* ops = ctx->providerOps;
    out.data[0] = kLocalProtectionVersion;
    const CryptoOutSpan nonce = outSpan(out.data + 1, kLocalProtectionNonceLength);
    // Encryption runs only if the random nonce was drawn; repeating a nonce under one key breaks
    // GCM.
    if (ops->randomBytes(ctx->providerState, nonce) != kProviderOk ||
        ops->aesGcmEncrypt(ctx->providerState, key, byteSpan(nonce.data, nonce.length), label, value,
                           outSpan(out.data + 1 + nonce.length, value.length + kAesGcmTagLength)) != kProviderOk) {
        return failWith(out, kCryptoProviderFailed);
    }
    return kCryptoOk;
}

CryptoCoreStatus localProtectionOpen(CryptoCoreContext* ctx, CryptoByteSpan key, CryptoByteSpan label,
                                     CryptoByteSpan sealed, CryptoOutSpan out) {
    // The minimum length is tested before the version byte is read and before the subtraction,
    // which would otherwise underflow.
    if (!keyOk(key) || !spanWellFormed(label) || sealed.data == nullptr || sealed.length < kLocalProtectionOverhead ||
        sealed.data[0] != kLocalProtectionVersion || out.length != sealed.length - kLocalProtectionOverhead ||
        (out.data == nullptr && out.length != 0)) {
        return failWith(out, kCryptoInvalidInput);
    }
    if (!cryptoProviderReadyFull(ctx)) return failWith(out, kCryptoProviderFailed);
    const CryptoByteSpan nonce = byteSpan(sealed.data + 1, kLocalProtectionNonceLength);
    // Ciphertext and tag stay together: 34 sealed bytes leave 21 here, 5 of text and 16 of tag.
    const CryptoByteSpan body = byteSpan(nonce.data + nonce.length, sealed.length - 1 - kLocalProtectionNonceLength);
    switch (ctx->providerOps->aesGcmDecryptAuth(ctx->providerState, key, nonce, label, body, out)) {
        case kProviderOk:
            return kCryptoOk;
        case kProviderAuthFailed:
            return failWith(out, kCryptoAuthenticationFailed);
        default:
            return failWith(out, kCryptoProviderFailed);
    }
}

}  // namespace vesk::crypto
