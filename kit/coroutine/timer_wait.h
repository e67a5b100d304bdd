// vesk::kit::TimerWait: an awaitable pause on a single-shot QTimer.
//
// Contract: the timer is made on the heap without a parent on the constructing thread, single
// shot, with the given interval, and is not started until the wait is awaited. Awaiting always
// suspends; the coroutine resumes when the timer fires, on the timer's thread, from the event
// loop (never inside await_suspend, even for 0 ms). Destroying the wait, in any state,
// disconnects and stops the timer and releases it with deleteLater, so a wait destroyed before it
// fires never resumes anything.
#pragma once

#include <coroutine>

class QTimer;

namespace vesk::kit {

class TimerWait {
public:
    explicit TimerWait(int milliseconds);
    ~TimerWait();
    TimerWait(const TimerWait&) = delete;
    TimerWait& operator=(const TimerWait&) = delete;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting);
    void await_resume() const noexcept {}

private:
    QTimer* timer_;
};

}  // namespace vesk::kit
