// The lifecycle that decides which generation is current, and the command handle that drives it.
//
// The lifecycle, its command handles and every lease share one State; the State lives as long as
// the longest of them, so a lease or handle that outlives the lifecycle sees it closed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ports/runtime_lifecycle_port.h"

namespace vesk::runtime {

enum class RuntimeLifecyclePhase : int {
    idle = 0,
    open = 1,
    stopping = 2,  // draining the leases of the current generation
};

struct RuntimeOperationLease::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t currentGeneration = 0;
    std::uint64_t stoppedThrough = 0;
    std::uint64_t activeLeases = 0;
    std::unordered_map<std::uint32_t, std::uint64_t> leasesByThread;
    RuntimeLifecyclePhase phase = RuntimeLifecyclePhase::idle;
    bool closed = false;
    bool retired = false;
    // Told at the end of every drain, after stoppedThrough is set; gone watchers are dropped then
    // and whenever a watcher registers.
    std::vector<std::weak_ptr<RuntimeGenerationEndWatcher>> endWatchers;
};

// A small stable number for the calling thread, used as the key of leasesByThread.
std::uint32_t currentRuntimeThreadId() noexcept;

class RuntimeLifecycleCommandHandle final : public RuntimeLifecycleCommandPort {
public:
    explicit RuntimeLifecycleCommandHandle(std::shared_ptr<RuntimeOperationLease::State> state);
    RuntimeOpenAnswer openGeneration() override;
    RuntimeCommandAnswer stopGeneration(RuntimeGeneration generation) override;
    RuntimeCommandAnswer retireGeneration(RuntimeGeneration generation) override;

private:
    std::shared_ptr<RuntimeOperationLease::State> state_;
};

class RuntimeLifecycle final : public RuntimeLifecyclePort, public RuntimeLifecycleCommandPort {
public:
    RuntimeLifecycle();
    // Closes: waits for the leases of an open or stopping generation to end.
    ~RuntimeLifecycle() override;
    // The same close while the object stays: from here on no lease is granted and no generation
    // opens. A second close changes nothing. The caller holds no lease of its own.
    void close();
    RuntimeLifecycle(const RuntimeLifecycle&) = delete;
    RuntimeLifecycle& operator=(const RuntimeLifecycle&) = delete;

    bool isCurrent(RuntimeGeneration generation) override;
    RuntimeLeaseAnswer beginOperation(RuntimeGeneration generation) override;
    RuntimeOpenAnswer openGeneration() override;
    RuntimeCommandAnswer stopGeneration(RuntimeGeneration generation) override;
    RuntimeCommandAnswer retireGeneration(RuntimeGeneration generation) override;
    void watchGenerationEnds(std::weak_ptr<RuntimeGenerationEndWatcher> watcher) override;

    // A command handle over the same State, usable after this lifecycle is gone.
    [[nodiscard]] std::unique_ptr<RuntimeLifecycleCommandHandle> commandHandle() const;

private:
    std::shared_ptr<RuntimeOperationLease::State> state_;
    RuntimeLifecycleCommandHandle commands_;
};

}  // namespace vesk::runtime
