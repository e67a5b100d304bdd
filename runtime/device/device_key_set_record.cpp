/*
 * Turns a device key set into one byte record and back, refusing whatever does not fit the layout.
 * Encoding passes the fields through a RecordFieldWriter in a fixed order and gives up once one
 * passes the bound; decoding reads them by position in that same order, so the two functions must
 * change together. Decoding returns a key set only after the record's shape and its key pairs have
 * been checked, the latter with the crypto context.
 */
#include "device/device_key_set_record.h"

#include "crypto/keypair.h"
#include "device/record_fields.h"
#include "ports/device_limits.h"

#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {
namespace {

constexpr std::string_view kMagicWithoutExtra = "VKS1";
constexpr std::string_view kMagicWithExtra = "VKS2";
constexpr std::uint32_t kExtraKeyVersion = 1;
// A first floor only: a VKS1 record whose seven length-prefixed fields are all empty already takes
// 4 + 7 * 4 + 8 = 40 bytes, so the reads in decodeDeviceKeySet do the exact length checks.
constexpr std::size_t kShortestKeySetRecord = 12;
// Room for the closing version word past the fields' bound.
constexpr std::size_t kCapacity = kDeviceKeySetRecordMaxBytes + 4;

bool hasExtraPair(const DeviceKeySet& keySet) {
    return keySet.extraKeyVersion == kExtraKeyVersion && keySet.extraPublicKey.size() == kDevicePublicKeyBytes &&
           !keySet.extraPrivateKey.empty();
}

// The crypto core reads its Base64 texts up to a NUL; a text holding one is not that key.
bool pairMatches(crypto::CryptoCoreContext* context, std::string_view publicKey, std::string_view privateKey,
                 crypto::CryptoKeyLifetime lifetime) {
    if (publicKey.find('\0') != std::string_view::npos || privateKey.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::string publicText(publicKey);
    std::vector<std::uint8_t> privateCopy(privateKey.begin(), privateKey.end());
    // The views point into the record and carry no terminator, while the call takes C strings:
    // c_str() supplies the public text's NUL, this byte the private text's.
    privateCopy.push_back(0);
    const SensitiveBytes privateText(std::move(privateCopy));
    return crypto::keypairMatchesBase64(context, publicText.c_str(), reinterpret_cast<const char*>(privateText.data()),
                                        lifetime);
}

}  // namespace

std::optional<SensitiveBytes> encodeDeviceKeySet(const DeviceKeySet& keySet) {
    constexpr std::size_t kLimit = kDeviceKeySetRecordMaxBytes;
    const bool extra = hasExtraPair(keySet);
    RecordFieldWriter writer(kCapacity);
    writer.magic(extra ? kMagicWithExtra : kMagicWithoutExtra);
    // The chain stops at the first refused field. Its order is the stored layout, and a field
    // moved here alone would make decodeDeviceKeySet read the wrong bytes.
    bool written = writer.field(keySet.identityPublicKey, kLimit) &&
                   writer.field(keySet.identityPrivateKey.view(), kLimit) &&
                   writer.field(keySet.signedPrekeyPublicKey, kLimit) &&
                   writer.field(keySet.signedPrekeyPrivateKey.view(), kLimit) &&
                   writer.field(keySet.signedPrekeySignature, kLimit) && writer.u64(keySet.oneTimePrekeyId, kLimit) &&
                   writer.field(keySet.oneTimePrekeyPublicKey, kLimit) &&
                   writer.field(keySet.oneTimePrekeyPrivateKey.view(), kLimit);
    if (written && extra) {
        written = writer.field(keySet.extraPublicKey, kLimit) && writer.field(keySet.extraPrivateKey.bytes(), kLimit);
        // Accepted fields end at or below kLimit, so these 4 bytes fit in kCapacity. After a
        // refused field the word may still be appended, but the function then returns nothing and
        // the writer is dropped.
        writer.u32(kExtraKeyVersion);
    }
    if (!written) return std::nullopt;
    return writer.take();
}

std::optional<DeviceKeySet> decodeDeviceKeySet(crypto::CryptoCoreContext* context, std::span<const std::uint8_t> record) {
    if (record.size() < kShortestKeySetRecord) return std::nullopt;
    RecordFieldReader reader(record);
    // A failed magic() leaves the reader where it was, so the second try sees the same 4 bytes.
    const bool extra = reader.magic(kMagicWithExtra);
    if (!extra && !reader.magic(kMagicWithoutExtra)) return std::nullopt;

    const auto identityPublic = reader.textField();
    const auto identityPrivate = reader.textField();
    const auto signedPublic = reader.textField();
    const auto signedPrivate = reader.textField();
    const auto signature = reader.textField();
    const auto prekeyId = reader.u64();
    const auto prekeyPublic = reader.textField();
    const auto prekeyPrivate = reader.textField();
    // Reading goes on after a failed field, so later values may come from the wrong place; this
    // joint check must come before any of them is used.
    if (!identityPublic || !identityPrivate || !signedPublic || !signedPrivate || !signature || !prekeyId ||
        !prekeyPublic || !prekeyPrivate) {
        return std::nullopt;
    }

    DeviceKeySet keySet;
    if (extra) {
        const auto extraPublic = reader.field();
        const auto extraPrivate = reader.field();
        // remaining() is tested before u32() moves the reader: exactly 4 bytes must be left, which
        // rules out both a missing version and trailing bytes. The size checks precede the key
        // check, so only well-shaped pairs reach it.
        if (!extraPublic || !extraPrivate || reader.remaining() != 4 || reader.u32() != kExtraKeyVersion ||
            extraPublic->size() != kDevicePublicKeyBytes || extraPrivate->empty() ||
            crypto::keypairMatches(context, crypto::byteSpan(extraPublic->data(), extraPublic->size()),
                                   crypto::byteSpan(extraPrivate->data(), extraPrivate->size()),
                                   crypto::CryptoKeyLifetime::kLongTerm) != crypto::kCryptoOk) {
            return std::nullopt;
        }
        keySet.extraPublicKey.assign(extraPublic->begin(), extraPublic->end());
        keySet.extraPrivateKey = SensitiveBytes(std::vector<std::uint8_t>(extraPrivate->begin(), extraPrivate->end()));
        keySet.extraKeyVersion = kExtraKeyVersion;
    } else if (reader.remaining() != 0) {
        return std::nullopt;
    }
    // Only the identity key is kept for the device's life; the prekeys are replaced and discarded.
    using Lifetime = crypto::CryptoKeyLifetime;
    if (!pairMatches(context, *identityPublic, *identityPrivate, Lifetime::kLongTerm) ||
        !pairMatches(context, *signedPublic, *signedPrivate, Lifetime::kEphemeral) ||
        !pairMatches(context, *prekeyPublic, *prekeyPrivate, Lifetime::kEphemeral)) {
        return std::nullopt;
    }

    keySet.identityPublicKey.assign(*identityPublic);
    keySet.identityPrivateKey = SensitiveText(*identityPrivate);
    keySet.signedPrekeyPublicKey.assign(*signedPublic);
    keySet.signedPrekeyPrivateKey = SensitiveText(*signedPrivate);
    keySet.signedPrekeySignature.assign(*signature);
    keySet.oneTimePrekeyId = *prekeyId;
    keySet.oneTimePrekeyPublicKey.assign(*prekeyPublic);
    keySet.oneTimePrekeyPrivateKey = SensitiveText(*prekeyPrivate);
    return keySet;
}

}  // namespace vesk::runtime
