#include "crypto/keypair.h"

#include "crypto/base64.h"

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
    CryptoKeyOutSpan privateOut{kKeyEncodingDefault, privateDer, sizeof privateDer};
    CryptoKeyOutSpan publicOut{kKeyEncodingDefault, result.publicKey, sizeof result.publicKey};
    const int rc = ctx->providerOps->p256Generate(ctx->providerState, &privateOut, &publicOut);
    CryptoCoreStatus status = kCryptoOk;
    if (rc != kProviderOk || publicOut.length != kP256PublicKeyLength || privateOut.length == 0 ||
        privateOut.length > kKeypairPrivateMax) {
        status = kCryptoProviderFailed;
    } else {
        result.privateKey = static_cast<std::uint8_t*>(std::malloc(privateOut.length));
        if (result.privateKey == nullptr) {
            status = kCryptoOutOfMemory;
        } else {
            std::memcpy(result.privateKey, privateDer, privateOut.length);
            result.privateKeyLength = privateOut.length;
        }
    }
    cryptoWipe(ctx, privateDer, sizeof privateDer);
    if (status != kCryptoOk) {
        result = KeypairResult{};
    }
    result.status = status;
    return result;
}

void keypairFree(KeypairResult* result) {
    if (result == nullptr) return;
    if (result->privateKey != nullptr) {
        secureWipe(result->privateKey, result->privateKeyLength);
        std::free(result->privateKey);
    }
    result->privateKey = nullptr;
    result->privateKeyLength = 0;
    result->status = 0;
    secureWipe(result->publicKey, sizeof result->publicKey);
}

CryptoCoreStatus keypairMatches(CryptoCoreContext* ctx, CryptoByteSpan publicKey, CryptoByteSpan privateKey) {
    if (!cryptoProviderReady(ctx)) return kCryptoProviderFailed;
    if (publicKey.data == nullptr || publicKey.length != kP256PublicKeyLength || privateKey.data == nullptr ||
        privateKey.length == 0 || privateKey.length > kKeypairPrivateMax) {
        return kCryptoInvalidInput;
    }
    std::uint8_t derived[kP256PublicKeyLength];
    CryptoKeyOutSpan derivedOut{kKeyEncodingDefault, derived, sizeof derived};
    CryptoCoreStatus status = kCryptoProviderFailed;
    if (ctx->providerOps->p256PublicFromPrivate(ctx->providerState, keySpan(privateKey.data, privateKey.length),
                                                &derivedOut) == kProviderOk &&
        derivedOut.length == kP256PublicKeyLength) {
        int equal = 0;
        if (ctx->providerOps->constantTimeEquals(ctx->providerState, byteSpan(derived, sizeof derived), publicKey,
                                                 &equal) == kProviderOk) {
            status = equal == 1 ? kCryptoOk : kCryptoMismatch;
        }
    }
    cryptoWipe(ctx, derived, sizeof derived);
    return status;
}

int keypairMatchesBase64(CryptoCoreContext* ctx, const char* publicKeyText, const char* privateKeyText) {
    if (!cryptoProviderReady(ctx)) return 0;
    std::uint8_t publicKey[kP256PublicKeyLength];
    std::uint8_t privateKey[kKeypairPrivateMax];
    std::size_t publicLength = 0;
    std::size_t privateLength = 0;
    int matches = 0;
    if (base64DecodedLength(publicKeyText, &publicLength) && publicLength == kP256PublicKeyLength &&
        base64DecodedLength(privateKeyText, &privateLength) && privateLength <= kKeypairPrivateMax &&
        base64DecodeInto(publicKeyText, publicKey, publicLength) &&
        base64DecodeInto(privateKeyText, privateKey, privateLength)) {
        std::uint8_t derived[kP256PublicKeyLength];
        CryptoKeyOutSpan derivedOut{kKeyEncodingDefault, derived, sizeof derived};
        int equal = 0;
        if (ctx->providerOps->p256PublicFromPrivate(ctx->providerState, keySpan(privateKey, privateLength),
                                                    &derivedOut) == kProviderOk &&
            derivedOut.length == kP256PublicKeyLength &&
            ctx->providerOps->constantTimeEquals(ctx->providerState, byteSpan(derived, sizeof derived),
                                                 byteSpan(publicKey, sizeof publicKey), &equal) == kProviderOk) {
            matches = equal == 1 ? 1 : 0;
        }
        cryptoWipe(ctx, derived, sizeof derived);
    }
    cryptoWipe(ctx, privateKey, sizeof privateKey);
    return matches;
}

int keypairBase64ShapeValid(const char* publicKeyText, const char* privateKeyText) {
    std::size_t publicLength = 0;
    std::size_t privateLength = 0;
    return base64DecodedLength(publicKeyText, &publicLength) && publicLength == kP256PublicKeyLength &&
                   base64DecodedLength(privateKeyText, &privateLength) && privateLength <= kKeypairPrivateMax
               ? 1
               : 0;
}

}  // namespace vesk::crypto
