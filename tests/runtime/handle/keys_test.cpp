// Device key sets and one-time prekeys made through the real crypto core.
#include "crypto/keypair.h"
#include "crypto_engine/crypto_core_handle.h"
#include "device/device_key_set_record.h"
#include "handle/keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vesk::runtime::testing {
namespace {

// The private key is copied into a std::string first because the check wants a terminated C
// string, and a view does not promise a terminator.
bool pairMatches(crypto::CryptoCoreContext* context, const std::string& publicKey, const SensitiveText& privateKey) {
    const std::string privateText(privateKey.view());
    return crypto::keypairMatchesBase64(context, publicKey.c_str(), privateText.c_str(),
                                        crypto::CryptoKeyLifetime::kEphemeral);
}

TEST(Keys, AFreshSetHasPrekeyOneAndTheExtraPairAndIsVks2) {
    CryptoCoreHandle crypto;
    Keys keys(crypto.context());
    const DeviceKeySetGeneration generation = keys.generateDeviceKeySet();
    ASSERT_EQ(generation.status, DeviceKeySetGenerationStatus::kGenerated);
    ASSERT_TRUE(generation.keySet);
    const DeviceKeySet& set = *generation.keySet;
    EXPECT_EQ(set.oneTimePrekeyId, 1u);
    EXPECT_EQ(set.extraKeyVersion, 1u);
    EXPECT_EQ(set.extraPublicKey.size(), 65u);
    EXPECT_FALSE(set.signedPrekeySignature.empty());

    const auto record = encodeDeviceKeySet(set);
    ASSERT_TRUE(record);
    // The first four bytes name the record format. The explicit length matters because the record
    // is binary data, not a terminated string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->data()), 4), "VKS2");
    EXPECT_TRUE(decodeDeviceKeySet(crypto.context(), record->bytes())) << "every pair belongs together";

    // A second set from the same Keys object must carry new key material, which rules out a cached
    // or fixed pair.
    const DeviceKeySet other = *keys.generateDeviceKeySet().keySet;
    EXPECT_NE(other.identityPublicKey, set.identityPublicKey);
    EXPECT_NE(other.extraPublicKey, set.extraPublicKey);
}

TEST(Keys, OneTimePrekeysCarryOnlyIdsInUse) {
    CryptoCoreHandle crypto;
    Keys keys(crypto.context());
    struct Case {
        std::uint64_t id;
        bool made;
    };
    // Ids run from 1 to 4294967295, the largest unsigned 32-bit value; both ends are made and
    // their outer neighbours refused. The field is 64 bits wide so that 4294967296 arrives as
    // itself instead of wrapping to 0.
    for (const Case c : {Case{0, false}, Case{1, true}, Case{4294967295u, true}, Case{4294967296u, false}}) {
        const auto prekey = keys.generateOneTimePrekey(c.id);
        ASSERT_EQ(prekey.has_value(), c.made) << c.id;
        // A refused id has no prekey to look at, so the remaining checks apply only to ids that
        // were made.
        if (!prekey) continue;
        EXPECT_EQ(prekey->id, c.id);
        EXPECT_TRUE(pairMatches(crypto.context(), prekey->publicKey, prekey->privateKey)) << c.id;
    }
    // A random id cannot be compared with a fixed value, so repeated draws check the range and
    // that the two keys belong together.
    for (int i = 0; i < 32; ++i) {
        const auto prekey = keys.generateOneTimePrekeyWithRandomId();
        ASSERT_TRUE(prekey);
        EXPECT_GE(prekey->id, 1u);
        EXPECT_LE(prekey->id, 4294967295u);
        EXPECT_TRUE(pairMatches(crypto.context(), prekey->publicKey, prekey->privateKey));
    }
}

TEST(Keys, WithoutAContextNothingIsMade) {
    // Without a crypto context the generators report failure through their return values: a status
    // with an empty key set, or an empty optional.
    Keys keys(nullptr);
    const DeviceKeySetGeneration generation = keys.generateDeviceKeySet();
    EXPECT_EQ(generation.status, DeviceKeySetGenerationStatus::kBundleFailed);
    EXPECT_FALSE(generation.keySet);
    EXPECT_FALSE(keys.generateOneTimePrekey(1));
    EXPECT_FALSE(keys.generateOneTimePrekeyWithRandomId());
}

}  // namespace
}  // namespace vesk::runtime::testing
