/*
 * Signs, verifies, reads and writes a record that binds an account's ids to its two public keys.
 * capabilitySigningInput is the centre: it checks the fields and lays out the exact bytes that are
 * signed, and signing, verifying, parsing and writing all go through it, so they apply the same
 * field rules. Signing and verifying also need a context whose provider has its full set of
 * operations, while parsing and writing need none. A bundle that parses is therefore well formed,
 * but only capabilityBundleVerify tells whether its signature holds.
 */
#include "crypto/capability_bundle.h"

#include "crypto/account/account_json.h"
#include "crypto/json_text.h"
#include "crypto/account/account_keys.h"
#include "crypto/base64.h"
#include "crypto/labels.h"
#include "crypto/recovery_escrow.h"

#include <cstring>
#include <string_view>

namespace vesk::crypto {
namespace {

// Text of a fixed char field up to its terminating zero; a field without one is its full size
// and fails every length rule below.
template <std::size_t N>
CryptoByteSpan fieldText(const char (&field)[N]) {
    // The returned span points into the bundle's own field, so it must not outlive the bundle.
    std::size_t length = 0;
    while (length < N && field[length] != '\0') ++length;
    return byteSpan(field, length);
}

// The length is compared first, so key[0] is looked at only for a key that was decoded in full.
// 0x04 is the lead byte of an uncompressed point.
bool publicKeyShape(const std::uint8_t* key, std::size_t length) {
    return length == kP256PublicKeyLength && key[0] == 0x04;
}

// The length is checked before the span is built, because signatureLength is an ordinary field and
// a value above the array size would make the span run past the array.
bool signatureStrict(const CapabilityBundle& bundle) {
    return bundle.signatureLength <= kAccountSignatureMax &&
           ecdsaDerSignatureValid(byteSpan(bundle.signature, bundle.signatureLength));
}

void zeroSignature(CapabilityBundle* bundle) {
    std::memset(bundle->signature, 0, sizeof bundle->signature);
    bundle->signatureLength = 0;
}

}  // namespace

CryptoCoreStatus capabilitySigningInput(const CapabilityBundle* bundle, std::uint8_t* out, std::size_t* lengthOut) {
    if (out == nullptr || lengthOut == nullptr) return kCryptoInvalidInput;
    // Clears the full maximum size whatever is used later, so out must always have room for
    // kCapabilitySigningInputMax bytes. This happens before the bundle is looked at, which leaves
    // a zeroed output and a length of 0 on each later failure.
    std::memset(out, 0, kCapabilitySigningInputMax);
    *lengthOut = 0;
    if (bundle == nullptr) return kCryptoInvalidInput;
    const CryptoByteSpan userId = fieldText(bundle->subjectUserId);
    const CryptoByteSpan securityAccountId = fieldText(bundle->subjectSecurityAccountId);
    const CryptoByteSpan scheme = fieldText(bundle->scheme);
    // The scheme is compared over its whole length, so a longer text that merely starts with the
    // expected one is refused. Requiring a generation of at least 1 also means that the cast to an
    // unsigned value below cannot change it.
    if (!accountIdTextValid(userId) || !decimalIdTextValid(securityAccountId) ||
        std::string_view(reinterpret_cast<const char*>(scheme.data), scheme.length) != kAccountScheme ||
        bundle->cryptoVersion != kAccountCryptoVersion || bundle->generation < 1 ||
        bundle->encryptionPublicKey[0] != 0x04 || bundle->signingPublicKey[0] != 0x04) {
        return kCryptoInvalidInput;
    }
    // The order and form of these fields are what the signature covers, so any change here makes
    // signatures made earlier fail. The signature itself is not part of the input. The writer
    // receives only a pointer, so it relies on the checks above to keep the total within the
    // buffer.
    AccountTextWriter w(out);
    w.label(labels::kCapabilityBundle);
    w.u32(static_cast<std::uint32_t>(kAccountCryptoVersion));
    w.field(userId);
    w.field(securityAccountId);
    w.u32(static_cast<std::uint32_t>(bundle->generation));
    w.field(scheme);
    w.bytes(byteSpan(bundle->encryptionPublicKey, kP256PublicKeyLength));
    w.bytes(byteSpan(bundle->signingPublicKey, kP256PublicKeyLength));
    *lengthOut = w.length();
    return kCryptoOk;
}

CryptoCoreStatus capabilityBundleSign(CryptoCoreContext* ctx, CapabilityBundle* bundle,
                                      CryptoByteSpan signingPrivateKey) {
    if (bundle == nullptr) return kCryptoInvalidInput;
    // The old signature goes first, so that any failure below leaves the bundle unsigned instead
    // of carrying a signature made for earlier field values.
    zeroSignature(bundle);
    std::uint8_t input[kCapabilitySigningInputMax];
    std::size_t inputLength = 0;
    if (!accountPrivateKeyShapeValid(signingPrivateKey) ||
        capabilitySigningInput(bundle, input, &inputLength) != kCryptoOk) {
        return kCryptoInvalidInput;
    }
    // Bad input is reported before the provider is looked at, so a caller gets kCryptoInvalidInput
    // for it even when the provider is not ready.
    if (!cryptoProviderReadyFull(ctx)) return kCryptoProviderFailed;
    const CryptoByteSpan encryptionKey = byteSpan(bundle->encryptionPublicKey, kP256PublicKeyLength);
    const CryptoByteSpan signingKey = byteSpan(bundle->signingPublicKey, kP256PublicKeyLength);
    CryptoCoreStatus status = accountPublicKeyOnCurve(ctx, encryptionKey);
    if (status == kCryptoOk) status = accountPublicKeyOnCurve(ctx, signingKey);
    // Without this match the call could succeed and produce a signature that does not verify under
    // the public key in the same bundle.
    if (status == kCryptoOk) status = accountPrivateKeyMatches(ctx, signingPrivateKey, signingKey);
    if (status != kCryptoOk) return status;
    std::uint64_t signatureLength = 0;
    status = accountSign(ctx, signingPrivateKey, byteSpan(input, inputLength), bundle->signature, &signatureLength);
    if (status != kCryptoOk) {
        // The signature is written straight into the bundle, so whatever a failed call left there
        // is cleared again.
        zeroSignature(bundle);
        return status;
    }
    bundle->signatureLength = static_cast<std::size_t>(signatureLength);
    return kCryptoOk;
}

CryptoCoreStatus capabilityBundleVerify(CryptoCoreContext* ctx, const CapabilityBundle* bundle) {
    std::uint8_t input[kCapabilitySigningInputMax];
    std::size_t inputLength = 0;
    // The order matters for a null bundle: capabilitySigningInput refuses it, and the dereference
    // on the right is then never reached.
    if (capabilitySigningInput(bundle, input, &inputLength) != kCryptoOk || !signatureStrict(*bundle)) {
        return kCryptoInvalidInput;
    }
    if (!cryptoProviderReadyFull(ctx)) return kCryptoProviderFailed;
    const CryptoByteSpan signingKey = byteSpan(bundle->signingPublicKey, kP256PublicKeyLength);
    // Only the signing key is used for the verification, but the encryption key is checked too, so
    // success also means that both keys are points on the curve.
    CryptoCoreStatus status = accountPublicKeyOnCurve(ctx, byteSpan(bundle->encryptionPublicKey, kP256PublicKeyLength));
    if (status == kCryptoOk) status = accountPublicKeyOnCurve(ctx, signingKey);
    if (status != kCryptoOk) return status;
    // Starts as invalid, so a provider that reports success without writing an answer leads to a
    // rejection, not an acceptance. A failed call and a signature that does not match are kept
    // apart as two different results.
    int invalid = 1;
    if (ctx->providerOps->ecdsaVerify(ctx->providerState, keySpan(signingKey.data, signingKey.length),
                                      byteSpan(input, inputLength),
                                      keySpan(bundle->signature, bundle->signatureLength), &invalid) != kProviderOk) {
        return kCryptoProviderFailed;
    }
    return invalid == 0 ? kCryptoOk : kCryptoSignatureRejected;
}

CryptoCoreStatus capabilityBundleParse(CryptoByteSpan text, CapabilityBundle* out) {
    if (out == nullptr) return kCryptoInvalidInput;
    // Zeroed before the text is checked, so even a missing or overlong text leaves no old values
    // in the bundle.
    std::memset(out, 0, sizeof *out);
    if (text.data == nullptr || text.length < 1 || text.length > kCapabilityBundleTextMax) return kCryptoInvalidInput;

    std::size_t userIdLength = 0;
    std::size_t securityAccountIdLength = 0;
    std::size_t schemeLength = 0;
    std::uint32_t generation = 0;
    std::uint32_t cryptoVersion = 0;
    char encryptionText[kAccountJsonBase64Max + 1];
    char signingText[kAccountJsonBase64Max + 1];
    char signatureText[kAccountJsonBase64Max + 1];
    std::size_t encryptionTextLength = 0;
    std::size_t signingTextLength = 0;
    std::size_t signatureTextLength = 0;
    using Kind = AccountJsonValueKind;
    // Each string limit is one less than its array, which leaves room for a terminating zero. The
    // ids and the scheme are read straight into the bundle; the numbers and Base64 texts go to
    // locals first because they still have to be converted.
    const AccountJsonMember members[] = {
        {"subjectUserId", Kind::kString, sizeof out->subjectUserId - 1, out->subjectUserId, &userIdLength, nullptr},
        {"subjectSecurityAccountId", Kind::kString, sizeof out->subjectSecurityAccountId - 1,
         out->subjectSecurityAccountId, &securityAccountIdLength, nullptr},
        {"generation", Kind::kNumber, 0, nullptr, nullptr, &generation},
        {"scheme", Kind::kString, sizeof out->scheme - 1, out->scheme, &schemeLength, nullptr},
        {"cryptoVersion", Kind::kNumber, 0, nullptr, nullptr, &cryptoVersion},
        {"encryptionPublicKey", Kind::kString, kAccountJsonBase64Max, encryptionText, &encryptionTextLength, nullptr},
        {"signingPublicKey", Kind::kString, kAccountJsonBase64Max, signingText, &signingTextLength, nullptr},
        {"signature", Kind::kString, kAccountJsonBase64Max, signatureText, &signatureTextLength, nullptr},
    };
    std::size_t encryptionLength = 0;
    std::size_t signingLength = 0;
    std::size_t signatureLength = 0;
    std::uint8_t scratch[kAccountSignatureMax] = {};
    // The chain depends on its order: the reader fills the texts and their lengths, and each key
    // is decoded before its shape is tested. The shape test is needed because
    // base64DecodeCanonical treats the size as an upper limit, so a key that is one byte short
    // would decode without complaint.
    bool ok = accountJsonReadObject(text, members, sizeof members / sizeof members[0]) &&
              base64DecodeCanonical(encryptionText, encryptionTextLength, out->encryptionPublicKey,
                                    sizeof out->encryptionPublicKey, &encryptionLength) &&
              publicKeyShape(out->encryptionPublicKey, encryptionLength) &&
              base64DecodeCanonical(signingText, signingTextLength, out->signingPublicKey,
                                    sizeof out->signingPublicKey, &signingLength) &&
              publicKeyShape(out->signingPublicKey, signingLength) &&
              base64DecodeCanonical(signatureText, signatureTextLength, scratch, sizeof scratch, &signatureLength);
    if (ok) {
        std::memcpy(out->signature, scratch, signatureLength);
        out->signatureLength = signatureLength;
        // Read as int32: a value of 2^31 or more turns negative and fails the rules below.
        out->generation = static_cast<std::int32_t>(generation);
        out->cryptoVersion = static_cast<std::int32_t>(cryptoVersion);
        std::uint8_t input[kCapabilitySigningInputMax];
        std::size_t inputLength = 0;
        // capabilitySigningInput is called for its field checks alone; the bytes it produces are
        // dropped.
        ok = signatureStrict(*out) && capabilitySigningInput(out, input, &inputLength) == kCryptoOk;
    }
    if (!ok) {
        // By now some fields may already be filled in, so the whole bundle is cleared and the
        // caller gets either all of it or nothing.
        std::memset(out, 0, sizeof *out);
        return kCryptoInvalidInput;
    }
    return kCryptoOk;
}

CryptoCoreStatus capabilityBundleWrite(const CapabilityBundle* bundle, char* textOut, std::size_t* lengthOut) {
    if (textOut == nullptr || lengthOut == nullptr) return kCryptoInvalidInput;
    // Like the signing input, this clears a fixed size, so textOut must hold
    // kCapabilityBundleTextCapacity characters however short the text turns out.
    std::memset(textOut, 0, kCapabilityBundleTextCapacity);
    *lengthOut = 0;
    std::uint8_t input[kCapabilitySigningInputMax];
    std::size_t inputLength = 0;
    // The input buffer serves only to run the field checks. The signature must be well formed for
    // the bundle to be written, but it is not verified here.
    if (capabilitySigningInput(bundle, input, &inputLength) != kCryptoOk || !signatureStrict(*bundle)) {
        return kCryptoInvalidInput;
    }
    const CryptoByteSpan userId = fieldText(bundle->subjectUserId);
    const CryptoByteSpan securityAccountId = fieldText(bundle->subjectSecurityAccountId);
    const auto text = [](CryptoByteSpan span) {
        return std::string_view(reinterpret_cast<const char*>(span.data), span.length);
    };
    JsonWriter writer(textOut, kCapabilityBundleTextCapacity);
    writer.begin();
    writer.stringMember("subjectUserId", text(userId));
    writer.stringMember("subjectSecurityAccountId", text(securityAccountId));
    writer.numberMember("generation", static_cast<std::uint32_t>(bundle->generation));
    writer.stringMember("scheme", kAccountScheme);
    writer.numberMember("cryptoVersion", static_cast<std::uint32_t>(bundle->cryptoVersion));
    writer.base64Member("encryptionPublicKey", bundle->encryptionPublicKey, kP256PublicKeyLength);
    writer.base64Member("signingPublicKey", bundle->signingPublicKey, kP256PublicKeyLength);
    writer.base64Member("signature", bundle->signature, bundle->signatureLength);
    // The limit is the same one capabilityBundleParse applies to the text it reads.
    return writer.finish(kCapabilityBundleTextMax, lengthOut) ? kCryptoOk : kCryptoInvalidInput;
}

}  // namespace vesk::crypto
