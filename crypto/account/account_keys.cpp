/*
 * Creates the random account master and derives from it the P-256 encryption and signing pairs, so
 * the same master and labels give the same keys again. Private keys are a fixed prefix followed by
 * a 32-byte scalar, and p256ScalarInRange is the shared gate for scalars, both when deriving and
 * when checking a key's shape. The rest converts a recovery secret to and from grouped Base32 text
 * and derives a media identity key. Failure paths wipe the secret bytes they have produced.
 */
#include "crypto/account/account_keys.h"

#include "crypto/labels.h"
#include "crypto/wipe.h"

#include <cstdlib>
#include <cstring>

namespace vesk::crypto {
namespace {

constexpr std::uint8_t kP256Order[kP256ScalarLength] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

CryptoByteSpan labelSpan(std::string_view label) { return byteSpan(label.data(), label.size()); }

// Inverse of kBase32Alphabet, with lower case folded first: 'a' gives 0, '2' gives 26, '7' gives
// 31. The digits 0, 1, 8 and 9 are not in the alphabet and give -1. The two must change together.
int base32Value(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return -1;
}

}  // namespace

bool p256ScalarInRange(const std::uint8_t scalar[kP256ScalarLength]) {
    // borrow of (v - n) is 1 exactly when v < n; no branch depends on the bytes.
    unsigned borrow = 0;
    unsigned any = 0;
    for (int i = 31; i >= 0; --i) {
        const unsigned difference = unsigned{scalar[i]} - unsigned{kP256Order[i]} - borrow;
        // A negative difference wraps and sets bit 8: 0x00 - 0x51 is 0xFFFFFFAF, so borrow is 1. A
        // non-negative one is at most 255 and leaves the bit clear.
        borrow = (difference >> 8) & 1u;
        any |= scalar[i];
    }
    // `any` is at most 255, so bit 8 can only come from the negation: 1 gives 0xFFFFFFFF, while 0
    // stays 0.
    const unsigned nonZero = (any | (0u - any)) >> 8 & 1u;  // 1 when any byte was set
    return (borrow & nonZero) == 1u;
}

// On success the caller owns a heap buffer of kAccountMasterLength secret bytes; on failure
// `bytes` stays null and `length` 0, and a buffer already allocated is wiped before it is freed.
CryptoBytesResult accountMasterGenerate(CryptoCoreContext* ctx) {
    CryptoBytesResult result{};
    if (!cryptoProviderReady(ctx)) {
        result.status = kCryptoProviderFailed;
        return result;
    }
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(kAccountMasterLength));
    if (bytes == nullptr) {
        result.status = kCryptoOutOfMemory;
        return result;
    }
    if (ctx->providerOps->randomBytes(ctx->providerState, outSpan(bytes, kAccountMasterLength)) != kProviderOk) {
        freeWiped(bytes, kAccountMasterLength, ctx);
        result.status = kCryptoProviderFailed;
        return result;
    }
    result.status = kCryptoOk;
    result.bytes = bytes;
    result.length = kAccountMasterLength;
    return result;
}

// The wipe covers result->length bytes, so the caller must leave that field as it was returned.
// The fields are cleared afterwards so that no pointer to the freed buffer remains.
void escrowV1KeyFree(CryptoBytesResult* result) {
    if (result == nullptr) return;
    freeWiped(result->bytes, result->length);
    result->bytes = nullptr;
    result->length = 0;
    result->status = 0;
}

CryptoCoreStatus accountPublicKeyFromPrivate(CryptoCoreContext* ctx, CryptoByteSpan privateKey,
                                             std::uint8_t publicOut[kP256PublicKeyLength]) {
    if (!cryptoProviderReadyFull(ctx) || publicOut == nullptr) return kCryptoProviderFailed;
    CryptoKeyOutSpan out{kKeyEncodingDefault, publicOut, kP256PublicKeyLength};
    // The provider's word is not enough: the result must have the exact length, start with 0x04
    // for an uncompressed point and lie on the curve. On failure publicOut may still hold bytes,
    // which both callers in this file wipe.
    if (ctx->providerOps->p256PublicFromPrivate(ctx->providerState, keySpan(privateKey.data, privateKey.length),
                                                &out, CryptoKeyLifetime::kLongTerm) != kProviderOk ||
        out.length != kP256PublicKeyLength || publicOut[0] != 0x04 ||
        ctx->providerOps->p256OnCurve(ctx->providerState, keySpan(publicOut, kP256PublicKeyLength)) != kProviderOk) {
        return kCryptoProviderFailed;
    }
    return kCryptoOk;
}

// Tries HKDF outputs in counter order until one lies in 1..n - 1, instead of reducing modulo n,
// which would bias the key. The first candidate is refused with a chance of about 1 in 2^32. If
// each counter is used up without a hit, status keeps its starting value kCryptoInternalLimit.
CryptoCoreStatus accountKeyPairDerive(CryptoCoreContext* ctx, CryptoByteSpan master, CryptoByteSpan saltLabel,
                                      CryptoByteSpan infoLabel, AccountKeyPair* out) {
    if (out == nullptr || !cryptoProviderReadyFull(ctx)) return kCryptoProviderFailed;
    std::memset(out, 0, sizeof *out);
    constexpr std::size_t kInfoMax = 64;
    // Four bytes of the buffer are kept for the counter, so a label may have at most 60.
    if (infoLabel.length > kInfoMax - 4 || (infoLabel.data == nullptr && infoLabel.length != 0)) {
        return kCryptoProviderFailed;
    }
    std::uint8_t info[kInfoMax];
    std::uint8_t candidate[kP256ScalarLength];
    const WipeGuard wipeInfo(ctx, info);
    const WipeGuard wipeCandidate(ctx, candidate);
    CryptoCoreStatus status = kCryptoInternalLimit;
    if (infoLabel.length > 0) std::memcpy(info, infoLabel.data, infoLabel.length);
    for (std::size_t i = 0; i < kAccountDerivationCounters; ++i) {
        // The counter follows the label as a big-endian uint32, so the second try ends in 00 00 00
        // 01. Changing its width or order would derive other keys from the same master.
        info[infoLabel.length + 0] = static_cast<std::uint8_t>(i >> 24);
        info[infoLabel.length + 1] = static_cast<std::uint8_t>(i >> 16);
        info[infoLabel.length + 2] = static_cast<std::uint8_t>(i >> 8);
        info[infoLabel.length + 3] = static_cast<std::uint8_t>(i);
        if (ctx->providerOps->hkdfSha256(ctx->providerState, master, saltLabel, byteSpan(info, infoLabel.length + 4),
                                         outSpan(candidate, sizeof candidate)) != kProviderOk) {
            status = kCryptoProviderFailed;
            break;
        }
        if (p256ScalarInRange(candidate)) {
            std::memcpy(out->privateKey, kAccountPrivateKeyPrefix, kAccountPrivateKeyPrefixLength);
            std::memcpy(out->privateKey + kAccountPrivateKeyPrefixLength, candidate, sizeof candidate);
            status = accountPublicKeyFromPrivate(ctx, byteSpan(out->privateKey, kAccountPrivateKeyLength),
                                                 out->publicKey);
            // The loop ends even if the public key failed; going on to the next counter would
            // yield a different key pair after a passing provider error.
            break;
        }
    }
    if (status != kCryptoOk) cryptoWipe(ctx, out, sizeof *out);
    return status;
}

// Returns both pairs or neither. The separate salt and info labels keep the encryption key and the
// signing key independent although they share one master.
AccountKeyPairs accountKeysDerive(CryptoCoreContext* ctx, CryptoByteSpan master) {
    AccountKeyPairs keys{};
    if (master.data == nullptr || master.length != kAccountMasterLength) {
        keys.status = kCryptoInvalidInput;
        return keys;
    }
    if (!cryptoProviderReadyFull(ctx)) {
        keys.status = kCryptoProviderFailed;
        return keys;
    }
    CryptoCoreStatus status = accountKeyPairDerive(ctx, master, labelSpan(labels::kAccountEncryptionSalt),
                                                   labelSpan(labels::kAccountEncryptionInfo), &keys.encryption);
    if (status == kCryptoOk) {
        status = accountKeyPairDerive(ctx, master, labelSpan(labels::kAccountSigningSalt),
                                      labelSpan(labels::kAccountSigningInfo), &keys.signing);
    }
    // The wipe covers the whole struct, status included, so the status must be stored after it.
    if (status != kCryptoOk) accountKeysWipe(&keys);
    keys.status = status;
    return keys;
}

void accountKeysWipe(AccountKeyPairs* keys) {
    if (keys == nullptr) return;
    secureWipe(keys, sizeof *keys);
}

// Needs no provider. The length test has to come first, because the prefix and scalar are then
// read at fixed offsets.
bool accountPrivateKeyShapeValid(CryptoByteSpan privateKey) {
    return privateKey.data != nullptr && privateKey.length == kAccountPrivateKeyLength &&
           std::memcmp(privateKey.data, kAccountPrivateKeyPrefix, kAccountPrivateKeyPrefixLength) == 0 &&
           p256ScalarInRange(privateKey.data + kAccountPrivateKeyPrefixLength);
}

// Derives the public key anew and compares it in constant time. A malformed private key gives
// kCryptoInvalidInput, a well-formed one belonging to another public key gives kCryptoMismatch,
// and a provider error stays distinct from both.
CryptoCoreStatus accountPrivateKeyMatches(CryptoCoreContext* ctx, CryptoByteSpan privateKey, CryptoByteSpan publicKey) {
    if (!accountPrivateKeyShapeValid(privateKey)) return kCryptoInvalidInput;
    std::uint8_t derived[kP256PublicKeyLength];
    const WipeGuard wipeDerived(ctx, derived);
    CryptoCoreStatus status = accountPublicKeyFromPrivate(ctx, privateKey, derived);
    if (status == kCryptoOk) {
        int equal = 0;
        if (ctx->providerOps->constantTimeEquals(ctx->providerState, byteSpan(derived, sizeof derived), publicKey,
                                                 &equal) != kProviderOk) {
            status = kCryptoProviderFailed;
        } else {
            status = equal == 1 ? kCryptoOk : kCryptoMismatch;
        }
    }
    return status;
}

// secretOut must have room for kRecoverySecretLength bytes; it is zeroed first and wiped again if
// no random bytes could be had.
CryptoCoreStatus recoverySecretGenerate(CryptoCoreContext* ctx, std::uint8_t* secretOut) {
    if (secretOut == nullptr) return kCryptoInvalidInput;
    std::memset(secretOut, 0, kRecoverySecretLength);
    if (!cryptoProviderReady(ctx) ||
        ctx->providerOps->randomBytes(ctx->providerState, outSpan(secretOut, kRecoverySecretLength)) != kProviderOk) {
        secureWipe(secretOut, kRecoverySecretLength);
        return kCryptoProviderFailed;
    }
    return kCryptoOk;
}

CryptoCoreStatus recoveryKeyFormat(CryptoByteSpan secret, char* textOut) {
    if (textOut == nullptr || secret.data == nullptr || secret.length != kRecoverySecretLength) {
        return kCryptoInvalidInput;
    }
    std::memset(textOut, 0, kRecoveryKeyTextLength + 1);
    std::uint8_t symbols[kRecoverySymbols];
    const WipeGuard wipeSymbols(symbols);
    std::size_t count = 0;
    std::uint32_t buffer = 0;
    unsigned bits = 0;
    for (std::size_t i = 0; i < secret.length; ++i) {
        buffer = (buffer << 8) | secret.data[i];
        bits += 8;
        // At most 4 bits are carried over, so `bits` never exceeds 12 and older bits shifted off
        // the top do not matter. FF 00 gives the symbols 31, 28 and 0, written "74A", with one bit
        // left for the next byte.
        while (bits >= 5 && count < kRecoverySymbols) {
            bits -= 5;
            symbols[count++] = static_cast<std::uint8_t>((buffer >> bits) & 31u);
        }
    }
    CryptoCoreStatus status = kCryptoOk;
    // Holds only if the secret's bits divide exactly into kRecoverySymbols groups of five;
    // otherwise no text is written and textOut stays zeroed.
    if (count != kRecoverySymbols || bits != 0) {
        status = kCryptoInternalLimit;
    } else {
        std::size_t o = 0;
        for (std::size_t i = 0; i < kRecoverySymbols; ++i) {
            if (i > 0 && i % 4 == 0) textOut[o++] = '-';
            textOut[o++] = kBase32Alphabet[symbols[i]];
        }
        textOut[o] = '\0';
    }
    buffer = 0;
    return status;
}

CryptoCoreStatus recoveryKeyParse(CryptoByteSpan text, std::uint8_t* secretOut) {
    if (secretOut == nullptr) return kCryptoInvalidInput;
    // Each return before release() wipes the output, so a key refused halfway leaves none of its
    // decoded bytes behind.
    WipeGuard wipeSecretOnFailure(nullptr, secretOut, kRecoverySecretLength);
    if (text.data == nullptr || text.length > kRecoveryKeyTextMaxInput) return kCryptoInvalidInput;
    std::uint32_t buffer = 0;
    unsigned bits = 0;
    std::size_t symbols = 0;
    std::size_t written = 0;
    bool ok = true;
    for (std::size_t i = 0; i < text.length && ok; ++i) {
        const char c = static_cast<char>(text.data[i]);
        // Separators are skipped wherever they stand, so the grouping need not match what
        // recoveryKeyFormat writes.
        if (c == ' ' || c == '-') continue;
        const int value = base32Value(c);
        // Refusing a surplus symbol before it is decoded also bounds the writes to secretOut.
        if (value < 0 || symbols == kRecoverySymbols) {
            ok = false;
            break;
        }
        ++symbols;
        buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
        bits += 5;
        // A byte is ready once 8 bits have gathered: "74" is 31 then 28, ten bits, which give FF
        // and leave two.
        if (bits >= 8) {
            bits -= 8;
            secretOut[written++] = static_cast<std::uint8_t>((buffer >> bits) & 0xFFu);
        }
    }
    buffer = 0;
    if (!ok || symbols != kRecoverySymbols || written != kRecoverySecretLength || bits != 0) {
        return kCryptoInvalidInput;
    }
    wipeSecretOnFailure.release();
    return kCryptoOk;
}

MediaIdentityKeyResult accountMediaIdentityKey(CryptoCoreContext* ctx, const MediaIdentityKeyRequest* request) {
    MediaIdentityKeyResult result{};
    result.status = kCryptoInvalidInput;
    if (ctx == nullptr || request == nullptr || request->key.data == nullptr || request->key.length != 32 ||
        request->salt.data == nullptr || request->salt.length != 32) {
        return result;
    }
    if (!cryptoProviderReady(ctx) ||
        ctx->providerOps->hkdfSha256(ctx->providerState, request->key, request->salt,
                                     labelSpan(labels::kAccountMediaIdentityInfo),
                                     outSpan(result.key, sizeof result.key)) != kProviderOk) {
        // A provider that is not ready and a failed HKDF both come back as kCryptoMismatch, with
        // the key wiped; kCryptoInvalidInput is kept for null arguments and for a key or salt that
        // is not 32 bytes.
        secureWipe(result.key, sizeof result.key);
        result.status = kCryptoMismatch;
        return result;
    }
    result.status = kCryptoOk;
    return result;
}

}  // namespace vesk::crypto
