// The own account's identity is checked by the cryptographic core's capability-subject rules.
#include "ports/account_bootstrap.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::runtime {
namespace {

using namespace std::string_literals;

constexpr const char* kUserId = "0123abcd-4567-89ef-abcd-ef0123456789";

TEST(AccountBootstrapRecord, DefaultBeforeLoad) {
    const AccountBootstrap bootstrap;
    EXPECT_TRUE(bootstrap.userId.empty());
    EXPECT_TRUE(bootstrap.securityId.empty());
    EXPECT_EQ(bootstrap.mode, 2);
    EXPECT_FALSE(bootstrap.isValid());
}

TEST(AccountBootstrapRecord, IdentityRules) {
    struct Case {
        std::string userId;
        std::string securityId;
        std::int32_t mode;
        bool valid;
    };
    const Case cases[] = {
        {kUserId, "1", 1, true},
        {kUserId, "9223372036854775807", 2, true},
        {kUserId, "42", 7, true},  // the mode is not looked at
        {kUserId, "9223372036854775808", 2, false},
        {kUserId, "0", 2, false},
        {kUserId, "042", 2, false},
        {kUserId, "", 2, false},
        {kUserId, "12345678901234567890", 2, false},
        {kUserId, "4\0"s + "2", 2, false},  // a NUL would otherwise end the text early
        {"00000000-0000-0000-0000-000000000000", "42", 2, false},
        {"0123ABCD-4567-89ef-abcd-ef0123456789", "42", 2, false},
        {"0123abcd-4567-89ef-abcd-ef01234567890", "42", 2, false},
        {"0123abcd-4567-89ef-abcd-ef012345678", "42", 2, false},
        {std::string(kUserId) + '\0', "42", 2, false},
        {"", "42", 2, false},
    };
    for (const Case& c : cases) {
        const AccountBootstrap bootstrap{c.userId, c.securityId, c.mode};
        EXPECT_EQ(bootstrap.isValid(), c.valid) << c.userId << " / " << c.securityId;
    }
}

}  // namespace
}  // namespace vesk::runtime
