// TimerWait: resumes from the event loop only, and never after its destruction.
#include "kit/coroutine/task.h"
#include "kit/coroutine/timer_wait.h"
#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

#include <optional>

namespace vesk::kit {
namespace {

using testing::runFor;
using testing::runUntil;

TEST(TimerWait, ZeroMillisecondsNeverResumesInsideAwaitSuspend) {
    bool resumed = false;
    auto body = [&]() -> Task<void> {
        TimerWait wait(0);
        co_await wait;
        resumed = true;
    };
    Task<void> task = body();
    task.start();
    EXPECT_FALSE(resumed);  // start() returned at the suspension
    ASSERT_TRUE(runUntil([&] { return resumed; }, 2000, "0 ms timer wait"));
    EXPECT_TRUE(task.finished());
}

TEST(TimerWait, DestroyedBeforeItFiresNeverResumes) {
    bool resumed = false;
    std::optional<TimerWait> wait;
    wait.emplace(1);
    auto body = [&]() -> Task<void> {
        TimerWait& pause = *wait;  // GCC 12 copies a non-name operand of co_await
        co_await pause;
        resumed = true;
    };
    Task<void> task = body();
    task.start();
    wait.reset();  // the awaiting frame stays suspended; the timer is gone
    runFor(30);
    EXPECT_FALSE(resumed);
}

TEST(TimerWait, DestroyingOneThatFiredIsHarmless) {
    int resumes = 0;
    auto body = [&]() -> Task<void> {
        {
            TimerWait wait(1);
            co_await wait;
            ++resumes;
        }
        TimerWait second(1);
        co_await second;
        ++resumes;
    };
    Task<void> task = body();
    ASSERT_TRUE(testing::runTask(task, 2000, "two timer waits"));
    EXPECT_EQ(resumes, 2);
}

}  // namespace
}  // namespace vesk::kit
