// The trust entries' conversions: the command a request names, and the snapshot written into the
// fixed result only when it fits whole.
#include "handle/account_trust_entries.h"
#include "runtime/handle/account_structs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vesk::runtime {
namespace {

// Checks the trust conversions both ways: trustCommandOf and trustSubjectOf read a request, and
// writeTrustResult copies a snapshot into a result of fixed size. The snapshot helpers derive
// every key byte from the key's generation, so a key in the wrong slot or a swapped key pair can
// be seen from its bytes. A snapshot either fits in every part or is refused whole.
constexpr char kTrustUserId[] = "a1100000-0000-4000-8000-00000000000a";

AccountSecurityKey securityKeyOf(std::int32_t generation, AccountKeyState state = AccountKeyState::accepted) {
    AccountSecurityKey key;
    key.generation = generation;
    key.state = state;
    // Both keys are 65 bytes, filled from the generation: generation 64 gives 0x40 for encryption
    // and 0xC0 for signing. The high bit keeps the two apart for any generation below 128, which
    // covers the 1 to 65 used here.
    key.encryptionKey = SensitiveBytes(std::vector<std::uint8_t>(65, static_cast<std::uint8_t>(generation)));
    key.signingKey = SensitiveBytes(std::vector<std::uint8_t>(65, static_cast<std::uint8_t>(0x80 | generation)));
    return key;
}

AccountSecurityResult snapshotAnswer(std::size_t keys, bool pending) {
    AccountSecurityResult answer;
    answer.status = AccountSecurityStatus::ok;
    AccountTrustSnapshot& snapshot = answer.trust.emplace();
    snapshot.userId = kTrustUserId;
    // 19 digits, the longest security id used that fits; a later row shows 20 digits being
    // refused.
    snapshot.securityId = "9223372036854775807";
    snapshot.revision = 7;
    snapshot.highWater = static_cast<std::uint32_t>(keys);
    snapshot.revoked = true;
    snapshot.notice = 3;
    snapshot.dismissed = 2;
    // Generations run from 1, so the key at index i has generation i + 1. The pending key takes
    // the next number after the last one.
    for (std::size_t i = 1; i <= keys; ++i) snapshot.keys.push_back(securityKeyOf(static_cast<std::int32_t>(i)));
    if (pending) snapshot.pendingKey = securityKeyOf(static_cast<std::int32_t>(keys + 1));
    return answer;
}

// The result is over 9 KB, as the offsets read below show, so it is kept on the heap; make_unique
// also zeroes it.
std::unique_ptr<VeskRuntimeAccountTrustResultV2> emptyResult() {
    return std::make_unique<VeskRuntimeAccountTrustResultV2>();
}

TEST(AccountTrustEntries, SixtyFourKeysAndAPendingOneFillTheResult) {
    auto result = emptyResult();
    // The 64 slots and the pending key are both full. The pending key has its own field and does
    // not count towards the 64.
    ASSERT_EQ(writeTrustResult(snapshotAnswer(64, true), *result), AccountWork::written);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(result.get());
    std::uint32_t word = 0;
    // Fixed offsets pin the layout that C callers rely on. The words at 9216 and 9220 lie far into
    // the struct, so a change in size of much of what comes before them would move them.
    std::memcpy(&word, bytes + 44, 4);
    EXPECT_EQ(word, 1u) << "revoked at 44";
    std::memcpy(&word, bytes + 9216, 4);
    EXPECT_EQ(word, 3u) << "notice at 9216";
    std::memcpy(&word, bytes + 9220, 4);
    EXPECT_EQ(word, 2u) << "dismissed at 9220";
    EXPECT_EQ(result->status, VESK_RUNTIME_ACCOUNT_OK);
    EXPECT_EQ(result->hasSnapshot, 1u);
    EXPECT_EQ(result->revision, 7u);
    EXPECT_EQ(result->keyCount, 64u);
    EXPECT_EQ(result->hasPendingKey, 1u);
    EXPECT_STREQ(result->userId, kTrustUserId);
    EXPECT_STREQ(result->securityAccountId, "9223372036854775807");
    EXPECT_EQ(result->keys[63].generation, 64u);
    EXPECT_EQ(result->keys[63].state, 1u);
    // The encryption key is checked at its last byte and the signing key at its first, with 0x80 |
    // 64 being 192. A key cut short or taken from the other field would fail.
    EXPECT_EQ(result->keys[63].encryptionKey[64], 64u);
    EXPECT_EQ(result->keys[63].signingKey[0], 0x80u | 64u);
    EXPECT_EQ(result->pendingKey.generation, 65u) << "the pending key is only in pendingKey";
}

TEST(AccountTrustEntries, ASnapshotThatDoesNotFitIsRefusedWhole) {
    struct Case {
        const char* name;
        void (*spoil)(AccountTrustSnapshot&);
    };
    const Case cases[] = {
        {"65 keys", [](AccountTrustSnapshot& s) { s.keys.push_back(securityKeyOf(65)); }},
        {"user id of 37", [](AccountTrustSnapshot& s) { s.userId += "0"; }},
        {"security id of 20", [](AccountTrustSnapshot& s) { s.securityId = "12345678901234567890"; }},
        {"a short key", [](AccountTrustSnapshot& s) { s.keys[0].signingKey = SensitiveBytes({1, 2, 3}); }},
    };
    for (const Case& c : cases) {
        // Starts with all 64 slots full and no pending key, so a single push makes 65 and
        // overflows the array.
        AccountSecurityResult answer = snapshotAnswer(64, false);
        c.spoil(*answer.trust);
        auto result = emptyResult();
        EXPECT_EQ(writeTrustResult(answer, *result), AccountWork::doesNotFit) << c.name;
    }
    // A refusal from the runtime carries no snapshot, and writing it still succeeds: written says
    // the answer fitted, while the status says how the request went.
    AccountSecurityResult refused;
    refused.status = AccountSecurityStatus::staleGeneration;
    auto result = emptyResult();
    EXPECT_EQ(writeTrustResult(refused, *result), AccountWork::written);
    EXPECT_EQ(result->status, VESK_RUNTIME_ACCOUNT_STALE_GENERATION);
    EXPECT_EQ(result->hasSnapshot, 0u);
}

TEST(AccountTrustEntries, CommandKindsAreTheTrustActionsPlusOne) {
    auto request = testing::requestOf<VeskRuntimeAccountTrustRequestV2>(2);
    // The explicit length of 36 keeps the NUL and the letter after it: 34 characters, the NUL and
    // "a".
    const std::string userWithNul = std::string("a1100000-0000-4000-8000-0000000000\0a", 36);
    request.userId = testing::viewOf(userWithNul);
    request.securityAccountId = testing::viewOf("1001");
    request.keyGeneration = 4;
    request.expectedRevision = 9;
    request.encryptionKey[0] = 0x04;
    struct Case {
        std::uint32_t kind;
        std::optional<AccountTrustAction> action;
    };
    // Kinds 1 and 9 are the two ends of the accepted range, and 0 and 10 lie just outside it.
    // Because 0 is refused, a zeroed request names no command.
    for (const Case c : {Case{0, std::nullopt}, Case{1, AccountTrustAction::observe},
                         Case{9, AccountTrustAction::dismissNotice}, Case{10, std::nullopt}}) {
        request.kind = c.kind;
        const std::optional<AccountTrustCommand> command = trustCommandOf(request);
        ASSERT_EQ(command.has_value(), c.action.has_value()) << c.kind;
        if (!command) continue;
        EXPECT_EQ(command->action, *c.action);
        EXPECT_EQ(command->subjectUserId, userWithNul) << "trust views pass a NUL on";
        EXPECT_EQ(command->generation, 4u);
        EXPECT_EQ(command->expectedRevision, 9u);
        EXPECT_EQ(command->encryptionPublicKey[0], 0x04);
    }
    // The loop leaves the kind at 10, which is refused by itself, so it has to be valid again
    // before the bundle is tested.
    request.kind = 1;
    // A null pointer is fine with length 0 but not with a length that promises bytes.
    request.capabilityBundle = VeskRuntimeText{nullptr, 1};
    EXPECT_FALSE(trustCommandOf(request));
    // The stated length is far beyond the one-character literal, so the conversion has to refuse
    // on the length before it reads any of the bytes.
    request.capabilityBundle = VeskRuntimeText{"x", 2049};
    EXPECT_FALSE(trustCommandOf(request));
    // Clears the bad bundle so that the read below is judged by its missing user id alone.
    request.capabilityBundle = VeskRuntimeText{nullptr, 0};
    request.userId = VeskRuntimeText{nullptr, 0};
    ASSERT_TRUE(trustSubjectOf(request));
    EXPECT_TRUE(trustSubjectOf(request)->userId.empty()) << "a read may name no user";
}

}  // namespace
}  // namespace vesk::runtime
