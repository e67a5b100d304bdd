/*
 * Runs numbered generations one at a time: opening one lets operations take leases on it, and
 * stopping, retiring or closing it refuses new leases and waits until the last one is returned.
 * The lifecycle, its command handles and the leases work on one shared State under its mutex, and
 * its condition variable wakes waiters when the lease count reaches zero or a drain ends. The
 * phase goes from idle to open to stopping and back to idle, while the generation number only
 * grows. Retiring and closing are final, since later opens answer closed.
 */
#include "lifecycle_runtime/runtime_lifecycle.h"

#include <atomic>
#include <limits>
#include <optional>
#include <utility>

namespace vesk::runtime {
namespace {

using LeaseState = RuntimeOperationLease::State;
using Phase = RuntimeLifecyclePhase;
using Command = RuntimeCommandCode;

// Erases the entry with its last lease, so the map holds only threads that have leases: a count of
// 2 becomes 1, and the next call removes the key. An unknown thread is ignored.
void decrementThread(LeaseState& state, std::uint32_t thread) {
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

bool callerHoldsLease(const LeaseState& state) {
    const auto found = state.leasesByThread.find(currentRuntimeThreadId());
    return found != state.leasesByThread.end() && found->second > 0;
}

// Runs with the mutex held by `lock`; the wait releases it.
void drainAndStop(LeaseState& state, std::unique_lock<std::mutex>& lock, std::uint64_t generation) {
    // Set before the wait gives up the mutex: beginOperation grants only in the open phase, so
    // from here the lease count can only fall.
    state.phase = Phase::stopping;
    state.changed.wait(lock, [&state] { return state.activeLeases == 0; });
    state.phase = Phase::idle;
    state.stoppedThrough = generation;
    // One pass tells the live watchers and drops the expired ones. generationEnded runs with the
    // mutex held, so a watcher that calls back into this lifecycle from there would deadlock.
    std::erase_if(state.endWatchers, [generation](const std::weak_ptr<RuntimeGenerationEndWatcher>& watcher) {
        const std::shared_ptr<RuntimeGenerationEndWatcher> live = watcher.lock();
        if (live != nullptr) {
            live->generationEnded(generation);
        }
        return live == nullptr;
    });
    state.changed.notify_all();
}

// What a stop or retire of `generation` answers before it changes anything; nothing when it may
// go on. Runs with the mutex held.
std::optional<Command> refuseCommand(const LeaseState& state, RuntimeGeneration generation) {
    if (state.closed) {
        return Command::closed;
    }
    if (generation == 0 || generation != state.currentGeneration) {
        return Command::notCurrent;
    }
    // The drain waits for every lease, so a thread that stopped the generation while holding one
    // would wait for itself.
    if (callerHoldsLease(state)) {
        return Command::callerHoldsLease;
    }
    return std::nullopt;
}

}  // namespace

std::uint32_t currentRuntimeThreadId() noexcept {
    static std::atomic<std::uint32_t> next{1};
    // Relaxed order is enough because only the uniqueness of the number matters. Ids start at 1
    // and stay the same for the life of the thread.
    thread_local const std::uint32_t id = next.fetch_add(1, std::memory_order_relaxed);
    return id;
}

RuntimeOperationLease::RuntimeOperationLease(std::shared_ptr<LeaseState> state,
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
    // Returning before the lock matters to beginOperation, which builds the lease with the mutex
    // held: a move on that same thread must not lock it again.
    if (here == thread_) {
        return;
    }
    const std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->activeLeases > 0) {
        // Moves one count to the new holder, so that callerHoldsLease refuses a stop from the
        // thread that now owns this lease.
        decrementThread(*state_, thread_);
        ++state_->leasesByThread[here];
    }
    thread_ = here;
}

void RuntimeOperationLease::release() noexcept {
    if (!state_) {
        return;
    }
    // The local pointer is declared before the lock and so destroyed after it: the State and its
    // mutex outlive the unlock even when this lease was the last owner. Emptying state_ makes a
    // second release do nothing.
    const std::shared_ptr<LeaseState> state = std::move(state_);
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

RuntimeLifecycleCommandHandle::RuntimeLifecycleCommandHandle(std::shared_ptr<LeaseState> state)
    : state_(std::move(state)) {}

RuntimeOpenAnswer RuntimeLifecycleCommandHandle::openGeneration() {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    LeaseState& s = *state_;
    if (s.closed || s.retired) {
        return {RuntimeOpenCode::closed, 0, false};
    }
    if (s.phase == Phase::open) {
        return {RuntimeOpenCode::alreadyOpen, s.currentGeneration, true};
    }
    if (s.phase == Phase::stopping) {
        return {RuntimeOpenCode::stopping, 0, false};
    }
    // Refusing at the maximum keeps the number from wrapping to 0, which the other calls treat as
    // no generation.
    if (s.currentGeneration == std::numeric_limits<std::uint64_t>::max()) {
        return {RuntimeOpenCode::exhausted, 0, false};
    }
    ++s.currentGeneration;
    s.phase = Phase::open;
    return {RuntimeOpenCode::opened, s.currentGeneration, true};
}

RuntimeCommandAnswer RuntimeLifecycleCommandHandle::stopGeneration(RuntimeGeneration generation) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    LeaseState& s = *state_;
    if (const std::optional<Command> refused = refuseCommand(s, generation)) {
        return {*refused};
    }
    if (s.phase == Phase::idle) {
        return {Command::alreadyDone};
    }
    if (s.phase == Phase::stopping) {
        // Waits on stoppedThrough and not on the phase, because another thread may open the next
        // generation before this one wakes: with 4 open, a waiter for 3 still finds stoppedThrough
        // at 3 and returns.
        s.changed.wait(lock, [&s, generation] { return s.stoppedThrough >= generation || s.closed; });
        return {s.closed ? Command::closed : Command::done};
    }
    drainAndStop(s, lock, generation);
    return {Command::done};
}

RuntimeCommandAnswer RuntimeLifecycleCommandHandle::retireGeneration(RuntimeGeneration generation) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    LeaseState& s = *state_;
    if (const std::optional<Command> refused = refuseCommand(s, generation)) {
        return {*refused};
    }
    const bool wasRetired = s.retired;
    // Set before the drain can release the mutex, so that no generation opens afterwards. Unlike a
    // stop, a retire of an idle generation still runs the drain, which ends at once and tells the
    // watchers again.
    s.retired = true;
    drainAndStop(s, lock, generation);
    if (s.closed) {
        return {Command::closed};
    }
    return {wasRetired ? Command::alreadyDone : Command::done};
}

RuntimeLifecycle::RuntimeLifecycle()
    : state_(std::make_shared<LeaseState>()), commands_(state_) {}

RuntimeLifecycle::~RuntimeLifecycle() { close(); }

void RuntimeLifecycle::close() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    LeaseState& s = *state_;
    s.closed = true;
    if (s.phase == Phase::idle) {
        s.changed.notify_all();
    } else if (s.phase == Phase::stopping) {
        // A stop or retire in progress finishes the drain and broadcasts.
        s.changed.notify_all();
        s.changed.wait(lock, [&s] { return s.phase == Phase::idle; });
    } else {
        drainAndStop(s, lock, s.currentGeneration);
    }
}

void RuntimeLifecycle::watchGenerationEnds(std::weak_ptr<RuntimeGenerationEndWatcher> watcher) {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    // Services built per call register a watcher each time; dropping the gone ones here keeps the
    // list (and the memory each weak reference pins) to the watchers alive now, however long the
    // generation runs.
    std::erase_if(state_->endWatchers,
                  [](const std::weak_ptr<RuntimeGenerationEndWatcher>& watcher) { return watcher.expired(); });
    state_->endWatchers.push_back(std::move(watcher));
}

bool RuntimeLifecycle::isCurrent(RuntimeGeneration generation) {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return !state_->closed && state_->phase == Phase::open && generation != 0 &&
           generation == state_->currentGeneration;
}

RuntimeLeaseAnswer RuntimeLifecycle::beginOperation(RuntimeGeneration generation) {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    LeaseState& s = *state_;
    // Tested before closed, so the current generation still answers stopping during a drain begun
    // by close, and stale once that drain is over.
    if (s.phase == Phase::stopping && generation == s.currentGeneration) {
        return {RuntimeLeaseCode::stopping, {}};
    }
    if (!s.closed && s.phase == Phase::open && generation != 0 && generation == s.currentGeneration) {
        const std::uint32_t thread = currentRuntimeThreadId();
        ++s.activeLeases;
        ++s.leasesByThread[thread];
        return {RuntimeLeaseCode::granted, RuntimeOperationLease(state_, thread)};
    }
    return {RuntimeLeaseCode::stale, {}};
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
