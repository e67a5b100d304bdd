// Runtime generations and the leases that keep an operation inside one generation.
//
// Every operation presents the generation its caller believes current and takes a lease on it
// before touching anything; a stop of that generation waits until every lease has ended, so no
// operation of an old session is still running, or can start, once the stop returns.
#pragma once

#include <cstdint>
#include <memory>

namespace vesk::runtime {

// The reason every leased operation answers when its generation is no longer the current one.
inline constexpr char kStaleGenerationReason[] = "stale_generation";

// 0 is never current; generations are numbered 1, 2, 3, ... within one lifecycle.
using RuntimeGeneration = std::uint64_t;

// Move-only proof that an operation runs on the current generation. Releasing or destroying a
// granted lease ends it; it may outlive the lifecycle that granted it.
class RuntimeOperationLease {
public:
    struct State;

    RuntimeOperationLease() noexcept = default;
    RuntimeOperationLease(std::shared_ptr<State> state, std::uint32_t thread) noexcept;
    RuntimeOperationLease(RuntimeOperationLease&& other) noexcept;
    RuntimeOperationLease& operator=(RuntimeOperationLease&& other) noexcept;
    RuntimeOperationLease(const RuntimeOperationLease&) = delete;
    RuntimeOperationLease& operator=(const RuntimeOperationLease&) = delete;
    ~RuntimeOperationLease();

    [[nodiscard]] bool granted() const noexcept { return state_ != nullptr; }
    void release() noexcept;

private:
    // Moves the per-thread count over when the lease arrives on another thread.
    void adoptOnCurrentThread() noexcept;

    std::shared_ptr<State> state_;
    std::uint32_t thread_ = 0;
};

// Callers treat every code but granted as "stale_generation".
enum class RuntimeLeaseCode : std::uint32_t {
    granted = 0,
    stale = 1,     // not the current generation, or no generation is open
    stopping = 2,  // the generation is being stopped or retired
};

struct RuntimeLeaseAnswer {
    RuntimeLeaseCode code = RuntimeLeaseCode::stale;
    RuntimeOperationLease lease;

    [[nodiscard]] bool granted() const noexcept { return code == RuntimeLeaseCode::granted && lease.granted(); }
};

// Told when a generation has ended: stopped, retired, or closed with its lifecycle. Services
// that keep something for the life of a generation drop it here.
class RuntimeGenerationEndWatcher {
public:
    virtual ~RuntimeGenerationEndWatcher() = default;
    // Called once every operation of `generation` has ended, under the lifecycle's own lock: it
    // must be quick and must not call the lifecycle.
    virtual void generationEnded(RuntimeGeneration generation) noexcept = 0;
};

class RuntimeLifecyclePort {
public:
    virtual ~RuntimeLifecyclePort() = default;
    [[nodiscard]] virtual bool isCurrent(RuntimeGeneration generation) = 0;
    [[nodiscard]] virtual RuntimeLeaseAnswer beginOperation(RuntimeGeneration generation) = 0;
    // Tells `watcher` of every generation that ends from now on, for as long as it lives. A
    // lifecycle without ends to tell (a test's) may ignore it.
    virtual void watchGenerationEnds(std::weak_ptr<RuntimeGenerationEndWatcher> watcher) { (void)watcher; }
};

enum class RuntimeOpenCode : std::uint32_t {
    opened = 0,
    alreadyOpen = 1,  // the open generation is answered
    stopping = 2,
    exhausted = 3,    // no generation number is left
    closed = 4,       // closed or retired
};

struct RuntimeOpenAnswer {
    RuntimeOpenCode code = RuntimeOpenCode::closed;
    RuntimeGeneration generation = 0;
    bool hasGeneration = false;
};

enum class RuntimeCommandCode : std::uint32_t {
    done = 0,
    alreadyDone = 1,       // stop: not open any more; retire: already retired
    notCurrent = 2,        // not the current generation
    callerHoldsLease = 3,  // the calling thread holds a lease, so waiting would never end
    closed = 4,
};

struct RuntimeCommandAnswer {
    RuntimeCommandCode code = RuntimeCommandCode::closed;
};

class RuntimeLifecycleCommandPort {
public:
    virtual ~RuntimeLifecycleCommandPort() = default;
    [[nodiscard]] virtual RuntimeOpenAnswer openGeneration() = 0;
    [[nodiscard]] virtual RuntimeCommandAnswer stopGeneration(RuntimeGeneration generation) = 0;
    [[nodiscard]] virtual RuntimeCommandAnswer retireGeneration(RuntimeGeneration generation) = 0;
};

}  // namespace vesk::runtime
