// The device key set records "VKS1" and "VKS2": golden bytes written from the layout by an
// independent encoder (real P-256 keys), the form chosen on encoding, damaged records and key
// pairs that do not belong together.
#include "crypto/base64.h"
#include "crypto_engine/crypto_core_handle.h"
#include "device/device_key_set_record.h"
#include "ports/device_limits.h"
#include "runtime/support/hex_fixture.h"
#include "runtime/support/sensitive_bytes_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Decoding takes a crypto context and encoding does not, so the fixture keeps one handle for its
// helpers. GoogleTest builds a new fixture object for each test, so no context is shared between
// tests.
class DeviceKeySetRecordTest : public ::testing::Test {
protected:
    std::optional<DeviceKeySet> decode(const Bytes& record) { return decodeDeviceKeySet(crypto_.context(), record); }
    // A function that returns a value cannot use ASSERT_TRUE, so a fixture that fails to decode is
    // recorded as a failure and an empty key set is returned instead of reading an empty optional.
    DeviceKeySet golden(const char* name) {
        const auto keySet = decode(hexFixture(std::string("device/fixtures/") + name));
        EXPECT_TRUE(keySet) << name;
        return keySet.value_or(DeviceKeySet{});
    }
    // `keySet` encoded, then decoded again.
    std::optional<DeviceKeySet> roundTrip(const DeviceKeySet& keySet) {
        // An empty result means that either the encoder or the decoder refused; callers that
        // expect a refusal do not learn which of the two it was.
        const auto encoded = encodeDeviceKeySet(keySet);
        if (!encoded) return std::nullopt;
        return decode(bytesOf(*encoded));
    }

    CryptoCoreHandle crypto_;
};

TEST_F(DeviceKeySetRecordTest, GoldenRecordsDecodeAndEncodeToTheSameBytes) {
    for (const char* name : {"key_set_vks1.hex", "key_set_vks2.hex"}) {
        SCOPED_TRACE(name);
        const Bytes record = hexFixture(std::string("device/fixtures/") + name);
        const auto keySet = decode(record);
        ASSERT_TRUE(keySet);
        EXPECT_EQ(keySet->oneTimePrekeyId, 7u);
        const auto encoded = encodeDeviceKeySet(*keySet);
        ASSERT_TRUE(encoded);
        // Comparing with the file's own bytes, not just the decoded fields, catches a layout
        // change made the same way in both encoder and decoder, which a round trip would miss.
        EXPECT_EQ(bytesOf(*encoded), record);
    }
    const DeviceKeySet withoutExtra = golden("key_set_vks1.hex");
    EXPECT_EQ(withoutExtra.extraKeyVersion, 0u);
    EXPECT_TRUE(withoutExtra.extraPublicKey.empty());
    EXPECT_TRUE(withoutExtra.extraPrivateKey.empty());
    const DeviceKeySet withExtra = golden("key_set_vks2.hex");
    EXPECT_EQ(withExtra.extraKeyVersion, 1u);
    EXPECT_EQ(withExtra.extraPublicKey.size(), kDevicePublicKeyBytes);
    EXPECT_FALSE(withExtra.extraPrivateKey.empty());
    EXPECT_EQ(withExtra.identityPublicKey, withoutExtra.identityPublicKey);
}

TEST_F(DeviceKeySetRecordTest, RefusesDamagedRecords) {
    const Bytes vks1 = hexFixture("device/fixtures/key_set_vks1.hex");
    const Bytes vks2 = hexFixture("device/fixtures/key_set_vks2.hex");
    struct Case {
        const char* name;
        Bytes record;
    };
    // Several entries start as whole golden records and are damaged by index below the table.
    // Adding, removing or moving an entry means correcting those indexes too.
    std::vector<Case> cases = {
        {"VKS1 followed by one byte", vks1},
        {"VKS2 whose last four bytes hold 2", vks2},
        {"VKS2 followed by one byte", vks2},
        {"VKS2 one byte short", Bytes(vks2.begin(), vks2.end() - 1)},
        {"VKS1 one byte short", Bytes(vks1.begin(), vks1.end() - 1)},
        {"VKS1 bytes under the VKS2 magic", vks1},
        {"VKS2 bytes under the VKS1 magic", vks2},
        {"another magic", vks1},
        {"shorter than 12 bytes", Bytes{'V', 'K', 'S', '1', 0, 0, 0, 0}},
    };
    cases[0].record.push_back(0);
    // This is the lowest of the last four bytes in little-endian order; the record keeps its
    // length, so only the value held there is at fault.
    cases[1].record[cases[1].record.size() - 4] = 2;
    cases[2].record.push_back(0);
    // Only the last magic byte changes, so the body is intact but belongs to the other form. The
    // magic alone must not be enough for a record to be accepted.
    cases[5].record[3] = '2';
    cases[6].record[3] = '1';
    cases[7].record[0] = 'W';
    for (const Case& c : cases) {
        EXPECT_FALSE(decode(c.record)) << c.name;
    }
}

TEST_F(DeviceKeySetRecordTest, RefusesKeyPairsThatDoNotBelongTogether) {
    const DeviceKeySet good = golden("key_set_vks2.hex");
    // The unchanged set must pass first, so that each refusal below comes from the one key that
    // was swapped.
    ASSERT_TRUE(roundTrip(good));
    Bytes otherDer;
    // The one-time prekey's private key is held as base64 text, while the extra private key is
    // held as raw bytes. Decoding the first gives a well-formed key for the extra slot that
    // belongs to another pair.
    ASSERT_TRUE(crypto::base64DecodeToBytes(good.oneTimePrekeyPrivateKey.view(), otherDer));
    struct Case {
        const char* name;
        void (*change)(DeviceKeySet&, const Bytes&);
    };
    // The swapped keys are valid in themselves, so checking each key alone would not find them;
    // the two halves have to be matched. In the last case a reader that stops at the NUL would see
    // the correct public key.
    const std::vector<Case> cases = {
        {"identity private key of another pair",
         [](DeviceKeySet& s, const Bytes&) { s.identityPrivateKey = s.signedPrekeyPrivateKey; }},
        {"signed-prekey private key of another pair",
         [](DeviceKeySet& s, const Bytes&) { s.signedPrekeyPrivateKey = s.identityPrivateKey; }},
        {"one-time prekey public key of another pair",
         [](DeviceKeySet& s, const Bytes&) { s.oneTimePrekeyPublicKey = s.identityPublicKey; }},
        {"extra private key of another pair",
         [](DeviceKeySet& s, const Bytes& der) { s.extraPrivateKey = SensitiveBytes(Bytes(der)); }},
        {"public key text with a NUL after it",
         [](DeviceKeySet& s, const Bytes&) { s.identityPublicKey.push_back('\0'); }},
    };
    for (const Case& c : cases) {
        DeviceKeySet changed = good;
        c.change(changed, otherDer);
        EXPECT_FALSE(roundTrip(changed)) << c.name;
    }
}

// An incomplete extra pair is not an encoding error: the record falls back to VKS1 and the extra
// part is left out. A caller that needs the extra key has to look at the form, not just at
// success.
TEST_F(DeviceKeySetRecordTest, WritesVks2OnlyForACompleteExtraPair) {
    const DeviceKeySet withExtra = golden("key_set_vks2.hex");
    struct Case {
        const char* name;
        void (*change)(DeviceKeySet&);
        char magic;
    };
    const std::vector<Case> cases = {
        {"complete pair", [](DeviceKeySet&) {}, '2'},
        {"a 64-byte extra public key", [](DeviceKeySet& s) { s.extraPublicKey.pop_back(); }, '1'},
        {"no extra private key", [](DeviceKeySet& s) { s.extraPrivateKey = SensitiveBytes(); }, '1'},
        {"extra key version 0", [](DeviceKeySet& s) { s.extraKeyVersion = 0; }, '1'},
        {"extra key version 2", [](DeviceKeySet& s) { s.extraKeyVersion = 2; }, '1'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceKeySet keySet = withExtra;
        c.change(keySet);
        const auto encoded = encodeDeviceKeySet(keySet);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(encoded->data()[3], c.magic);
        const auto decoded = decode(bytesOf(*encoded));
        ASSERT_TRUE(decoded);
        // After the fallback the version reads 0 whatever the set held before: the case with
        // version 2 also comes back as 0, with an empty extra public key.
        EXPECT_EQ(decoded->extraKeyVersion, c.magic == '2' ? 1u : 0u);
        EXPECT_EQ(decoded->extraPublicKey.empty(), c.magic == '1');
    }
}

TEST_F(DeviceKeySetRecordTest, RefusesToEncodePastTheBound) {
    DeviceKeySet keySet = golden("key_set_vks1.hex");
    const std::size_t size = encodeDeviceKeySet(keySet)->size();
    // Each added character makes the record one byte longer, so filling up the difference lands
    // exactly on the bound. The padded signature is only encoded here, never decoded, so it need
    // not be a real one.
    keySet.signedPrekeySignature.append(kDeviceKeySetRecordMaxBytes - size, 'A');
    const auto atBound = encodeDeviceKeySet(keySet);
    ASSERT_TRUE(atBound);
    EXPECT_EQ(atBound->size(), kDeviceKeySetRecordMaxBytes);
    // One more character is the smallest step past the bound, which shows that the limit itself is
    // still allowed.
    keySet.signedPrekeySignature.push_back('A');
    EXPECT_FALSE(encodeDeviceKeySet(keySet));
}

}  // namespace
}  // namespace vesk::runtime::testing
