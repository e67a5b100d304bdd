// The key ceremony entries' conversions: the preparation's (status, outcome) pairs, the recovery
// request and result, the registration key, and recovery key parsing.
#include "handle/account_ceremony_entries.h"
#include "runtime/handle/account_structs.h"

#include "crypto/account/account_keys.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace vesk::runtime {
namespace {

using testing::viewOf;

constexpr char kDeviceId[] = "d0000000-0000-4000-8000-00000000000d";

// Each kind gets a fresh result. Kinds 0 and 1 both give status 1, and kinds 4 and 5 both give
// status 4, so only the outcome tells them apart.
TEST(AccountCeremonyEntries, PreparationKindsBecomeStatusAndOutcome) {
    struct Case {
        std::int32_t kind;
        std::uint32_t status;
        std::uint32_t outcome;
    };
    // The last two rows lie just outside 0 to 9 and give status 3 with outcome 0. Kind 3 also has
    // status 3 but carries outcome 5.
    const Case cases[] = {{0, 1, 1}, {1, 1, 2},  {2, 13, 3}, {3, 3, 5}, {4, 4, 6},  {5, 4, 7},
                          {6, 12, 8}, {7, 8, 9}, {8, 7, 10}, {9, 9, 11}, {10, 3, 0}, {-1, 3, 0}};
    for (const Case& c : cases) {
        auto result = std::make_unique<VeskRuntimeAccountCeremonyResultV2>();
        result->status = VESK_RUNTIME_ACCOUNT_INVALID;
        ASSERT_EQ(writeEnrollmentPreparation(c.kind, kDeviceId, "{\"deviceId\":1}", 1, *result), AccountWork::written);
        EXPECT_EQ(result->status, c.status) << c.kind;
        EXPECT_EQ(result->outcome, c.outcome) << c.kind;
        // The body {"deviceId":1} is 14 bytes long. It is passed for every kind, but its length is
        // reported only with status 1, so a refused preparation hands out no text.
        EXPECT_EQ(result->enrollmentTextLength, c.status == 1 ? 14u : 0u) << c.kind;
    }
    auto result = std::make_unique<VeskRuntimeAccountCeremonyResultV2>();
    // 32768 bytes is the longest body that fits, and one byte more gives doesNotFit. The value 7
    // comes back unchanged.
    ASSERT_EQ(writeEnrollmentPreparation(0, kDeviceId, std::string(32768, 'b'), 7, *result), AccountWork::written);
    EXPECT_EQ(result->enrollmentValue, 7u);
    EXPECT_STREQ(result->enrollmentId, kDeviceId);
    EXPECT_EQ(writeEnrollmentPreparation(0, kDeviceId, std::string(32769, 'b'), 7, *result), AccountWork::doesNotFit);
    // The body is short here, so it is the 8-character id that does not fit: an id must have its
    // full length.
    EXPECT_EQ(writeEnrollmentPreparation(1, "d0000000", "{}", 0, *result), AccountWork::doesNotFit);
}

TEST(AccountCeremonyEntries, RecoveryCarriesTheSecretInAWipingBufferAndTheEscrowBack) {
    auto request = testing::requestOf<VeskRuntimeAccountCeremonyRequestV2>(2);
    // Ten raw bytes of 0x07: the secret is binary and need not be printable.
    const std::string secret(10, '\x07');
    request.bootstrapMode = VESK_RUNTIME_BOOTSTRAP_RECOVERY;
    request.userId = viewOf("a1100000-0000-4000-8000-00000000000a");
    request.securityAccountId = viewOf("1001");
    request.escrowGeneration = 2;
    request.escrowKdfVersion = 2;
    request.secret = testing::bytesView(secret);
    const std::optional<AccountRecoveryArguments> arguments = recoveryArgumentsOf(request);
    ASSERT_TRUE(arguments);
    EXPECT_EQ(arguments->bootstrap.mode, AccountBootstrapMode::recovering);
    EXPECT_EQ(arguments->input.secret.size(), 10u);
    // One request field, userId, fills both the bootstrap's user and the input's account, and the
    // two must agree.
    EXPECT_EQ(arguments->input.accountId, arguments->bootstrap.userId);
    EXPECT_EQ(arguments->input.generation, 2u);
    // Only the mode changes between these calls, so the mode alone causes the refusal.
    for (std::uint32_t mode : {0u, 3u}) {
        request.bootstrapMode = mode;
        EXPECT_FALSE(recoveryArgumentsOf(request)) << mode;
    }
    // The valid mode is restored first, otherwise the refusal below would say nothing about the
    // 257-byte secret.
    request.bootstrapMode = VESK_RUNTIME_BOOTSTRAP_RECOVERY;
    const std::string tooLong(257, 's');
    request.secret = testing::bytesView(tooLong);
    EXPECT_FALSE(recoveryArgumentsOf(request));

    AccountKeyCeremonyResult answer;
    answer.status = AccountSecurityStatus::ok;
    answer.capabilityBundle = std::string(2048, 'c');
    // The initializer is positional: 3 is read back below as the generation, the 48 bytes as the
    // blob and the 16 bytes of 7 as the salt.
    answer.escrow = {3, 2, std::vector<std::uint8_t>(65, 4), std::vector<std::uint8_t>(12, 5),
                     std::vector<std::uint8_t>(48, 6), std::vector<std::uint8_t>(16, 7)};
    auto result = std::make_unique<VeskRuntimeAccountCeremonyResultV2>();
    ASSERT_EQ(writeRecoveryResult(answer, *result), AccountWork::written);
    EXPECT_EQ(result->status, VESK_RUNTIME_ACCOUNT_OK);
    EXPECT_EQ(result->bundleLength, 2048u);
    EXPECT_EQ(result->escrowGeneration, 3u);
    EXPECT_EQ(result->escrowBlobLength, 48u);
    // Index 15 is the last salt byte, so this shows that the copy reached the end.
    EXPECT_EQ(result->escrowSalt[15], 7);
    // The same answer was written successfully above, so the one added nonce byte is what makes it
    // unfit.
    answer.escrow.nonce.push_back(0);
    EXPECT_EQ(writeRecoveryResult(answer, *result), AccountWork::doesNotFit);
}

TEST(AccountCeremonyEntries, TheRegistrationKeyFitsAt19Characters) {
    // Sixteen letters in four groups plus three dashes make 19 characters.
    const std::string key = "ABCD-EFGH-IJKL-MNOP";
    struct Case {
        std::int32_t status;
        std::string text;
        std::int32_t summary;
        std::uint32_t abiStatus;
        std::uint32_t keyState;
        bool copied;
    };
    // The key state follows the summary, not the status: 1 stays 1, 2 stays 2, while 0 and 4 give
    // 0. In the second row a 20-character key turns status 0 into FAILURE and is not cut to fit,
    // yet its summary 2 still gives key state 2.
    const Case cases[] = {
        {0, key, 1, VESK_RUNTIME_REGISTRATION_KEY_REVEALED, 1, true},
        {0, key + "Q", 2, VESK_RUNTIME_REGISTRATION_KEY_FAILURE, 2, false},
        {1, "", 2, VESK_RUNTIME_REGISTRATION_KEY_ACKNOWLEDGED, 2, false},
        {3, "", 1, VESK_RUNTIME_REGISTRATION_KEY_NOT_COMPLETED, 1, false},
        {5, "", 4, VESK_RUNTIME_REGISTRATION_KEY_FAILURE, 0, false},
        {6, "", 0, VESK_RUNTIME_REGISTRATION_KEY_INVALID, 0, false},
    };
    for (const Case& c : cases) {
        VeskRuntimeRegistrationKeyResultV1 result{};
        result.status = VESK_RUNTIME_REGISTRATION_KEY_INVALID;
        writeRegistrationKey(c.status, c.text, c.summary, result);
        EXPECT_EQ(result.status, c.abiStatus) << c.status;
        EXPECT_EQ(result.keyState, c.keyState) << c.status;
        // The result starts zeroed, so an empty string here means that no part of the key was
        // copied.
        EXPECT_EQ(std::string(result.registrationKey), c.copied ? key : "") << c.status;
    }
}

TEST(AccountCeremonyEntries, RecoveryKeysParseInEitherCaseWithSeparators) {
    const std::array<std::uint8_t, 10> secret = {0x00, 0x44, 0x32, 0x14, 0xC7, 0x42, 0x54, 0xB6, 0x35, 0xCF};
    // Room for 19 characters and the terminating NUL.
    char formatted[20] = {};
    ASSERT_EQ(crypto::recoveryKeyFormat({secret.data(), secret.size()}, formatted), crypto::kCryptoOk);
    std::string upper;
    for (const char* c = formatted; *c != '\0'; ++c) {
        if (*c != '-') upper += *c;
    }
    std::string mixed;
    // Even positions become lower case, and a separator follows every third character from the
    // first, a space at even and a dash at odd positions. ABCDEFG would become "a BcD-eFg ", so
    // separators need not match the printed groups.
    for (std::size_t i = 0; i < upper.size(); ++i) {
        mixed += i % 2 == 0 ? static_cast<char>(std::tolower(static_cast<unsigned char>(upper[i]))) : upper[i];
        if (i % 3 == 0) mixed += i % 2 == 0 ? " " : "-";
    }
    struct Case {
        std::string text;
        std::uint32_t status;
    };
    // The refused texts are one character long, one short of a full key, and one too many.
    const Case cases[] = {{upper, 1}, {mixed, 1}, {"0", 3}, {upper.substr(1), 3}, {upper + "A", 3}};
    for (const Case& c : cases) {
        std::array<std::uint8_t, 10> out;
        // The 0xEE fill shows whether a refused key clears the output: all ten bytes must then be
        // zero, not left as they were.
        out.fill(0xEE);
        std::uint32_t status = 0;
        const VeskRuntimeText view = viewOf(c.text);
        ASSERT_EQ(vesk_runtime_parse_recovery_key(&view, out.data(), &status), VESK_RUNTIME_RETURN_RAN) << c.text;
        EXPECT_EQ(status, c.status) << c.text;
        const std::array<std::uint8_t, 10> expected = c.status == 1 ? secret : std::array<std::uint8_t, 10>{};
        EXPECT_EQ(out, expected) << c.text;
    }
    std::uint32_t status = 0;
    const VeskRuntimeText view = viewOf(upper);
    // A null argument changes the return code, while unreadable key text still returns RAN and
    // reports through the status.
    EXPECT_EQ(vesk_runtime_parse_recovery_key(&view, nullptr, &status), VESK_RUNTIME_RETURN_NULL_POINTER);
    std::array<std::uint8_t, 10> out{};
    EXPECT_EQ(vesk_runtime_parse_recovery_key(&view, out.data(), nullptr), VESK_RUNTIME_RETURN_NULL_POINTER);
    // The length claims 16 characters behind a null pointer. That counts as bad text, so it gives
    // status 3 and not the null pointer code.
    const VeskRuntimeText dangling{nullptr, 16};
    EXPECT_EQ(vesk_runtime_parse_recovery_key(&dangling, out.data(), &status), VESK_RUNTIME_RETURN_RAN);
    EXPECT_EQ(status, 3u);
}

}  // namespace
}  // namespace vesk::runtime
