// The own account's identity is checked by the cryptographic core's capability-subject rules.
#include "ports/account_bootstrap.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::runtime {
namespace {

using namespace std::string_literals;

// Lower-case and not nil, so rows that use it can fail only through the security id.
constexpr const char* kBootstrapUserId = "0123abcd-4567-89ef-abcd-ef0123456789";
constexpr auto kRegistering = AccountBootstrapMode::registering;
constexpr auto kRecovering = AccountBootstrapMode::recovering;

// An unfilled record must not pass for an account: both ids are empty and isValid refuses it,
// although the mode already has a usable value.
TEST(AccountBootstrapRecord, DefaultBeforeLoad) {
    const AccountBootstrap bootstrap;
    EXPECT_TRUE(bootstrap.userId.empty());
    EXPECT_TRUE(bootstrap.securityId.empty());
    EXPECT_EQ(bootstrap.mode, AccountBootstrapMode::recovering);
    EXPECT_FALSE(bootstrap.isValid());
}

// The security id is a decimal number from 1 to 2^63-1 without leading zeros. 9223372036854775807
// passes and 9223372036854775808 fails though both have 19 digits, so counting digits is not
// enough. User ids must have exactly 36 characters: the rows try 35, 37, and 36 with a NUL behind
// them.
TEST(AccountBootstrapRecord, IdentityRules) {
    struct Case {
        std::string userId;
        std::string securityId;
        AccountBootstrapMode mode;
        bool valid;
    };
    // The s suffix keeps the NUL inside the string; an ordinary literal would stop there and leave
    // the valid id "42" after the concatenation.
    const Case cases[] = {
        {kBootstrapUserId, "1", kRegistering, true},
        {kBootstrapUserId, "9223372036854775807", kRecovering, true},
        // The mode, even out of range, is not looked at.
        {kBootstrapUserId, "42", static_cast<AccountBootstrapMode>(7), true},
        {kBootstrapUserId, "9223372036854775808", kRecovering, false},
        {kBootstrapUserId, "0", kRecovering, false},
        {kBootstrapUserId, "042", kRecovering, false},
        {kBootstrapUserId, "", kRecovering, false},
        {kBootstrapUserId, "12345678901234567890", kRecovering, false},
        {kBootstrapUserId, "4\0"s + "2", kRecovering, false},  // a NUL would otherwise end the text early
        {"00000000-0000-0000-0000-000000000000", "42", kRecovering, false},
        {"0123ABCD-4567-89ef-abcd-ef0123456789", "42", kRecovering, false},
        {"0123abcd-4567-89ef-abcd-ef01234567890", "42", kRecovering, false},
        {"0123abcd-4567-89ef-abcd-ef012345678", "42", kRecovering, false},
        {std::string(kBootstrapUserId) + '\0', "42", kRecovering, false},
        {"", "42", kRecovering, false},
    };
    for (const Case& c : cases) {
        // Filled by position, so the order of the record's members matters here.
        const AccountBootstrap bootstrap{c.userId, c.securityId, c.mode};
        EXPECT_EQ(bootstrap.isValid(), c.valid) << c.userId << " / " << c.securityId;
    }
}

}  // namespace
}  // namespace vesk::runtime
