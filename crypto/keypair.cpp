/*
 * Makes P-256 key pairs through the context's provider and tests whether a private key yields a
 * given public key. Both checks derive the public point from the private key and let the provider
 * compare it with the expected one, so no signature or key agreement is needed. The provider must
 * be ready before its operations are called. A generated private key lives on the heap until the
 * caller hands the result to keypairFree.
 */
#include "crypto/keypair.h"

#include "crypto/base64.h"
#include "crypto/wipe.h"

#include <cstdlib>
#include <cstring>

namespace vesk::crypto {

KeypairResult keypairGenerate(CryptoCoreContext* ctx) {
    KeypairResult result{};
    if (!cryptoProviderReady(ctx)) {
        result.status = kCryptoProviderFailed;
        return result;
    }
    std::uint8_t privateDer[kKeypairPrivateMax];
    // The guard covers the stack copy on every return below, including the failure paths.
    const WipeGuard wipePrivateDer(ctx, privateDer);
    CryptoKeyOutSpan privateOut{kKeyEncodingDefault, privateDer, sizeof privateDer};
    CryptoKeyOutSpan publicOut{kKeyEncodingDefault, result.publicKey, sizeof result.publicKey};
    const int rc = ctx->providerOps->p256Generate(ctx->providerState, &privateOut, &publicOut);
    CryptoCoreStatus status = kCryptoOk;
    // The provider's own success code is not enough: the lengths it reports are checked too,
    // because privateOut.length sizes the allocation and the copy below.
    if (rc != kProviderOk || publicOut.length != kP256PublicKeyLength || privateOut.length == 0 ||
        privateOut.length > kKeypairPrivateMax) {
        status = kCryptoProviderFailed;
    } else {
        // The heap block has the exact DER length, not the 512-byte capacity, so privateKeyLength
        // is also the size to wipe later.
        result.privateKey = static_cast<std::uint8_t*>(std::malloc(privateOut.length));
        if (result.privateKey == nullptr) {
            status = kCryptoOutOfMemory;
        } else {
            std::memcpy(result.privateKey, privateDer, privateOut.length);
            result.privateKeyLength = privateOut.length;
        }
    }
    // The provider writes the public key straight into the result, so a failure must clear it. No
    // heap key is lost here, since status stays kCryptoOk once the allocation succeeds.
    if (status != kCryptoOk) {
        result = KeypairResult{};
    }
    result.status = status;
    return result;
}

void keypairFree(KeypairResult* result) {
    if (result == nullptr) return;
    // Needs the length as it was at allocation, so this comes before the fields are reset.
    freeWiped(result->privateKey, result->privateKeyLength);
    result->privateKey = nullptr;
    result->privateKeyLength = 0;
    result->status = 0;
    secureWipe(result->publicKey, sizeof result->publicKey);
}

CryptoCoreStatus keypairMatches(CryptoCoreContext* ctx, CryptoByteSpan publicKey, CryptoByteSpan privateKey,
                                CryptoKeyLifetime lifetime) {
    if (!cryptoProviderReady(ctx)) return kCryptoProviderFailed;
    if (publicKey.data == nullptr || publicKey.length != kP256PublicKeyLength || privateKey.data == nullptr ||
        privateKey.length == 0 || privateKey.length > kKeypairPrivateMax) {
        return kCryptoInvalidInput;
    }
    std::uint8_t derived[kP256PublicKeyLength];
    const WipeGuard wipeDerived(ctx, derived);
    CryptoKeyOutSpan derivedOut{kKeyEncodingDefault, derived, sizeof derived};
    // Stays in place if derivation or comparison fails, so kCryptoMismatch is returned only after
    // a completed comparison.
    CryptoCoreStatus status = kCryptoProviderFailed;
    if (ctx->providerOps->p256PublicFromPrivate(ctx->providerState, keySpan(privateKey.data, privateKey.length),
                                                &derivedOut, lifetime) == kProviderOk &&
        derivedOut.length == kP256PublicKeyLength) {
        int equal = 0;
        if (ctx->providerOps->constantTimeEquals(ctx->providerState, byteSpan(derived, sizeof derived), publicKey,
                                                 &equal) == kProviderOk) {
            status = equal == 1 ? kCryptoOk : kCryptoMismatch;
        }
    }
    return status;
}

bool keypairMatchesBase64(CryptoCoreContext* ctx, const char* publicKeyText, const char* privateKeyText,
                          CryptoKeyLifetime lifetime) {
    if (!cryptoProviderReady(ctx)) return false;
    std::uint8_t publicKey[kP256PublicKeyLength];
    std::uint8_t privateKey[kKeypairPrivateMax];
    const WipeGuard wipePrivateKey(ctx, privateKey);
    std::size_t publicLength = 0;
    std::size_t privateLength = 0;
    bool matches = false;
    // The order matters: each decoded length is checked against its fixed buffer (65 and 512
    // bytes) before anything is decoded into it.
    if (base64DecodedLength(publicKeyText, &publicLength) && publicLength == kP256PublicKeyLength &&
        base64DecodedLength(privateKeyText, &privateLength) && privateLength <= kKeypairPrivateMax &&
        base64DecodeInto(publicKeyText, publicKey, publicLength) &&
        base64DecodeInto(privateKeyText, privateKey, privateLength)) {
        std::uint8_t derived[kP256PublicKeyLength];
        const WipeGuard wipeDerived(ctx, derived);
        CryptoKeyOutSpan derivedOut{kKeyEncodingDefault, derived, sizeof derived};
        int equal = 0;
        if (ctx->providerOps->p256PublicFromPrivate(ctx->providerState, keySpan(privateKey, privateLength),
                                                    &derivedOut, lifetime) == kProviderOk &&
            derivedOut.length == kP256PublicKeyLength &&
            ctx->providerOps->constantTimeEquals(ctx->providerState, byteSpan(derived, sizeof derived),
                                                 byteSpan(publicKey, sizeof publicKey), &equal) == kProviderOk) {
            // A malformed text, a provider failure and a real mismatch all give false;
            // keypairMatches tells such cases apart.
            matches = equal == 1;
        }
    }
    return matches;
}

// Checks lengths only, without a provider, so true does not mean that the keys are valid or belong
// together.
bool keypairBase64ShapeValid(const char* publicKeyText, const char* privateKeyText) {
    std::size_t publicLength = 0;
    std::size_t privateLength = 0;
    return base64DecodedLength(publicKeyText, &publicLength) && publicLength == kP256PublicKeyLength &&
           base64DecodedLength(privateKeyText, &privateLength) && privateLength <= kKeypairPrivateMax;
}

}  // namespace vesk::crypto
