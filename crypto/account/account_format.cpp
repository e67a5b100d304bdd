/*
 * Accepts account identifiers and signatures only in their single permitted spelling, and turns
 * the provider's P-256 results into core statuses. A signature is walked once, with a running
 * offset passing through both INTEGERs, and each must hold a scalar that p256ScalarInRange
 * accepts. accountSign puts the provider's output through the same DER check, so a signature it
 * returns with kCryptoOk is one that ecdsaDerSignatureValid accepts.
 */
#include "crypto/account/account_format.h"

#include "crypto/account/account_keys.h"

#include <cstring>

namespace vesk::crypto {
namespace {

constexpr std::uint8_t kDerSequence = 0x30;
constexpr std::uint8_t kDerInteger = 0x02;

// Reads one minimal, positive INTEGER at `at` whose value lies in 1..n - 1; advances `at`.
bool readScalarInteger(const std::uint8_t* der, std::size_t end, std::size_t& at) {
    // The subtraction cannot wrap: the caller starts at 2 with at least 8 bytes, and `at` moves
    // past a value only after its length was checked against the rest.
    if (end - at < 2 || der[at] != kDerInteger) return false;
    const std::size_t length = der[at + 1];
    at += 2;
    // Long-form lengths fall out here too, since their first byte is 0x80 or more and the limit is
    // 33.
    if (length < 1 || length > kP256ScalarLength + 1 || length > end - at) return false;
    const std::uint8_t* value = der + at;
    if (value[0] >= 0x80) return false;  // negative
    if (value[0] == 0x00 && (length == 1 || value[1] < 0x80)) return false;  // needless leading zero
    if (length == kP256ScalarLength + 1 && value[0] != 0x00) return false;
    std::uint8_t scalar[kP256ScalarLength] = {};
    // The value is right-aligned in 32 bytes: 00 90 lands in scalar[30..31], while a 33-byte value
    // drops its leading zero and fills the array.
    const std::size_t significant = length == kP256ScalarLength + 1 ? kP256ScalarLength : length;
    std::memcpy(scalar + (kP256ScalarLength - significant), value + (length - significant), significant);
    at += length;
    return p256ScalarInRange(scalar);
}

}  // namespace

bool decimalIdTextValid(CryptoByteSpan text) {
    if (text.data == nullptr || text.length < 1 || text.length > kDecimalIdTextMax) return false;
    if (text.data[0] < '1' || text.data[0] > '9') return false;
    constexpr std::uint64_t kMax = 9223372036854775807ull;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < text.length; ++i) {
        const std::uint8_t c = text.data[i];
        if (c < '0' || c > '9') return false;
        const std::uint64_t digit = c - '0';
        // 19 digits fit in uint64 without wrapping, so comparing afterwards is exact.
        value = value * 10 + digit;
    }
    // Both have 19 digits, but 9223372036854775807 passes and 9223372036854775808 is refused here.
    return value <= kMax;
}

bool ecdsaDerSignatureValid(CryptoByteSpan signature) {
    const std::uint8_t* der = signature.data;
    const std::size_t length = signature.length;
    if (der == nullptr || length < kAccountSignatureMin || length > kAccountSignatureMax) return false;
    // At most 72 bytes in all means a body of at most 70, so its length fits the single short-form
    // byte.
    if (der[0] != kDerSequence || der[1] != length - 2) return false;
    std::size_t at = 2;
    if (!readScalarInteger(der, length, at)) return false;
    if (!readScalarInteger(der, length, at)) return false;
    return at == length;
}

CryptoCoreStatus accountPublicKeyOnCurve(CryptoCoreContext* ctx, CryptoByteSpan publicKey) {
    if (!cryptoProviderReadyFull(ctx)) return kCryptoProviderFailed;
    switch (ctx->providerOps->p256OnCurve(ctx->providerState, keySpan(publicKey.data, publicKey.length))) {
        case kProviderOk:
            return kCryptoOk;
        case kProviderInvalidPoint:
            return kCryptoInvalidInput;
        default:
            return kCryptoProviderFailed;
    }
}

CryptoCoreStatus accountSign(CryptoCoreContext* ctx, CryptoByteSpan privateKey, CryptoByteSpan message,
                             std::uint8_t signatureOut[kAccountSignatureMax], std::uint64_t* signatureLengthOut) {
    if (signatureOut == nullptr || signatureLengthOut == nullptr) return kCryptoProviderFailed;
    std::memset(signatureOut, 0, kAccountSignatureMax);
    *signatureLengthOut = 0;
    if (!cryptoProviderReadyFull(ctx)) return kCryptoProviderFailed;
    CryptoKeyOutSpan out{kKeyEncodingDefault, signatureOut, kAccountSignatureMax};
    if (ctx->providerOps->ecdsaSign(ctx->providerState, keySpan(privateKey.data, privateKey.length), message, &out,
                                    CryptoKeyLifetime::kLongTerm) != kProviderOk ||
        out.length == 0 || out.length > kAccountSignatureMax ||
        !ecdsaDerSignatureValid(byteSpan(signatureOut, out.length))) {
        // Output that fails the DER check is erased as well, and the length is still 0 from above,
        // so a failure leaves no partial signature.
        std::memset(signatureOut, 0, kAccountSignatureMax);
        return kCryptoProviderFailed;
    }
    *signatureLengthOut = out.length;
    return kCryptoOk;
}

}  // namespace vesk::crypto
