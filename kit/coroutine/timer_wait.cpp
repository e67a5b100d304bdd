/*
 * Suspends a coroutine until a single-shot QTimer's timeout signal resumes its handle.
 */
#include "kit/coroutine/timer_wait.h"

#include <QTimer>

namespace vesk::kit {

TimerWait::TimerWait(int milliseconds) : timer_(new QTimer) {
    timer_->setSingleShot(true);
    timer_->setInterval(milliseconds);
}

TimerWait::~TimerWait() {
    timer_->disconnect();
    timer_->stop();
    // Deferred, since the resumed coroutine may destroy this wait while the timer is still
    // emitting timeout.
    timer_->deleteLater();
}

void TimerWait::await_suspend(std::coroutine_handle<> waiting) {
    QObject::connect(timer_, &QTimer::timeout, timer_, [waiting] { waiting.resume(); });
    timer_->start();
}

}  // namespace vesk::kit
