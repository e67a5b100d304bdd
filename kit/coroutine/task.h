// vesk::kit::Task<T>: the lazy coroutine type of every long client operation.
//
// Contract:
// - Calling a coroutine only creates its frame; the body runs when the Task is first awaited or
//   started (initial suspension always suspends).
// - Awaiting transfers control symmetrically: await_suspend returns the awaited frame, and the
//   final suspension returns the awaiting frame, so a chain of awaits does not grow the stack.
// - A body's exception is kept in the promise and rethrown by await_resume in the awaiter; a Task
//   launched with start() keeps it (exception()) and still calls its completion.
// - Destroying a Task destroys its frame wherever it is suspended: the body's live locals are
//   destroyed (an exchange in flight is aborted, a timer wait stops) and nothing resumes later.
//   A Task destroyed before it ran never runs its body.
// - A completion must not destroy its own Task: the frame is still inside its final suspension.
//
// Invariants: single-threaded (the thread that starts or resumes the frame); a frame is either
// awaited by exactly one coroutine or started once; an empty (moved-from) Task is never awaited.
//
// GCC 12 has had faults with temporaries inside co_await expressions: bind the awaited Task to a
// named local first ("auto exchange = runHttpExchange(...); auto outcome = co_await exchange;").
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace vesk::kit {

template <typename T = void>
class Task;

namespace detail {

struct TaskPromiseBase {
    std::coroutine_handle<> continuation;  // the awaiting coroutine; empty until awaited
    std::exception_ptr exception;          // set when the body lets an exception escape
    std::function<void()> completion;      // set only by Task::start

    std::suspend_always initial_suspend() const noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> frame) const noexcept {
            TaskPromiseBase& promise = frame.promise();
            if (promise.continuation) return promise.continuation;
            if (promise.completion) {
                // Moved out first: the promise's slot is empty while the completion runs.
                std::function<void()> completion = std::move(promise.completion);
                promise.completion = nullptr;
                completion();
            }
            return std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() const noexcept { return {}; }

    void unhandled_exception() noexcept { exception = std::current_exception(); }
};

template <typename T>
struct TaskPromise : TaskPromiseBase {
    std::optional<T> value;  // a second stored result replaces the first

    Task<T> get_return_object() noexcept;
    template <typename U = T>
        requires std::is_convertible_v<U&&, T>
    void return_value(U&& result) {
        value.reset();
        value.emplace(std::forward<U>(result));
    }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
};

}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() noexcept = default;
    explicit Task(Handle frame) noexcept : frame_(frame) {}
    Task(Task&& other) noexcept : frame_(std::exchange(other.frame_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            release();
            frame_ = std::exchange(other.frame_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { release(); }

    // True while the Task owns a frame (not moved from, not default-made).
    bool valid() const noexcept { return static_cast<bool>(frame_); }
    // True once the body has ended (returned or thrown); the result stays readable.
    bool finished() const noexcept { return frame_ && frame_.done(); }
    // The exception the finished body let escape, or empty.
    std::exception_ptr exception() const noexcept {
        return frame_ ? frame_.promise().exception : std::exception_ptr{};
    }
    // The value a finished body returned; absent while it runs, after it threw, or for void.
    template <typename U = T>
        requires(!std::is_void_v<U>)
    const std::optional<U>& result() const noexcept {
        return frame_.promise().value;
    }

    // Runs the body on the calling thread until its first suspension. The completion (which may be
    // empty) is called when the body ends and nobody awaits it. Call once, on a fresh Task.
    void start(std::function<void()> completion = {}) {
        promise_type& promise = frame_.promise();
        promise.completion = nullptr;
        promise.completion = std::move(completion);
        frame_.resume();
    }

    // Awaiting: a finished Task answers at once; otherwise the awaited body starts or continues
    // at once by symmetric transfer and resumes the awaiter when it ends.
    bool await_ready() const noexcept { return frame_.done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        frame_.promise().continuation = awaiting;
        return frame_;
    }
    T await_resume() {
        promise_type& promise = frame_.promise();
        if (promise.exception) std::rethrow_exception(promise.exception);
        if constexpr (!std::is_void_v<T>) return std::move(*promise.value);
    }

    // The awaiter refers to the Task, which stays in the awaiting frame (a named local), so
    // awaiting never copies or moves the Task itself.
    struct Awaiter {
        Task& task;
        bool await_ready() const noexcept { return task.await_ready(); }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
            return task.await_suspend(awaiting);
        }
        T await_resume() { return task.await_resume(); }
    };
    Awaiter operator co_await() & noexcept { return Awaiter{*this}; }
    Awaiter operator co_await() && noexcept { return Awaiter{*this}; }

private:
    void release() noexcept {
        if (Handle frame = std::exchange(frame_, {})) frame.destroy();
    }

    Handle frame_;
};

namespace detail {

template <typename T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

}  // namespace detail

}  // namespace vesk::kit
