// RefreshLifecycle: what runs one list's refresh pass and when. It coalesces requests, waits a
// short delay before a pass when asked to, retries failed passes with a doubling back-off, parks a
// pass that cannot run until the owner kicks it again, and starts nothing while a hold is taken.
//
// Contract:
// - At most one run exists; a run loops while a pass is wanted, so any number of requests made
//   while it runs give exactly one more pass after the current one.
// - Outcomes: Applied resets the back-off to its first wait; Deferred parks (wanted and deferred
//   stay set, the run ends); Failed waits the current back-off, doubles it up to the cap and passes
//   again. Neither Deferred nor refreshNow resets the back-off.
// - An exception out of a pass ends the run silently (it stays inside the finished run); wanted is
//   then false, so the list refreshes only on the next request.
// - hold destroys an unfinished run (the pass with it) and marks the pass wanted; the release that
//   gives back the last hold kicks with no delay. Every holder releases exactly once.
// - Destroying the lifecycle destroys its run at any point, then the pass function; a destroyed
//   run resumes nothing and leaves `waiting` cleared.
//
// Plain class; session thread only (the waits are single-shot timers of that thread). No lock.
#pragma once

#include "kit/coroutine/task.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace vesk::app {

class RefreshLifecycle {
public:
    // What one pass answers.
    enum class Outcome : std::uint32_t {
        Applied = 0,   // a fresh list was applied
        Deferred = 1,  // the pass cannot run now; run again when the session is connected
        Failed = 2,    // the pass failed; try again after the back-off
    };

    using Pass = std::function<kit::Task<Outcome>()>;

    // `firstRetryMs` is the first back-off wait (and the wait after every Applied); waits double
    // up to `retryCapMs`.
    RefreshLifecycle(Pass pass, int firstRetryMs, int retryCapMs);
    ~RefreshLifecycle();
    RefreshLifecycle(const RefreshLifecycle&) = delete;
    RefreshLifecycle& operator=(const RefreshLifecycle&) = delete;

    // Marks a pass as asked for; callers do this before kick.
    void want() { wanted_ = true; }
    // Starts a run (after `delayMs` when it is 1 or more) when none is unfinished, no hold is
    // taken and a pass is wanted; otherwise does nothing.
    void kick(int delayMs);
    void hold();
    void release();
    // Wants a pass, cancels a back-off wait (a run inside a pass is left alone and repeats the
    // pass when it ends) and kicks with no delay.
    void refreshNow();
    // Clears and answers the parked flag.
    bool takeDeferred();
    // Destroys the run at any point.
    void cancel();

    bool isWanted() const noexcept { return wanted_; }
    bool isDeferred() const noexcept { return deferred_; }
    bool isWaiting() const noexcept { return waiting_; }
    int holds() const noexcept { return holds_; }
    // The next back-off wait.
    int delayMs() const noexcept { return delayMs_; }
    bool running() const noexcept { return currentRun_.valid() && !currentRun_.finished(); }

private:
    kit::Task<void> run(int delayMs);

    Pass pass_;
    bool wanted_ = false;
    bool deferred_ = false;
    bool waiting_ = false;
    std::int32_t holds_ = 0;
    int firstRetryMs_;
    int retryCapMs_;
    std::int32_t delayMs_;
    kit::Task<void> currentRun_;
};

// One hold on a lifecycle for a scope: taken at construction, given back by release or, at the
// latest, by the destructor (the destruction of a suspended coroutine frame included), exactly once.
class RefreshHold {
public:
    explicit RefreshHold(RefreshLifecycle& lifecycle) : lifecycle_(&lifecycle) { lifecycle_->hold(); }
    ~RefreshHold() { release(); }
    RefreshHold(const RefreshHold&) = delete;
    RefreshHold& operator=(const RefreshHold&) = delete;

    void release() {
        if (RefreshLifecycle* lifecycle = std::exchange(lifecycle_, nullptr)) lifecycle->release();
    }

private:
    RefreshLifecycle* lifecycle_;
};

}  // namespace vesk::app
