// vesk::kit::Completion<T>: a shared one-shot slot that one side completes and one coroutine
// awaits.
//
// Contract:
// - Copies share one state {optional value, completed flag, registered waiter}.
// - complete(value): the first call stores the value, marks the state complete, posts a 0 ms
//   single-shot timer on the calling thread and answers true; later calls drop their value and
//   answer false. The waiter is resumed by that timer on a later turn of the event loop, never
//   inside complete().
// - Awaiting a completed slot continues at once with the value; otherwise the coroutine is
//   registered as the waiter. Destroying the awaiting side (its frame) deregisters it, so a later
//   completion resumes nothing.
// - The value is moved to the waiter: await a slot once.
//
// Invariants: single-threaded (the completing side and the waiter run on one thread with an event
// loop); at most one waiter is registered.
#pragma once

#include <QTimer>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace vesk::kit {

template <typename T>
class Completion {
    struct State {
        std::optional<T> value;
        bool completed = false;
        std::coroutine_handle<> waiter;
    };

public:
    Completion() : state_(std::make_shared<State>()) {}

    bool completed() const noexcept { return state_->completed; }

    bool complete(T value) {
        if (state_->completed) return false;
        state_->value.emplace(std::move(value));
        state_->completed = true;
        QTimer::singleShot(0, [state = state_] {
            if (std::coroutine_handle<> waiter = std::exchange(state->waiter, {})) waiter.resume();
        });
        return true;
    }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        ~Awaiter() {
            // The frame went away while waiting: nobody may resume it any more.
            if (registered_ && state_->waiter == registeredHandle_) state_->waiter = {};
        }

        bool await_ready() const noexcept { return state_->completed; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept {
            state_->waiter = waiting;
            registeredHandle_ = waiting;
            registered_ = true;
        }
        T await_resume() {
            registered_ = false;
            return std::move(*state_->value);
        }

    private:
        std::shared_ptr<State> state_;
        std::coroutine_handle<> registeredHandle_;
        bool registered_ = false;
    };

    Awaiter operator co_await() const { return Awaiter(state_); }

private:
    std::shared_ptr<State> state_;
};

}  // namespace vesk::kit
