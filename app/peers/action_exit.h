// ActionExit: the clean-up of one people action (clearing the busy flag and the marks it set,
// announcing the end), run when the action's coroutine ends by any road: finishing, an exception,
// or the destruction of its suspended frame. The clean-up must not throw.
#pragma once

#include <functional>
#include <utility>

namespace vesk::app {

class ActionExit {
public:
    explicit ActionExit(std::function<void()> cleanUp) : cleanUp_(std::move(cleanUp)) {}
    ~ActionExit() {
        if (cleanUp_) cleanUp_();
    }
    ActionExit(const ActionExit&) = delete;
    ActionExit& operator=(const ActionExit&) = delete;

private:
    std::function<void()> cleanUp_;
};

}  // namespace vesk::app
