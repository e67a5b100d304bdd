// The account master-key record "VAM2": the golden bytes, and headers that must not match.
#include "account/account_master_record.h"
#include "runtime/support/hex_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The key is 32 bytes, 0x20 up to 0x3f, and no two are alike, so a shifted or reordered byte shows
// up in the comparison.
Bytes goldenKey() {
    Bytes key;
    for (std::uint8_t b = 0x20; b < 0x40; ++b) key.push_back(b);
    return key;
}

TEST(AccountMasterRecord, MatchesTheGoldenBytesBothWays) {
    const Bytes golden = hexFixture("account/fixtures/account_master_vam2.hex");
    const auto header = accountMasterRecordHeader(2, "profile-a");
    ASSERT_TRUE(header);
    const auto encoded = encodeAccountMasterRecord(*header, goldenKey());
    ASSERT_TRUE(encoded);
    EXPECT_EQ(Bytes(encoded->bytes().begin(), encoded->bytes().end()), golden);
    // Decoding starts from the fixture and not from the bytes just encoded, so an error mirrored
    // in encoder and decoder cannot cancel out.
    const auto key = decodeAccountMasterRecord(golden, *header);
    ASSERT_TRUE(key);
    EXPECT_EQ(Bytes(key->bytes().begin(), key->bytes().end()), goldenKey());
}

TEST(AccountMasterRecord, ARecordOfAnotherHeaderOrLengthDoesNotDecode) {
    const Bytes golden = hexFixture("account/fixtures/account_master_vam2.hex");
    struct Case {
        const char* name;
        std::int32_t generation;
        const char* scope;
        Bytes record;
    };
    Bytes longer = golden;
    longer.push_back(0);
    Bytes otherMagic = golden;
    // Index 3 is the last character of the magic, so "VAM2" becomes "VAM1" while the length and
    // the rest stay equal.
    otherMagic[3] = '1';
    const std::vector<Case> cases = {
        {"another generation", 3, "profile-a", golden},
        {"another scope", 2, "profile-b", golden},
        {"a scope that extends this one", 2, "profile-ab", golden},
        {"one byte more", 2, "profile-a", longer},
        {"one byte less", 2, "profile-a", Bytes(golden.begin(), golden.end() - 1)},
        {"another magic", 2, "profile-a", otherMagic},
    };
    for (const Case& c : cases) {
        const auto header = accountMasterRecordHeader(c.generation, c.scope);
        // The header itself must be valid, so that a refusal below comes from the record failing
        // to match it.
        ASSERT_TRUE(header) << c.name;
        EXPECT_FALSE(decodeAccountMasterRecord(c.record, *header)) << c.name;
    }
}

TEST(AccountMasterRecord, BuildsNoHeaderForAnInvalidGenerationOrScope) {
    EXPECT_FALSE(accountMasterRecordHeader(0, "p"));
    EXPECT_FALSE(accountMasterRecordHeader(-1, "p"));
    EXPECT_FALSE(accountMasterRecordHeader(1, ""));
    // The explicit length 3 keeps the embedded NUL. Without it the string would end at "p", which
    // is a valid scope.
    EXPECT_FALSE(accountMasterRecordHeader(1, std::string("p\0q", 3)));
    EXPECT_FALSE(accountMasterRecordHeader(1, std::string(1025, 'p')));
    // Both upper limits together: the largest signed 32-bit generation and a scope of 1024 bytes,
    // one below the refused 1025.
    EXPECT_TRUE(accountMasterRecordHeader(2147483647, std::string(1024, 'p')));
    // This header is valid, so the refusal comes from the key, one byte short of 32.
    EXPECT_FALSE(encodeAccountMasterRecord(*accountMasterRecordHeader(1, "p"), Bytes(31)));
}

}  // namespace
}  // namespace vesk::runtime::testing
