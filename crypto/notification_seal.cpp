/*
 * Encrypts one short plaintext to a recipient's P-256 key in a single pass. The request is checked
 * and turned into a binding, a fresh key pair and nonce are made, and the derived key encrypts
 * straight into the result. The binding is used twice, in the key derivation and as the GCM
 * associated data, so opening needs the same bytes again. The steps may stop halfway with output
 * already written; the outer function clears it and sets the status.
 */
#include "crypto/notification_seal.h"

#include "crypto/account/account_format.h"
#include "crypto/account/account_seal.h"
#include "crypto/labels.h"
#include "crypto/recovery_escrow.h"
#include "crypto/wipe.h"

#include <cstring>

namespace vesk::crypto {
namespace {

// 28 | label(28) | 1 | 36 | user id | digit count | digits | generation, into 256 bytes.
CryptoCoreStatus accountNotificationBinding(CryptoByteSpan recipientUserId, CryptoByteSpan recipientSecurityAccountId,
                                            std::int32_t generation, std::uint8_t* out, std::size_t* lengthOut) {
    if (out == nullptr || lengthOut == nullptr) return kCryptoInvalidInput;
    // Clears the full kNotificationBindingMax bytes whatever the final length, so `out` must have
    // that much room.
    std::memset(out, 0, kNotificationBindingMax);
    *lengthOut = 0;
    // Requiring a generation of at least 1 also keeps the unsigned cast below from changing its
    // value.
    if (!accountIdTextValid(recipientUserId) || !decimalIdTextValid(recipientSecurityAccountId) || generation < 1) {
        return kCryptoInvalidInput;
    }
    AccountTextWriter w(out);
    w.label(labels::kAccountNotificationBinding);
    w.u32(kNotificationBindingVersion);
    w.field(recipientUserId);
    w.field(recipientSecurityAccountId);
    w.u32(static_cast<std::uint32_t>(generation));
    *lengthOut = w.length();
    return kCryptoOk;
}

// On failure `result` may hold a public key or nonce already written, and its status field is
// never set here; both are left to the caller.
CryptoCoreStatus sealSteps(CryptoCoreContext* ctx, const AccountNotificationRequest* request,
                           AccountNotificationSealResult* result) {
    if (request == nullptr) return kCryptoInvalidInput;
    const CryptoByteSpan plaintext = request->plaintext;
    const CryptoByteSpan recipientKey = request->recipientPublicKey;
    std::uint8_t binding[kNotificationBindingMax];
    std::size_t bindingLength = 0;
    // The length test comes before data[0] is read, and the binding is built last, once the
    // cheaper checks have passed.
    if (plaintext.data == nullptr || plaintext.length < 1 || plaintext.length > kNotificationPlaintextMax ||
        recipientKey.data == nullptr || recipientKey.length != kP256PublicKeyLength || recipientKey.data[0] != 0x04 ||
        accountNotificationBinding(request->recipientUserId, request->recipientSecurityAccountId, request->generation,
                                   binding, &bindingLength) != kCryptoOk) {
        return kCryptoInvalidInput;
    }
    if (!cryptoProviderReadyFull(ctx)) return kCryptoProviderFailed;
    CryptoCoreStatus status = accountPublicKeyOnCurve(ctx, recipientKey);
    if (status != kCryptoOk) return status;

    const CryptoProviderOps* ops = ctx->providerOps;
    std::uint8_t ephemeralPrivate[kKeypairPrivateMax];
    std::uint8_t key[kAccountMessageKeyLength];
    // Declared after the buffers they cover, so the guards are destroyed first, on every return
    // below.
    const WipeGuard wipeEphemeral(ctx, ephemeralPrivate);
    const WipeGuard wipeKey(ctx, key);
    // The length goes in as capacity and comes back as the bytes written, hence the checks after
    // generation.
    CryptoKeyOutSpan privateOut{kKeyEncodingDefault, ephemeralPrivate, sizeof ephemeralPrivate};
    CryptoKeyOutSpan publicOut{kKeyEncodingDefault, result->ephemeralPublicKey, kP256PublicKeyLength};
    // Preset so that a failure anywhere in the chain below, even a generated point off the curve,
    // counts as the provider's and not as bad input.
    status = kCryptoProviderFailed;
    if (ops->p256Generate(ctx->providerState, &privateOut, &publicOut) == kProviderOk &&
        publicOut.length == kP256PublicKeyLength && privateOut.length > 0 &&
        privateOut.length <= sizeof ephemeralPrivate && result->ephemeralPublicKey[0] == 0x04 &&
        accountPublicKeyOnCurve(ctx, byteSpan(result->ephemeralPublicKey, kP256PublicKeyLength)) == kCryptoOk &&
        ops->randomBytes(ctx->providerState, outSpan(result->nonce, sizeof result->nonce)) == kProviderOk) {
        status = accountSealKeyDerive(ctx, byteSpan(ephemeralPrivate, privateOut.length), recipientKey,
                                      byteSpan(binding, bindingLength), key);
        if (status == kCryptoOk) {
            // The provider requires exactly this output size: 100 plaintext bytes need 100 +
            // kAesGcmTagLength, not the whole array.
            const std::size_t ciphertextLength = plaintext.length + kAesGcmTagLength;
            if (ops->aesGcmEncrypt(ctx->providerState, byteSpan(key, sizeof key),
                                   byteSpan(result->nonce, sizeof result->nonce), byteSpan(binding, bindingLength),
                                   plaintext, outSpan(result->ciphertext, ciphertextLength)) == kProviderOk) {
                result->ciphertextLength = ciphertextLength;
            } else {
                status = kCryptoProviderFailed;
            }
        }
    }
    return status;
}

}  // namespace

AccountNotificationSealResult accountNotificationSeal(CryptoCoreContext* ctx, const AccountNotificationRequest* request) {
    AccountNotificationSealResult result{};
    const CryptoCoreStatus status = sealSteps(ctx, request, &result);
    // The wipe must precede the status assignment, or it would erase the error code.
    if (status != kCryptoOk) secureWipe(&result, sizeof result);
    result.status = status;
    return result;
}

void accountNotificationSealWipe(AccountNotificationSealResult* result) {
    if (result != nullptr) secureWipe(result, sizeof *result);
}

}  // namespace vesk::crypto
