// RefreshLifecycle: the run loop, kicks, holds and the back-off (see the header's contract).
#include "app/peers/refresh_lifecycle.h"

#include "kit/coroutine/timer_wait.h"

#include <algorithm>
#include <utility>

namespace vesk::app {

namespace {

// Clears a flag on every way out of a scope, the destruction of a suspended frame included.
class ClearOnExit {
public:
    explicit ClearOnExit(bool& flag) : flag_(flag) {}
    ~ClearOnExit() { flag_ = false; }
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;

private:
    bool& flag_;
};

}  // namespace

RefreshLifecycle::RefreshLifecycle(Pass pass, int firstRetryMs, int retryCapMs)
    : pass_(std::move(pass)), firstRetryMs_(firstRetryMs), retryCapMs_(retryCapMs), delayMs_(firstRetryMs) {}

RefreshLifecycle::~RefreshLifecycle() {
    // The run refers to the pass function and to this object: it goes first.
    cancel();
}

void RefreshLifecycle::kick(int delayMs) {
    if (running()) return;  // the running loop sees `wanted`
    if (holds_ > 0) return;
    if (!wanted_) return;
    currentRun_ = run(delayMs);  // a finished run stored here is destroyed by the assignment
    currentRun_.start();
}

void RefreshLifecycle::hold() {
    ++holds_;
    if (running()) {
        // The catalogue serves one call at a time: the holder's call must not meet a pass.
        currentRun_ = kit::Task<void>{};
        wanted_ = true;
    }
}

void RefreshLifecycle::release() {
    --holds_;
    if (holds_ == 0) kick(0);
}

void RefreshLifecycle::refreshNow() {
    wanted_ = true;
    if (waiting_) currentRun_ = kit::Task<void>{};
    kick(0);
}

bool RefreshLifecycle::takeDeferred() {
    return std::exchange(deferred_, false);
}

void RefreshLifecycle::cancel() {
    currentRun_ = kit::Task<void>{};
}

kit::Task<void> RefreshLifecycle::run(int delayMs) {
    if (delayMs >= 1) {
        kit::TimerWait pause(delayMs);
        co_await pause;
    }
    while (wanted_) {
        wanted_ = false;
        kit::Task<Outcome> pass = pass_();
        const Outcome outcome = co_await pass;
        switch (outcome) {
        case Outcome::Applied:
            delayMs_ = firstRetryMs_;
            break;
        case Outcome::Deferred:
            wanted_ = true;
            deferred_ = true;
            co_return;
        case Outcome::Failed: {
            wanted_ = true;
            waiting_ = true;
            const ClearOnExit clearWaiting(waiting_);
            const int wait = delayMs_;
            delayMs_ = std::min(2 * delayMs_, retryCapMs_);
            kit::TimerWait backOff(wait);
            co_await backOff;
            break;
        }
        default:
            break;  // an unknown answer repeats only when asked for; the back-off stays
        }
    }
}

}  // namespace vesk::app
