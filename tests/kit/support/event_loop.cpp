/*
 * Processes Qt events in short waits and looks at its end condition between them: a predicate with
 * a deadline in runUntil, only the time in runFor. Everything runs on the calling thread, so
 * handlers fire inside these calls.
 */
#include "kit/support/event_loop.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

namespace vesk::kit::testing {
namespace {

constexpr int kWakeIntervalMs = 5;

}  // namespace

bool runUntil(const std::function<bool()>& done, int deadlineMs, const std::string& step) {
    QDeadlineTimer deadline(deadlineMs);
    QTimer wake;  // keeps the blocking wait short so the deadline and `done` are checked
    wake.start(kWakeIntervalMs);
    QEventLoop loop;
    // `done` is asked before the deadline, so a condition that already holds succeeds even with a
    // deadline of 0.
    while (!done()) {
        if (deadline.hasExpired()) {
            ADD_FAILURE() << "step \"" << step << "\" did not finish within " << deadlineMs << " ms";
            return false;
        }
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void runFor(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    QTimer wake;
    // Without this timer a quiet loop would block in WaitForMoreEvents beyond the requested time.
    wake.start(kWakeIntervalMs);
    QEventLoop loop;
    while (!deadline.hasExpired()) loop.processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace vesk::kit::testing
