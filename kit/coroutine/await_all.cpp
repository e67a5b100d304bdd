#include "kit/coroutine/await_all.h"

#include "kit/coroutine/completion.h"

#include <exception>
#include <memory>
#include <utility>

namespace vesk::kit {
namespace {

// What the watchers of one awaitAll share; `ended` completes when the last task ended or the first raised.
struct Joint {
    std::size_t running = 0;
    std::exception_ptr failure;
    Completion<bool> ended;
};

// Awaits one task and reports its end to the joint. Owns the task: destroying the watcher destroys it.
Task<void> watched(Task<void> task, std::shared_ptr<Joint> joint) {
    try {
        co_await task;
    } catch (...) {
        if (!joint->failure) joint->failure = std::current_exception();
        joint->ended.complete(true);
    }
    if (--joint->running == 0) joint->ended.complete(true);
}

}  // namespace

Task<void> awaitAll(std::vector<Task<void>> tasks) {
    if (tasks.empty()) co_return;
    const auto joint = std::make_shared<Joint>();
    // Counted before any starts: a task that ends inside its start must not complete the joint for the rest.
    joint->running = tasks.size();
    std::vector<Task<void>> watchers;
    watchers.reserve(tasks.size());
    for (Task<void>& task : tasks) {
        watchers.push_back(watched(std::move(task), joint));
        watchers.back().start();
        if (joint->failure) break;
    }
    tasks.clear();  // the ones a failure left unstarted
    const Completion<bool> ended = joint->ended;
    co_await ended;
    watchers.clear();  // ends those still running after a failure
    if (joint->failure) std::rethrow_exception(joint->failure);
}

}  // namespace vesk::kit
