// Trust answers and report disclosures as the facade reads them, the trust arguments it refuses,
// and a trust read of the real runtime.
#include "kit/runtime/account_status.h"
#include "kit/runtime/account_trust.h"
#include "kit/runtime/report_disclosure.h"
#include "kit/support/account_road.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace vesk::kit::testing {
namespace {

// Hand-built answer structs are put through the two readers, and a real profile then shows which
// arguments the facade refuses and how it reports a stale generation. The builders return a
// well-formed struct and a case spoils a part of it, so a refusal points at that change. They
// write this generation into the struct and the tests pass it as the expected one, so the two
// differ just where a case changes it. The disclosure tests also check that the struct, which
// holds keys, is zero after it was read, whether it was accepted or refused.
constexpr std::uint64_t kTrustGeneration = 3;
const QString kTrustUser = QStringLiteral("b2200000-0000-4000-8000-00000000000b");

// Builds a struct that passes as a read when status is 1: size, version and generation fit, a
// trust record is present and the revision is 4. The remaining fields stay zero, so a case has to
// set just what it is about.
std::unique_ptr<VeskRuntimeAccountTrustResultV2> trustResult(std::uint32_t status) {
    auto r = std::make_unique<VeskRuntimeAccountTrustResultV2>();
    std::memset(r.get(), 0, sizeof *r);
    r->size = sizeof *r;
    r->version = 2;
    r->generation = kTrustGeneration;
    r->status = status;
    r->hasSnapshot = 1;
    r->revision = 4;
    return r;
}

// Each case changes a fresh struct of status 1 and reads it as a read or as a command. The call
// code is 0 throughout the table, so the outcome depends on the struct alone.
TEST(AccountTrustAnswers, ReadAndCommandRules) {
    struct Case {
        const char* name;
        std::function<void(VeskRuntimeAccountTrustResultV2&)> change;
        bool command;
        std::optional<AccountTrustAnswer> expected;  // none: MalformedAnswer
        // The failure code, compared only when no answer is expected. It is 1 for the malformed
        // structs here, but 12 for status 12, where the code repeats the status.
        std::int32_t code = 0;
    };
    // The attention flag turns status 1 into 5 for a read and keeps revision 4, while the same
    // struct is malformed as the answer to a command. With status 2 the struct still holds
    // revision 4, yet the answer must report 0.
    const Case cases[] = {
        {"read", [](auto&) {}, false, AccountTrustAnswer{1, 4}},
        {"read with the attention flag", [](auto& r) { r.revoked = 1; }, false, AccountTrustAnswer{5, 4}},
        {"command with the attention flag", [](auto& r) { r.revoked = 1; }, true, std::nullopt, 1},
        {"revision 0", [](auto& r) { r.revision = 0; }, false, std::nullopt, 1},
        {"no trust record", [](auto& r) { r.hasSnapshot = 0; }, false, std::nullopt, 1},
        {"status 2", [](auto& r) { r.status = 2; }, true, AccountTrustAnswer{2, 0}},
        {"status 12", [](auto& r) { r.status = 12; }, false, std::nullopt, 12},
        {"another generation", [](auto& r) { r.generation = kTrustGeneration + 1; }, false, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        const auto result = trustResult(1);
        c.change(*result);
        const RuntimeResult<AccountTrustAnswer> read = readAccountTrustResult(0, *result, kTrustGeneration, c.command);
        if (c.expected) {
            ASSERT_TRUE(read.value) << c.name;
            EXPECT_EQ(read.value->status, c.expected->status) << c.name;
            EXPECT_EQ(read.value->trustRevision, c.expected->trustRevision) << c.name;
        } else {
            EXPECT_EQ(read.failure.kind, RuntimeFailureKind::MalformedAnswer) << c.name;
            EXPECT_EQ(read.failure.code, c.code) << c.name;
        }
    }
    // A call code other than 0 wins over a struct that is otherwise good, and is passed on as the
    // failure's code.
    EXPECT_EQ(readAccountTrustResult(6, *trustResult(1), kTrustGeneration, false).failure,
              runtimeFailure(RuntimeFailureKind::InterfaceError, 6));
}

// The accepted and refused values sit on both sides of each limit: 19 or 20 digits, a key of 2048
// or 2049 characters, a fourth argument from 1 to 2147483647, and a fifth that may not be
// negative.
TEST(AccountTrustArguments, TargetsAndTheCommandKind) {
    const QString key = QStringLiteral("bundle");
    EXPECT_TRUE(isValidTrustTarget(kTrustUser, QString(19, u'9'), key, 1, 0));
    EXPECT_TRUE(isValidTrustTarget(kTrustUser, QStringLiteral("2002"), QString(2048, u'k'), 2147483647, 7));
    EXPECT_FALSE(isValidTrustTarget(kTrustUser, QString(20, u'9'), key, 1, 0));
    EXPECT_FALSE(isValidTrustTarget(kTrustUser, QStringLiteral("2002"), QString(2049, u'k'), 1, 0));
    EXPECT_FALSE(isValidTrustTarget(kTrustUser, QStringLiteral("2002"), key, 0, 0));
    EXPECT_FALSE(isValidTrustTarget(kTrustUser, QStringLiteral("2002"), key, 2147483648, 0));
    EXPECT_FALSE(isValidTrustTarget(kTrustUser, QStringLiteral("2002"), key, 1, -1));
    // The user id is accepted in lower case only, so the same id in capitals is refused.
    EXPECT_FALSE(isValidTrustTarget(kTrustUser.toUpper(), QStringLiteral("2002"), key, 1, 0));
    // A read may leave the user empty and name the target by number alone, with the same limit of
    // 19 characters.
    EXPECT_TRUE(isValidTrustReadTarget(QString(), QString(19, u'9')));
    EXPECT_FALSE(isValidTrustReadTarget(QString(), QString(20, u'9')));

    // Declared outside the loop, so it outlives each request that is built with it.
    RequestTexts texts;
    for (const std::uint8_t command : {0, 1, 2}) {
        const VeskRuntimeAccountTrustRequestV2 request =
            accountTrustCommandRequest(kTrustGeneration, kTrustUser, QStringLiteral("2002"), key, 2, 5, command, texts);
        // The request kind is the command plus 7, so commands 0, 1 and 2 become kinds 7, 8 and 9.
        EXPECT_EQ(request.kind, 7u + command);
        EXPECT_EQ(request.keyGeneration, 2u);
        EXPECT_EQ(request.expectedRevision, 5u);
    }
}

// Arguments that break the rules come back as an InvalidInput failure. A stale generation comes
// back as a value, with the staleness in its status or outcome, so callers have to look at both.
TEST(AccountTrustRuntime, ReadsAndRefusesBeforeTheRuntime) {
    windows_platform::testing::ProtectionKeyHome home;
    RoadProfile bob(kTrustUser, QStringLiteral("2002"));
    bob.open();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    Runtime& runtime = bob.runtime();
    // The new profile has trusted nobody yet, so the read succeeds and reports trust revision 0.
    const RuntimeResult<AccountTrustAnswer> unknown =
        runtime.readAccountTrust(QString(), QString(19, u'9'), bob.generation());
    ASSERT_TRUE(unknown.value) << "a 19-character number is sent";
    EXPECT_EQ(unknown.value->trustRevision, 0u);
    EXPECT_EQ(runtime.readAccountTrust(QString(), QString(20, u'9'), bob.generation()).failure.kind,
              RuntimeFailureKind::InvalidInput);
    // The -1 stands in the fifth place, where isValidTrustTarget refuses a negative number too.
    EXPECT_EQ(
        runtime.commandAccountTrust(kTrustUser, QStringLiteral("1001"), QStringLiteral("k"), 1, -1, 0, bob.generation())
            .failure.kind,
        RuntimeFailureKind::InvalidInput);
    const RuntimeResult<AccountTrustAnswer> stale =
        runtime.readAccountTrust(QString(), QStringLiteral("1001"), RuntimeGeneration{});
    ASSERT_TRUE(stale.value);
    EXPECT_EQ(stale.value->status, numberOf(AccountStatus::StaleGeneration));
    const RuntimeResult<ReportDisclosure> staleDisclosure = runtime.discloseReportEvidence(kTrustUser,
                                                                                           RuntimeGeneration{});
    ASSERT_TRUE(staleDisclosure.value);
    EXPECT_EQ(staleDisclosure.value->outcome, DisclosureOutcome::StaleGeneration);
    EXPECT_EQ(runtime.discloseReportEvidence(kTrustUser.toUpper(), bob.generation()).failure.kind,
              RuntimeFailureKind::InvalidInput);
}

// Both entries are filled whatever count is asked for, so the counts 0 and 3 spoil entryCount
// alone and key bytes are there to be wiped even then. Entry 0 has a key of 0xA0 bytes, entry 1 of
// 0xA1 bytes.
VeskRuntimeAccountReportDisclosureResultV2 disclosureResult(std::uint32_t entries) {
    VeskRuntimeAccountReportDisclosureResultV2 r{};
    r.size = sizeof r;
    r.version = 2;
    r.generation = kTrustGeneration;
    r.status = 1;
    r.entryCount = entries;
    for (int i = 0; i < 2; ++i) {
        std::snprintf(r.entries[i].envelopeId, sizeof r.entries[i].envelopeId, "5e000000-0000-4000-8000-00000000000%d",
                      i);
        std::memset(r.entries[i].disclosureKey, 0xA0 + i, sizeof r.entries[i].disclosureKey);
    }
    return r;
}

// Looks at the raw bytes of the whole struct, so a key left in an entry beyond entryCount would be
// noticed as well.
bool allZero(const VeskRuntimeAccountReportDisclosureResultV2& r) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    return std::all_of(bytes, bytes + sizeof r, [](unsigned char b) { return b == 0; });
}

TEST(ReportDisclosureAnswers, EntriesKeysAndWiping) {
    VeskRuntimeAccountReportDisclosureResultV2 two = disclosureResult(2);
    const RuntimeResult<ReportDisclosure> disclosed = takeReportDisclosureResult(0, two, kTrustGeneration);
    ASSERT_TRUE(disclosed.value);
    ASSERT_EQ(disclosed.value->evidence.size(), 2);
    // 0xA1 is the second entry's own fill, which shows that keys are not mixed up between entries.
    EXPECT_EQ(disclosed.value->evidence[1].contentKey, QByteArray(32, char(0xA1)));
    EXPECT_TRUE(allZero(two)) << "the struct is wiped after reading";

    // Status 1 promises evidence, so a count of 0 is malformed, as is 3, which exceeds the two
    // entries filled in.
    for (const std::uint32_t count : {0u, 3u}) {
        VeskRuntimeAccountReportDisclosureResultV2 r = disclosureResult(count);
        EXPECT_EQ(takeReportDisclosureResult(0, r, kTrustGeneration).failure,
                  runtimeFailure(RuntimeFailureKind::MalformedAnswer, 1))
            << count;
        EXPECT_TRUE(allZero(r));
    }
    // The first entry is good and the second is not, so the answer has to be refused as a whole,
    // with no partial evidence given out.
    VeskRuntimeAccountReportDisclosureResultV2 badSecond = disclosureResult(2);
    badSecond.entries[1].envelopeId[0] = 'X';
    EXPECT_EQ(takeReportDisclosureResult(0, badSecond, kTrustGeneration).failure,
              runtimeFailure(RuntimeFailureKind::MalformedAnswer, 1));
    EXPECT_TRUE(allZero(badSecond)) << "the first key is gone with the struct";

    VeskRuntimeAccountReportDisclosureResultV2 nothing = disclosureResult(0);
    // Status 2 with no entries is a proper answer and not a malformed one, in contrast to status 1
    // with a count of 0.
    nothing.status = 2;
    nothing.generation = 0;  // only status 1 is echo-checked
    const RuntimeResult<ReportDisclosure> none = takeReportDisclosureResult(0, nothing, kTrustGeneration);
    ASSERT_TRUE(none.value);
    EXPECT_EQ(none.value->outcome, DisclosureOutcome::NothingToDisclose);
    EXPECT_TRUE(none.value->evidence.isEmpty());

    // One entry is a valid count, so the generation is what gets this struct refused.
    VeskRuntimeAccountReportDisclosureResultV2 otherGeneration = disclosureResult(1);
    otherGeneration.generation = kTrustGeneration + 1;
    EXPECT_EQ(takeReportDisclosureResult(0, otherGeneration, kTrustGeneration).failure.kind,
              RuntimeFailureKind::MalformedAnswer);
    EXPECT_TRUE(allZero(otherGeneration));
}

}  // namespace
}  // namespace vesk::kit::testing
