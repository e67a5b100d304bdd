// Completion: the first completion wins, the waiter resumes on a later loop turn, and a destroyed
// waiter is never resumed.
#include "kit/coroutine/completion.h"
#include "kit/coroutine/task.h"
#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

#include <optional>

namespace vesk::kit {
namespace {

using testing::runFor;
using testing::runUntil;

// The completion is taken by value, yet it shares its slot with the test's object: completing that
// one reaches this waiter. The flag is a plain pointer into the test, so it must outlive the
// frame.
Task<int> awaitCompletion(Completion<int> completion, bool* resumed) {
    const int value = co_await completion;
    *resumed = true;
    co_return value;
}

TEST(Completion, TheFirstCompletionWinsAndTheWaiterResumesOnTheNextLoopTurn) {
    Completion<int> completion;
    bool resumed = false;
    Task<int> waiter = awaitCompletion(completion, &resumed);
    waiter.start();
    ASSERT_FALSE(resumed);

    // The first call returns true and fixes the value at 1. The second returns false even though
    // the waiter has not run yet, so the result below is 1 and not 2.
    EXPECT_TRUE(completion.complete(1));
    EXPECT_FALSE(resumed);  // never inside complete()
    EXPECT_FALSE(completion.complete(2));
    ASSERT_TRUE(runUntil([&] { return resumed; }, 2000, "completion waiter"));
    EXPECT_EQ(waiter.result(), std::optional<int>(1));
}

TEST(Completion, AwaitingACompletedSlotContinuesAtOnce) {
    Completion<int> completion;
    ASSERT_TRUE(completion.complete(4));
    bool resumed = false;
    Task<int> waiter = awaitCompletion(completion, &resumed);
    // No loop turn runs in this test, so a set flag after start() shows that the await never
    // suspended.
    waiter.start();
    EXPECT_TRUE(resumed);
    EXPECT_EQ(waiter.result(), std::optional<int>(4));
}

TEST(Completion, CompletingAfterTheWaiterWasDestroyedDoesNothing) {
    Completion<int> completion;
    bool resumed = false;
    {
        Task<int> waiter = awaitCompletion(completion, &resumed);
        waiter.start();
    }
    // The slot still accepts its first value with no waiter left. The loop then runs for a while
    // so that a stray resume would show.
    EXPECT_TRUE(completion.complete(1));
    runFor(20);
    EXPECT_FALSE(resumed);
}

TEST(Completion, AWaiterDestroyedAfterCompletionBeforeItsTurnIsNotResumed) {
    Completion<int> completion;
    bool resumed = false;
    // Held in an optional so that the waiter can be destroyed at a chosen point, between
    // complete() and the loop turn.
    std::optional<Task<int>> waiter;
    waiter.emplace(awaitCompletion(completion, &resumed));
    waiter->start();
    EXPECT_TRUE(completion.complete(1));
    waiter.reset();  // the resume timer is posted but not yet delivered
    runFor(20);
    EXPECT_FALSE(resumed);
}

}  // namespace
}  // namespace vesk::kit
