// The back-off of the network work with the default timings and a scripted random source.
#include "kit/session/reconnect_pacing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace vesk::kit {
namespace {

// Answers the same value every time: 0 gives the lowest spread (×0.75), the top value the highest.
class FixedRandom final : public RandomSource {
public:
    explicit FixedRandom(std::uint64_t value) : value_(value) {}
    std::uint64_t nextUint64() override { return value_; }

private:
    std::uint64_t value_;
};

// The middle of the range: exactly ×1.0, so delays read as their base values.
constexpr std::uint64_t kNoSpread = std::uint64_t{1} << 63;
constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();

std::vector<std::int64_t> delays(ReconnectPacing& pacing, bool quick, int count, RandomSource& random) {
    std::vector<std::int64_t> out;
    for (int i = 0; i < count; ++i) out.push_back(reconnectDelay(pacing, quick, KitTimings{}, random));
    return out;
}

TEST(ReconnectPacing, JitterSpreadsFromThreeQuartersUpToButNotIncludingFiveQuarters) {
    struct Case {
        std::uint64_t random;
        std::int64_t ms;
        std::int64_t expected;
    };
    const Case cases[] = {
        {0, 1000, 750},
        {kNoSpread, 1000, 1000},
        {kTop, 1000, 1249},  // 1249.99…, truncated toward zero
        {kTop, 60000, 74999},
        {0, 0, 0},
        {kTop, 300000, 374999},
    };
    for (const Case& c : cases) {
        FixedRandom random(c.random);
        EXPECT_EQ(applyJitter(c.ms, random), c.expected) << c.random << " " << c.ms;
    }
}

TEST(ReconnectPacing, SlowDelaysDoubleToThirtySecondsAndStayThere) {
    FixedRandom random(kNoSpread);
    ReconnectPacing pacing;
    EXPECT_EQ(delays(pacing, false, 8, random),
              (std::vector<std::int64_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    EXPECT_EQ(pacing, (ReconnectPacing{8, 0}));
}

TEST(ReconnectPacing, QuickRetriesThenTheSlowStepsContinueAtEightSeconds) {
    FixedRandom random(kNoSpread);
    ReconnectPacing pacing;
    // Five quick delays, then the slow steps from the fourth one on.
    EXPECT_EQ(delays(pacing, true, 9, random),
              (std::vector<std::int64_t>{1000, 2000, 4000, 4000, 4000, 8000, 16000, 30000, 30000}));

    // Slow delays used before count: with five slow steps behind, the quick ones end at the sixth.
    ReconnectPacing used{5, 5};
    EXPECT_EQ(delays(used, true, 2, random), (std::vector<std::int64_t>{30000, 30000}));

    // Quick retries left are quick whatever the slow count says.
    ReconnectPacing mixed{1, 3};
    EXPECT_EQ(delays(mixed, true, 3, random), (std::vector<std::int64_t>{4000, 4000, 8000}));
}

TEST(ReconnectPacing, EveryDelayIsJitteredWithinItsSpread) {
    FixedRandom low(0);
    FixedRandom high(kTop);
    ReconnectPacing a;
    ReconnectPacing b;
    EXPECT_EQ(delays(a, false, 6, low), (std::vector<std::int64_t>{750, 1500, 3000, 6000, 12000, 22500}));
    EXPECT_EQ(delays(b, false, 6, high), (std::vector<std::int64_t>{1249, 2499, 4999, 9999, 19999, 37499}));
}

TEST(ReconnectPacing, RetryAfterIsClampedWithoutJitterOrOverflow) {
    struct Case {
        std::int64_t seconds;
        std::int64_t expected;
    };
    const Case cases[] = {
        {0, 250},
        {1, 1000},
        {600, 300000},
        {300, 300000},
        {-5, 250},
        {std::numeric_limits<std::int64_t>::max(), 300000},
    };
    FixedRandom random(kTop);
    for (const Case& c : cases) {
        ReconnectPacing pacing;
        EXPECT_EQ(enrollmentRetryDelay(pacing, c.seconds, KitTimings{}, random), c.expected) << c.seconds;
        EXPECT_EQ(pacing, (ReconnectPacing{1, 0})) << "a Retry-After pause counts one slow step";
    }
}

TEST(ReconnectPacing, EnrolmentPausesFollowTheSlowStepsJittered) {
    FixedRandom random(kNoSpread);
    ReconnectPacing pacing;
    std::vector<std::int64_t> out;
    for (int i = 0; i < 7; ++i) out.push_back(enrollmentRetryDelay(pacing, std::nullopt, KitTimings{}, random));
    EXPECT_EQ(out, (std::vector<std::int64_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));

    FixedRandom low(0);
    ReconnectPacing fresh;
    EXPECT_EQ(enrollmentRetryDelay(fresh, std::nullopt, KitTimings{}, low), 750);
}

TEST(ReconnectPacing, SyncRetryIntervalsDoubleToFiveMinutesAndRestartOnReset) {
    SyncRetryPacing pacing{KitTimings{}};
    std::vector<std::int64_t> armed;
    for (int i = 0; i < 9; ++i) armed.push_back(pacing.arm());
    EXPECT_EQ(armed, (std::vector<std::int64_t>{5000, 10000, 20000, 40000, 80000, 160000, 300000, 300000, 300000}));
    pacing.reset();
    EXPECT_EQ(pacing.arm(), 5000);
    EXPECT_EQ(pacing.arm(), 10000);
}

}  // namespace
}  // namespace vesk::kit
