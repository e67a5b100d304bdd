// Task: laziness, symmetric transfer, exceptions kept for the awaiter, cancellation by
// destruction.
#include "kit/coroutine/task.h"
#include "kit/coroutine/timer_wait.h"
#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace vesk::kit {
namespace {

using testing::runFor;
using testing::runTask;

Task<int> immediate(int value) { co_return value; }

Task<int> counting(int* runs) {
    ++*runs;
    co_return 7;
}

// Counts destructions of the locals of a body.
struct Tracker {
    int* destroyed;
    explicit Tracker(int* counter) : destroyed(counter) {}
    Tracker(Tracker&& other) noexcept : destroyed(std::exchange(other.destroyed, nullptr)) {}
    ~Tracker() {
        if (destroyed) ++*destroyed;
    }
};

Task<void> bodyWithLocal(Tracker /*argument*/, int* bodyRan, int* localsDestroyed) {
    *bodyRan = 1;
    Tracker local(localsDestroyed);
    co_return;
}

TEST(Task, AwaitingAFinishedTaskContinuesWithoutSuspending) {
    Task<int> inner = immediate(5);
    inner.start();
    ASSERT_TRUE(inner.finished());

    // The closure must outlive the frame, which refers to its captures.
    auto body = [&]() -> Task<int> {
        const int value = co_await inner;  // finished: await_ready is true
        co_return value + 1;
    };
    Task<int> outer = body();
    outer.start();
    EXPECT_TRUE(outer.finished());  // no suspension: start() ran the body to its end
    EXPECT_EQ(outer.result(), std::optional<int>(6));
}

TEST(Task, IsLazyAndADestroyedUnstartedTaskNeverRunsItsBody) {
    int runs = 0;
    {
        Task<int> task = counting(&runs);
        EXPECT_FALSE(task.finished());
        EXPECT_EQ(runs, 0);
    }
    EXPECT_EQ(runs, 0);

    int bodyRan = 0;
    int argumentsDestroyed = 0;
    int localsDestroyed = 0;
    {
        Task<void> task = bodyWithLocal(Tracker(&argumentsDestroyed), &bodyRan, &localsDestroyed);
    }
    EXPECT_EQ(bodyRan, 0);
    EXPECT_EQ(localsDestroyed, 0);
    EXPECT_EQ(argumentsDestroyed, 1);  // only the copied argument in the frame
}

TEST(Task, StartedTaskThatThrowsCallsItsCompletionOnceAndKeepsTheException) {
    auto failing = []() -> Task<int> {
        throw std::runtime_error("broken");
        co_return 1;
    };
    Task<int> task = failing();
    int completions = 0;
    task.start([&completions] { ++completions; });
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(task.finished());
    ASSERT_TRUE(task.exception());
    EXPECT_FALSE(task.result().has_value());

    // An awaiter receives the exception again.
    auto rethrown = [&]() -> Task<bool> {
        try {
            (void)co_await task;
        } catch (const std::runtime_error& error) {
            co_return std::string(error.what()) == "broken";
        }
        co_return false;
    };
    Task<bool> outer = rethrown();
    outer.start();
    EXPECT_EQ(outer.result(), std::optional<bool>(true));
    EXPECT_EQ(completions, 1);
}

TEST(Task, AMillionAwaitsOfFinishingTasksRunInConstantStack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Symmetric transfer relies on the compiler turning the resumption into a tail call, which
    // GCC does not do in sanitizer-instrumented frames; under ThreadSanitizer the million nested
    // frames also overflow the sanitizer's stack depot.
    GTEST_SKIP() << "no tail calls under the address or thread sanitizer";
#endif
    constexpr int kAwaits = 1000000;
    auto loop = []() -> Task<long long> {
        long long sum = 0;
        for (int i = 0; i < kAwaits; ++i) {
            Task<int> step = immediate(1);
            sum += co_await step;
        }
        co_return sum;
    };
    Task<long long> task = loop();
    task.start();
    EXPECT_EQ(task.result(), std::optional<long long>(kAwaits));
}

TEST(Task, DestroyedWhileSuspendedDestroysItsLocalsAndNeverResumes) {
    int localsDestroyed = 0;
    bool resumed = false;
    auto waiting = [&]() -> Task<void> {
        Tracker local(&localsDestroyed);
        TimerWait wait(1);
        co_await wait;
        resumed = true;
    };
    {
        Task<void> task = waiting();
        task.start();
        EXPECT_FALSE(task.finished());
    }
    EXPECT_EQ(localsDestroyed, 1);
    runFor(30);
    EXPECT_FALSE(resumed);
}

TEST(Task, AVoidTaskIsAwaitedThroughASuspension) {
    int steps = 0;
    auto inner = [&]() -> Task<void> {
        TimerWait wait(0);
        co_await wait;
        ++steps;
    };
    auto outer = [&]() -> Task<int> {
        Task<void> step = inner();
        co_await step;
        co_return ++steps;
    };
    Task<int> task = outer();
    ASSERT_TRUE(runTask(task, 2000, "awaited void task"));
    EXPECT_EQ(task.result(), std::optional<int>(2));
}

TEST(Task, StartedTaskResumedByASignalReachesItsCompletion) {
    auto waiting = []() -> Task<int> {
        TimerWait wait(1);
        co_await wait;
        co_return 3;
    };
    Task<int> task = waiting();
    ASSERT_TRUE(runTask(task, 2000, "timer wait inside a task"));
    EXPECT_EQ(task.result(), std::optional<int>(3));
}

}  // namespace
}  // namespace vesk::kit
