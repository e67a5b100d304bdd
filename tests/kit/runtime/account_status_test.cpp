// classifyAccountStatus over its whole table, written here as the numbers the callers rely on.
#include "kit/runtime/account_status.h"

#include <gtest/gtest.h>

#include <array>

namespace vesk::kit {
namespace {

// Rows: statuses 1..11; columns: contexts 0..5; -1 marks (5, 4), which depends on the flag.
constexpr std::array<std::array<int, 6>, 11> kExpected{{
    {0, 0, 0, 0, 0, 0},
    {1, 6, 0, 6, 6, 6},
    {6, 2, 2, 6, 6, 3},
    {6, 2, 2, 5, 5, 3},
    {6, 2, 0, 6, -1, 2},
    {6, 2, 2, 6, 6, 6},
    {5, 5, 5, 5, 5, 5},
    {5, 5, 5, 5, 5, 5},
    {4, 4, 4, 4, 4, 4},
    {6, 2, 2, 2, 2, 5},
    {5, 5, 5, 5, 5, 5},
}};

// Each cell is tried with the flag off and on, so a cell other than -1 also proves that the flag
// makes no difference there. Statuses start at 1, hence the index status - 1.
TEST(ClassifyAccountStatus, EveryStatusInEveryContext) {
    for (std::uint32_t status = 1; status <= 11; ++status) {
        for (std::uint32_t context = 0; context < 6; ++context) {
            const int expected = kExpected[status - 1][context];
            for (const bool flag : {false, true}) {
                // For status 5 in context 4 the cell is -1, so 0 is wanted with the flag and 6
                // without it. Status 2 in context 1 wants 6 either way.
                const int want = expected >= 0 ? expected : (flag ? 0 : 6);
                EXPECT_EQ(static_cast<int>(numberOf(classifyAccountStatus(status, context, flag))), want)
                    << "status " << status << " context " << context << " flag " << flag;
            }
        }
    }
}

TEST(ClassifyAccountStatus, OutsideTheTableIsRejected) {
    // 0 and 12 are the direct neighbours of the range 1 to 11.
    for (const std::uint32_t status : {0u, 12u, 0xFFFFFFFFu}) {
        for (std::uint32_t context = 0; context < 6; ++context) {
            EXPECT_EQ(classifyAccountStatus(status, context, true), AccountDisposition::RuntimeRejected) << status;
        }
    }
    // Status 1 gives 0 in each valid context, so the rejection can come only from context 6.
    EXPECT_EQ(classifyAccountStatus(1, 6, false), AccountDisposition::RuntimeRejected);
    EXPECT_EQ(classifyAccountStatus(numberOf(AccountStatus::NotFound), numberOf(AccountOperation::Listing), false),
              AccountDisposition::NothingPending);
}

}  // namespace
}  // namespace vesk::kit
