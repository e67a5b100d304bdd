// awaitAll: every task runs before any is awaited, the whole ends with the last one, the first failure ends the
// others where they wait, and nothing of theirs outlives the awaiting task.
#include "kit/coroutine/await_all.h"
#include "kit/coroutine/completion.h"
#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace vesk::kit {
namespace {

using testing::runFor;
using testing::runUntil;

struct Trace {
    int started = 0;
    int ended = 0;   // bodies that ran to their end
    int gone = 0;    // frames whose locals went, by ending or by being destroyed
};

struct Leaving {
    Trace* trace;
    ~Leaving() { ++trace->gone; }
};

// Waits for `go`; false raises.
Task<void> step(Completion<bool> go, Trace* trace) {
    const Leaving leaving{trace};
    ++trace->started;
    const bool fine = co_await go;
    if (!fine) throw std::runtime_error("step failed");
    ++trace->ended;
}

struct Steps {
    explicit Steps(int count) : gates(static_cast<std::size_t>(count)) {}

    std::vector<Task<void>> tasks() {
        std::vector<Task<void>> made;
        for (Completion<bool>& gate : gates) made.push_back(step(gate, &trace));
        return made;
    }

    std::vector<Completion<bool>> gates;
    Trace trace;
};

TEST(AwaitAll, EveryTaskRunsAtOnceAndTheWholeEndsWithTheLast) {
    Steps steps(3);
    Task<void> all = awaitAll(steps.tasks());
    all.start();
    EXPECT_EQ(steps.trace.started, 3) << "none waited for another";

    steps.gates[2].complete(true);
    steps.gates[0].complete(true);
    ASSERT_TRUE(runUntil([&] { return steps.trace.ended == 2; }, 2000, "two steps end"));
    runFor(20);
    EXPECT_FALSE(all.finished());
    steps.gates[1].complete(true);
    ASSERT_TRUE(runUntil([&] { return all.finished(); }, 2000, "the whole ends"));
    EXPECT_FALSE(all.exception());
    EXPECT_EQ(steps.trace.ended, 3);
}

TEST(AwaitAll, TheFirstFailureEndsTheOthersWhereTheyWaitAndIsRaised) {
    Steps steps(3);
    Task<void> all = awaitAll(steps.tasks());
    all.start();
    steps.gates[1].complete(false);
    ASSERT_TRUE(runUntil([&] { return all.finished(); }, 2000, "the whole ends"));
    ASSERT_TRUE(all.exception());
    EXPECT_THROW(std::rethrow_exception(all.exception()), std::runtime_error);
    EXPECT_EQ(steps.trace.gone, 3) << "the two still waiting were ended before the whole ended";

    // Their gates opening later resumes nothing.
    steps.gates[0].complete(true);
    steps.gates[2].complete(true);
    runFor(20);
    EXPECT_EQ(steps.trace.ended, 0);
}

TEST(AwaitAll, ATaskThatFailsAtOnceLeavesTheRestUnstarted) {
    Steps steps(3);
    steps.gates[1].complete(false);  // the second fails inside its start
    Task<void> all = awaitAll(steps.tasks());
    all.start();
    EXPECT_EQ(steps.trace.started, 2);
    ASSERT_TRUE(runUntil([&] { return all.finished(); }, 2000, "the whole ends"));
    EXPECT_TRUE(all.exception());
    EXPECT_EQ(steps.trace.gone, 2);
}

TEST(AwaitAll, DestroyingTheAwaitingTaskEndsEveryTask) {
    Steps steps(2);
    {
        Task<void> all = awaitAll(steps.tasks());
        all.start();
        steps.gates[0].complete(true);
        ASSERT_TRUE(runUntil([&] { return steps.trace.ended == 1; }, 2000, "one step ends"));
    }
    EXPECT_EQ(steps.trace.gone, 2);
    steps.gates[1].complete(true);
    runFor(20);
    EXPECT_EQ(steps.trace.ended, 1);
}

TEST(AwaitAll, NoTasksAnswerAtOnce) {
    Task<void> all = awaitAll({});
    all.start();
    EXPECT_TRUE(all.finished());
    EXPECT_FALSE(all.exception());
}

}  // namespace
}  // namespace vesk::kit
