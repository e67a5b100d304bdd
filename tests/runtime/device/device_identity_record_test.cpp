// The device identity record "VDI1": the golden bytes, round trips and the records that must not
// decode.
#include "device/device_identity_record.h"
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

// These values are the ones written in the golden file, so changing any of them breaks the byte
// comparison in the first test. It is returned by value, so a case can alter its own copy freely.
DeviceIdentity goldenIdentity() {
    return {"1c6a7f5e-2b4d-4c8e-9f10-a2b3c4d5e6f7", ClientKind::kWindows, "b0000000-0000-4000-8000-00000000000b", 3};
}

// Writes a four-byte count, low byte first, then the text with no terminator: "windows" becomes 07
// 00 00 00 followed by seven bytes. Nothing is checked here, so an empty text gives a bare zero
// count, which the refusal cases need.
void appendRecordField(Bytes& record, const std::string& text) {
    for (int i = 0; i < 4; ++i) record.push_back(static_cast<std::uint8_t>(text.size() >> (8 * i)));
    record.insert(record.end(), text.begin(), text.end());
}

// "VDI1", the three texts as length-prefixed fields, then `tail` bytes.
Bytes recordWith(const std::string& deviceId, const std::string& kind, const std::string& userId, std::size_t tail) {
    Bytes record = {'V', 'D', 'I', '1'};
    appendRecordField(record, deviceId);
    appendRecordField(record, kind);
    appendRecordField(record, userId);
    // The zeros fill the place of the eight-byte generation. With a tail of 8 the record decodes;
    // 7 and 9 give the two wrong lengths below.
    record.insert(record.end(), tail, 0);
    return record;
}

TEST(DeviceIdentityRecord, MatchesTheGoldenBytesBothWays) {
    const Bytes golden = hexFixture("device/fixtures/identity_vdi1.hex");
    const auto encoded = encodeDeviceIdentity(goldenIdentity());
    ASSERT_TRUE(encoded);
    EXPECT_EQ(bytesOf(*encoded), golden);

    const auto decoded = decodeDeviceIdentity(golden);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->deviceId, goldenIdentity().deviceId);
    EXPECT_EQ(decoded->kind, ClientKind::kWindows);
    EXPECT_EQ(decoded->userId, goldenIdentity().userId);
    EXPECT_EQ(decoded->generation, 3u);
}

TEST(DeviceIdentityRecord, EveryKnownKindRoundTripsByName) {
    for (const ClientKind kind : {ClientKind::kRuntimeCli, ClientKind::kIos, ClientKind::kAndroid, ClientKind::kDesktop,
                                  ClientKind::kWindows}) {
        DeviceIdentity identity = goldenIdentity();
        identity.kind = kind;
        // The largest value sets all 64 bits, so a generation cut to a narrower type on either
        // side would come back different.
        identity.generation = UINT64_MAX;
        const auto encoded = encodeDeviceIdentity(identity);
        ASSERT_TRUE(encoded);
        const auto decoded = decodeDeviceIdentity(encoded->bytes());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->kind, kind);
        EXPECT_EQ(decoded->generation, UINT64_MAX);
    }
}

// Each built record differs in one respect from the one asserted to decode below, so a refusal can
// be put down to that single change.
TEST(DeviceIdentityRecord, RefusesRecordsOutOfShape) {
    const std::string id = "d", user = "u";
    struct Case {
        const char* name;
        Bytes record;
    };
    Bytes otherMagic = recordWith(id, "windows", user, 8);
    otherMagic[3] = '2';
    Bytes overlong = recordWith(id, "windows", user, 8);
    // Only the low byte of the count changes, from 1 to 255, while the whole record is 4 + 5 + 11
    // + 5 + 8 = 33 bytes.
    overlong[4] = 0xFF;  // the device id's count runs past the end
    const std::vector<Case> cases = {
        {"kind unknown", recordWith(id, "unknown", user, 8)},
        {"kind not a known name", recordWith(id, "Windows", user, 8)},
        {"empty device id", recordWith("", "windows", user, 8)},
        {"empty user id", recordWith(id, "windows", "", 8)},
        {"7 bytes after the third field", recordWith(id, "windows", user, 7)},
        {"9 bytes after the third field", recordWith(id, "windows", user, 9)},
        {"another magic", otherMagic},
        {"a field past the end", overlong},
        {"shorter than 12 bytes", Bytes{'V', 'D', 'I', '1', 0, 0, 0, 0, 0, 0, 0}},
    };
    // The control: without it, a decoder that refused everything would pass the loop below.
    ASSERT_TRUE(decodeDeviceIdentity(recordWith(id, "windows", user, 8)));
    for (const Case& c : cases) {
        EXPECT_FALSE(decodeDeviceIdentity(c.record)) << c.name;
    }
}

// The encoder must turn down identities whose record the decoder would refuse, so that nothing is
// written that cannot be read back.
TEST(DeviceIdentityRecord, EncodesOnlyWhatDecodesWithinTheBound) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each one changes
        // a fresh golden identity, so the cases do not add up.
        void (*change)(DeviceIdentity&);
    };
    const std::vector<Case> cases = {
        {"empty device id", [](DeviceIdentity& i) { i.deviceId.clear(); }},
        {"empty user id", [](DeviceIdentity& i) { i.userId.clear(); }},
        {"kind unknown", [](DeviceIdentity& i) { i.kind = ClientKind::kUnknown; }},
        {"kind above windows", [](DeviceIdentity& i) { i.kind = static_cast<ClientKind>(6); }},
        {"one byte past 4096", [](DeviceIdentity& i) {
             // magic, three counts, "windows", the generation: 31 bytes besides the two ids
             i.userId.assign(kDeviceIdentityRecordMaxBytes - 31 - i.deviceId.size() + 1, 'u');
         }},
    };
    for (const Case& c : cases) {
        DeviceIdentity identity = goldenIdentity();
        c.change(identity);
        EXPECT_FALSE(encodeDeviceIdentity(identity)) << c.name;
    }
    DeviceIdentity atBound = goldenIdentity();
    // The 31 fixed bytes are 4 for the magic, 12 for the counts, 7 for "windows" and 8 for the
    // generation. With a 36-byte device id and a bound of 4096, the user id gets 4029 bytes; the
    // refused case above has 4030.
    atBound.userId.assign(kDeviceIdentityRecordMaxBytes - 31 - atBound.deviceId.size(), 'u');
    const auto encoded = encodeDeviceIdentity(atBound);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->size(), kDeviceIdentityRecordMaxBytes);
    // The bound is inclusive on both sides: a record of exactly the largest size must also decode.
    EXPECT_TRUE(decodeDeviceIdentity(encoded->bytes()));
}

}  // namespace
}  // namespace vesk::runtime::testing
