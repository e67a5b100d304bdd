// Running the Qt event loop in tests until something has happened, with a deadline. A deadline
// that passes is a test failure naming the step that did not finish.
#pragma once

#include "kit/coroutine/task.h"

#include <functional>
#include <string>

namespace vesk::kit::testing {

// Runs the event loop until `done` answers true (true) or `deadlineMs` pass (a failure naming
// `step`, false).
bool runUntil(const std::function<bool()>& done, int deadlineMs, const std::string& step);

// Runs the event loop for `milliseconds`, for cases that check that nothing happens.
void runFor(int milliseconds);

// Starts the task and runs the event loop until its body ends or the deadline passes.
template <typename T>
bool runTask(Task<T>& task, int deadlineMs, const std::string& step) {
    task.start();
    return runUntil([&task] { return task.finished(); }, deadlineMs, step);
}

}  // namespace vesk::kit::testing
