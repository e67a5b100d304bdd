// RefreshLifecycle with scripted passes on the real event loop and its single-shot timers: the
// back-off sequence and its reset, parking, the explicit refresh during a back-off, coalescing,
// holds, and a pass that throws. Waits are milliseconds; intervals are checked only from below.
#include "app/peers/refresh_lifecycle.h"

#include "kit/coroutine/timer_wait.h"
#include "kit/support/event_loop.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace vesk::app {
namespace {

using Outcome = RefreshLifecycle::Outcome;
using kit::testing::runFor;
using kit::testing::runUntil;

constexpr int kRefreshLifecycleDeadlineMs = 10000;

// The lowest reading a Qt coarse timer of `interval` ms can give.
qint64 atLeast(int interval) {
    // Qt's coarse timers may fire up to 5 % early, and 2 ms more are allowed for rounding of the
    // readings. In integer arithmetic 120 gives 114 - 2 = 112, and 10 gives 9 - 2 = 7.
    return interval * 95 / 100 - 2;
}

// Passes that answer a script of outcomes (Applied once it runs out), each after `passMs`, and
// record when they start and end and the back-off they found.
class ScriptedPasses {
public:
    std::deque<Outcome> outcomes;
    // At 0 a pass does not suspend at all; a positive value keeps it open on a timer, so a test
    // can act while it runs.
    int passMs = 0;
    bool throwNext = false;
    // endedMs stays -1 until the pass gets past its wait, and destroyed is set only if its
    // coroutine is torn down before that.
    struct Pass {
        qint64 startedMs = 0;
        qint64 endedMs = -1;
        int delayAtStart = 0;
        bool destroyed = false;
    };
    std::deque<Pass> passes;
    RefreshLifecycle* lifecycle = nullptr;

    // The returned function holds this, so the object must stay in place and outlive the lifecycle
    // that calls it.
    RefreshLifecycle::Pass function() {
        return [this] { return run(); };
    }

    ScriptedPasses() { clock_.start(); }

private:
    // A cancelled coroutine runs no more statements, but its locals are still destroyed. This
    // destructor is therefore the one place where a pass cut off at its co_await can be noticed.
    // It keeps an index and not a reference, so it does not depend on where the record is stored.
    struct DestroyedMark {
        ScriptedPasses* owner;
        std::size_t index;
        bool ended = false;
        ~DestroyedMark() {
            if (!ended) owner->passes[index].destroyed = true;
        }
    };

    kit::Task<Outcome> run() {
        // The delay is read before the outcome is known, so it is the wait that will follow if
        // this pass fails.
        passes.push_back(Pass{clock_.elapsed(), -1, lifecycle ? lifecycle->delayMs() : 0, false});
        DestroyedMark mark{this, passes.size() - 1};
        if (passMs > 0) {
            kit::TimerWait work(passMs);
            co_await work;
        }
        // Set before the throw below, so a pass that throws counts as ended and not as destroyed.
        mark.ended = true;
        passes.back().endedMs = clock_.elapsed();
        // The flag is cleared first, so only one pass throws, and a throwing pass takes no outcome
        // from the script.
        if (throwNext) {
            throwNext = false;
            throw std::runtime_error("pass failed badly");
        }
        Outcome outcome = Outcome::Applied;
        if (!outcomes.empty()) {
            outcome = outcomes.front();
            outcomes.pop_front();
        }
        co_return outcome;
    }

    QElapsedTimer clock_;
};

// The order of the members matters. scripted is built first because the lifecycle's initialiser
// takes its function, and it is destroyed last because tearing down the lifecycle may destroy a
// suspended pass, whose mark then writes into scripted.passes.
struct Harness {
    explicit Harness(int firstRetryMs, int retryCapMs) : lifecycle(scripted.function(), firstRetryMs, retryCapMs) {
        scripted.lifecycle = &lifecycle;
    }
    ScriptedPasses scripted;
    RefreshLifecycle lifecycle;

    // Counts passes that have started, so the last one may still be running; idle() is needed
    // before checking what it left behind.
    bool passesReach(std::size_t count) {
        return runUntil([&] { return scripted.passes.size() >= count; }, kRefreshLifecycleDeadlineMs,
                        std::to_string(count) + " passes");
    }
    bool idle() {
        return runUntil([&] { return !lifecycle.running(); }, kRefreshLifecycleDeadlineMs, "run ended");
    }
};

TEST(RefreshLifecycleTest, FailuresBackOffByDoublingToTheCapAndOneSuccessResetsTheWait) {
    // The shipped waits are 1000 … 32000 ms, then 60000 ms; here each is a hundredth.
    Harness h(10, 600);
    // Eight failures and one success make nine passes with eight waits between them. The wait
    // doubles from 10 to 320; the next doubling would be 640, is held at 600 and stays there.
    h.scripted.outcomes = {Outcome::Failed, Outcome::Failed, Outcome::Failed, Outcome::Failed, Outcome::Failed,
                           Outcome::Failed, Outcome::Failed, Outcome::Failed, Outcome::Applied};
    h.lifecycle.want();
    h.lifecycle.kick(0);
    ASSERT_TRUE(h.passesReach(9));
    ASSERT_TRUE(h.idle());
    const std::vector<int> waits{10, 20, 40, 80, 160, 320, 600, 600};
    for (std::size_t i = 0; i < waits.size(); ++i) {
        EXPECT_EQ(h.scripted.passes[i].delayAtStart, waits[i]) << "pass " << i;
        // The gap runs from the end of one pass to the start of the next, so the time spent in the
        // pass itself is not counted as waiting.
        EXPECT_GE(h.scripted.passes[i + 1].startedMs - h.scripted.passes[i].endedMs, atLeast(waits[i])) << "wait " << i;
    }
    EXPECT_EQ(h.lifecycle.delayMs(), 10) << "Applied resets the back-off";
    EXPECT_FALSE(h.lifecycle.isWanted());

    // These passes are numbers 9 and 10 in the same record, because the harness keeps the nine
    // from above.
    h.scripted.outcomes = {Outcome::Failed, Outcome::Applied};
    h.lifecycle.want();
    h.lifecycle.kick(0);
    ASSERT_TRUE(h.passesReach(11));
    EXPECT_EQ(h.scripted.passes[9].delayAtStart, 10) << "the failure after a success waits the first wait again";
    EXPECT_GE(h.scripted.passes[10].startedMs - h.scripted.passes[9].endedMs, atLeast(10));
}

TEST(RefreshLifecycleTest, ADelayedKickWaitsBeforeItsPass) {
    Harness h(10, 600);
    QElapsedTimer clock;
    clock.start();
    h.lifecycle.want();
    // want() marks the work and kick() starts the run; the script is empty, so the pass is Applied
    // and clears the mark. That is why the second kick starts nothing.
    h.lifecycle.kick(120);
    ASSERT_TRUE(h.passesReach(1));
    EXPECT_GE(clock.elapsed(), atLeast(120));
    h.lifecycle.kick(0);  // nothing wanted: no run
    runFor(50);
    EXPECT_EQ(h.scripted.passes.size(), 1U);
}

TEST(RefreshLifecycleTest, ADeferredPassParksUntilTheNextKick) {
    Harness h(10, 600);
    h.scripted.outcomes = {Outcome::Deferred};
    h.lifecycle.want();
    h.lifecycle.kick(0);
    ASSERT_TRUE(h.passesReach(1));
    ASSERT_TRUE(h.idle());
    EXPECT_TRUE(h.lifecycle.isWanted());
    EXPECT_TRUE(h.lifecycle.isDeferred());
    // Ten times the first retry wait, so a Deferred outcome wrongly treated as a failure would
    // have produced another pass by now.
    runFor(100);
    EXPECT_EQ(h.scripted.passes.size(), 1U) << "parked: no retry";
    EXPECT_EQ(h.lifecycle.delayMs(), 10) << "Deferred does not touch the back-off";

    // Reads the flag and clears it in one step. The want is still there, so the kick alone is
    // enough to run the pass again.
    EXPECT_TRUE(h.lifecycle.takeDeferred());
    EXPECT_FALSE(h.lifecycle.isDeferred());
    h.lifecycle.kick(0);
    ASSERT_TRUE(h.passesReach(2));
}

TEST(RefreshLifecycleTest, AnExplicitRefreshDuringABackOffPassesAtOnceAndKeepsTheDoubledWait) {
    // The waits are longer than the 10000 ms deadline, so a second pass within the test can only
    // come from refreshNow().
    Harness h(16000, 60000);
    h.scripted.outcomes = {Outcome::Failed, Outcome::Failed};
    h.lifecycle.want();
    h.lifecycle.kick(0);
    ASSERT_TRUE(runUntil([&] { return h.lifecycle.isWaiting(); }, kRefreshLifecycleDeadlineMs, "backing off"));
    // The value is already doubled while the 16000 ms wait is still running: it names the next
    // wait, not the current one. After the second failure 64000 is capped to 60000.
    EXPECT_EQ(h.lifecycle.delayMs(), 32000);

    h.lifecycle.refreshNow();  // cuts the 16000 ms wait short
    ASSERT_TRUE(h.passesReach(2));
    ASSERT_TRUE(runUntil([&] { return h.lifecycle.isWaiting(); }, kRefreshLifecycleDeadlineMs, "backing off again"));
    EXPECT_EQ(h.scripted.passes[1].delayAtStart, 32000) << "this failure waits the doubled value, not the first";
    EXPECT_EQ(h.lifecycle.delayMs(), 60000);

    // Ends the long wait at once; no turn of the event loop is needed before the flags are clear.
    h.lifecycle.cancel();
    EXPECT_FALSE(h.lifecycle.isWaiting()) << "a destroyed wait clears the flag";
    EXPECT_FALSE(h.lifecycle.running());
}

TEST(RefreshLifecycleTest, RequestsDuringAPassGiveExactlyOneMorePass) {
    Harness h(10, 600);
    // Keeps the first pass open long enough for the requests below to arrive while it is still
    // running.
    h.scripted.passMs = 60;
    h.lifecycle.want();
    h.lifecycle.kick(0);
    ASSERT_TRUE(h.passesReach(1));
    // Three rounds of requests must merge into one repeat, giving 2 passes and not 4. The 120 ms
    // of the kick is dropped because a run already exists, which the upper limit on the gap
    // checks.
    for (int i = 0; i < 3; ++i) {
        h.lifecycle.want();
        h.lifecycle.kick(120);  // the running loop takes it; no second run, no delay
        h.lifecycle.refreshNow();  // inside a pass: left alone
    }
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.scripted.passes.size(), 2U);
    EXPECT_GE(h.scripted.passes[1].startedMs, h.scripted.passes[0].endedMs);
    EXPECT_LT(h.scripted.passes[1].startedMs - h.scripted.passes[0].endedMs, 120) << "no delay before the repeat";
}

TEST(RefreshLifecycleTest, AHoldDestroysTheRunningPassWhichRunsAgainAfterTheLastRelease) {
    Harness h(10, 600);
    // Far longer than the test needs, so the pass is certainly suspended on its timer when hold()
    // comes.
    h.scripted.passMs = 5000;
    h.lifecycle.want();
    h.lifecycle.kick(0);
    ASSERT_TRUE(h.passesReach(1));
    h.lifecycle.hold();
    // Checked without turning the event loop, so the pass has to be destroyed inside hold()
    // itself. The work was not finished, which is why it stays wanted.
    EXPECT_TRUE(h.scripted.passes[0].destroyed);
    EXPECT_FALSE(h.lifecycle.running());
    EXPECT_TRUE(h.lifecycle.isWanted());

    h.scripted.passMs = 0;
    // Holds are counted: this is the second, the first release leaves one, and only the release
    // that reaches zero starts the wanted pass, without a further kick.
    h.lifecycle.hold();
    h.lifecycle.want();
    h.lifecycle.kick(0);  // held: nothing starts
    h.lifecycle.release();
    runFor(50);
    EXPECT_EQ(h.scripted.passes.size(), 1U) << "one hold is still taken";
    h.lifecycle.release();
    ASSERT_TRUE(h.passesReach(2));
    ASSERT_TRUE(h.idle());
    EXPECT_FALSE(h.lifecycle.isWanted());
}

TEST(RefreshLifecycleTest, APassThatThrowsEndsTheRunWithoutAnotherPass) {
    Harness h(10, 600);
    h.scripted.throwNext = true;
    h.lifecycle.want();
    h.lifecycle.kick(0);
    ASSERT_TRUE(h.passesReach(1));
    ASSERT_TRUE(h.idle());
    // An exception is not handled like Failed: the want is dropped, so there is no back-off and no
    // retry. The 50 ms below is five times the first retry wait, enough for a wrong retry to show.
    EXPECT_FALSE(h.lifecycle.isWanted());
    runFor(50);
    EXPECT_EQ(h.scripted.passes.size(), 1U);
    h.lifecycle.want();
    h.lifecycle.kick(0);
    ASSERT_TRUE(h.passesReach(2)) << "the next request runs normally";
}

}  // namespace
}  // namespace vesk::app
