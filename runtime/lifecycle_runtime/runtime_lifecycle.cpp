#include "lifecycle_runtime/runtime_lifecycle.h"

#include <atomic>
#include <limits>
#include <utility>

namespace vesk::runtime {
namespace {

using State = RuntimeOperationLease::State;

void decrementThread(State& state, std::uint32_t thread) {
    const auto found = state.leasesByThread.find(thread);
    if (found == state.leasesByThread.end()) {
        return;
    }
    if (found->second <= 1) {
        state.leasesByThread.erase(found);
    } else {
        --found->second;
    }
}

bool callerHoldsLease(const State& state) {
    const auto found = state.leasesByThread.find(currentRuntimeThreadId());
    return found != state.leasesByThread.end() && found->second > 0;
}

// Runs with the mutex held by `lock`; the wait releases it.
void drainAndStop(State& state, std::unique_lock<std::mutex>& lock, std::uint64_t generation) {
    state.phase = 2;
    state.changed.wait(lock, [&state] { return state.activeLeases == 0; });
    state.phase = 0;
    state.stoppedThrough = generation;
    state.changed.notify_all();
}

}  // namespace

std::uint32_t currentRuntimeThreadId() noexcept {
    static std::atomic<std::uint32_t> next{1};
    thread_local const std::uint32_t id = next.fetch_add(1, std::memory_order_relaxed);
    return id;
}

RuntimeOperationLease::RuntimeOperationLease(std::shared_ptr<State> state,
                                             std::uint32_t thread) noexcept
    : state_(std::move(state)), thread_(thread) {}

RuntimeOperationLease::RuntimeOperationLease(RuntimeOperationLease&& other) noexcept
    : state_(std::move(other.state_)), thread_(other.thread_) {
    other.state_.reset();
    adoptOnCurrentThread();
}

RuntimeOperationLease& RuntimeOperationLease::operator=(RuntimeOperationLease&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
        other.state_.reset();
        thread_ = other.thread_;
        adoptOnCurrentThread();
    }
    return *this;
}

RuntimeOperationLease::~RuntimeOperationLease() { release(); }

void RuntimeOperationLease::adoptOnCurrentThread() noexcept {
    if (!state_) {
        return;
    }
    const std::uint32_t here = currentRuntimeThreadId();
    if (here == thread_) {
        return;
    }
    const std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->activeLeases > 0) {
        decrementThread(*state_, thread_);
        ++state_->leasesByThread[here];
    }
    thread_ = here;
}

void RuntimeOperationLease::release() noexcept {
    if (!state_) {
        return;
    }
    const std::shared_ptr<State> state = std::move(state_);
    state_.reset();
    const std::lock_guard<std::mutex> lock(state->mutex);
    if (state->activeLeases > 0) {
        --state->activeLeases;
        decrementThread(*state, thread_);
        if (state->activeLeases == 0) {
            state->changed.notify_all();
        }
    }
}

RuntimeLifecycleCommandHandle::RuntimeLifecycleCommandHandle(std::shared_ptr<State> state)
    : state_(std::move(state)) {}

RuntimeOpenAnswer RuntimeLifecycleCommandHandle::openGeneration() {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    State& s = *state_;
    if (s.closed || s.retired) {
        return {4, 0, false};
    }
    if (s.phase == 1) {
        return {1, s.currentGeneration, true};
    }
    if (s.phase == 2) {
        return {2, 0, false};
    }
    if (s.currentGeneration == std::numeric_limits<std::uint64_t>::max()) {
        return {3, 0, false};
    }
    ++s.currentGeneration;
    s.phase = 1;
    return {0, s.currentGeneration, true};
}

RuntimeCommandAnswer RuntimeLifecycleCommandHandle::stopGeneration(RuntimeGeneration generation) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    State& s = *state_;
    if (s.closed) {
        return {4};
    }
    if (generation == 0 || generation != s.currentGeneration) {
        return {2};
    }
    if (callerHoldsLease(s)) {
        return {3};
    }
    if (s.phase == 0) {
        return {1};
    }
    if (s.phase == 2) {
        s.changed.wait(lock, [&s, generation] { return s.stoppedThrough >= generation || s.closed; });
        return {s.closed ? 4u : 0u};
    }
    drainAndStop(s, lock, generation);
    return {0};
}

RuntimeCommandAnswer RuntimeLifecycleCommandHandle::retireGeneration(RuntimeGeneration generation) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    State& s = *state_;
    if (s.closed) {
        return {4};
    }
    if (generation == 0 || generation != s.currentGeneration) {
        return {2};
    }
    if (callerHoldsLease(s)) {
        return {3};
    }
    const bool wasRetired = s.retired;
    s.retired = true;
    drainAndStop(s, lock, generation);
    if (s.closed) {
        return {4};
    }
    return {wasRetired ? 1u : 0u};
}

RuntimeLifecycle::RuntimeLifecycle()
    : state_(std::make_shared<State>()), commands_(state_) {}

RuntimeLifecycle::~RuntimeLifecycle() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    State& s = *state_;
    s.closed = true;
    if (s.phase == 0) {
        s.changed.notify_all();
    } else if (s.phase == 2) {
        // A stop or retire in progress finishes the drain and broadcasts.
        s.changed.notify_all();
        s.changed.wait(lock, [&s] { return s.phase == 0; });
    } else {
        drainAndStop(s, lock, s.currentGeneration);
    }
}

bool RuntimeLifecycle::isCurrent(RuntimeGeneration generation) {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return !state_->closed && state_->phase == 1 && generation != 0 &&
           generation == state_->currentGeneration;
}

RuntimeLeaseAnswer RuntimeLifecycle::beginOperation(RuntimeGeneration generation) {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    State& s = *state_;
    if (s.phase == 2 && generation == s.currentGeneration) {
        return {2, {}};
    }
    if (!s.closed && s.phase == 1 && generation != 0 && generation == s.currentGeneration) {
        const std::uint32_t thread = currentRuntimeThreadId();
        ++s.activeLeases;
        ++s.leasesByThread[thread];
        return {0, RuntimeOperationLease(state_, thread)};
    }
    return {1, {}};
}

RuntimeOpenAnswer RuntimeLifecycle::openGeneration() { return commands_.openGeneration(); }

RuntimeCommandAnswer RuntimeLifecycle::stopGeneration(RuntimeGeneration generation) {
    return commands_.stopGeneration(generation);
}

RuntimeCommandAnswer RuntimeLifecycle::retireGeneration(RuntimeGeneration generation) {
    return commands_.retireGeneration(generation);
}

std::unique_ptr<RuntimeLifecycleCommandHandle> RuntimeLifecycle::commandHandle() const {
    return std::make_unique<RuntimeLifecycleCommandHandle>(state_);
}

}  // namespace vesk::runtime
