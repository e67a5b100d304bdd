/*
 * Checks how a lifecycle numbers its generations, leases them to running work and ends them by
 * stop, retire or close. A lease holds an end back until it is released, so the threaded tests
 * take a lease on one thread, start the end on another and release the lease only once the end is
 * seen to have begun. Latches and polling fix that order without sleeps. Each test makes its own
 * lifecycle and numbering starts at 1, which is why the tests can name generations by literal
 * numbers.
 */
#include "lifecycle_runtime/runtime_lifecycle.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <latch>
#include <thread>
#include <vector>

namespace vesk::runtime {
namespace {

// Spins until a begin on `generation` reports the stopping phase: the observable sign that a
// stop has started draining. No timing is involved; the stop thread is certain to get there.
void awaitStopping(RuntimeLifecycle& lifecycle, RuntimeGeneration generation) {
    // Until the stop begins, each poll may be granted a lease; it is a temporary and ends with the
    // condition, so polling does not hold the stop back. The caller must make sure another lease
    // is still held, or the stop could finish between two polls and the loop would see stale
    // forever.
    while (lifecycle.beginOperation(generation).code != RuntimeLeaseCode::stopping) {
        std::this_thread::yield();
    }
}

TEST(RuntimeLifecycleGenerations, OnlyTheOpenGenerationGetsALease) {
    RuntimeLifecycle lifecycle;
    EXPECT_EQ(lifecycle.beginOperation(0).code, RuntimeLeaseCode::stale);
    EXPECT_EQ(lifecycle.beginOperation(1).code, RuntimeLeaseCode::stale) << "nothing is open before the first open";
    EXPECT_EQ(lifecycle.stopGeneration(1).code, RuntimeCommandCode::notCurrent);

    const RuntimeOpenAnswer first = lifecycle.openGeneration();
    ASSERT_EQ(first.code, RuntimeOpenCode::opened);
    ASSERT_TRUE(first.hasGeneration);
    EXPECT_EQ(first.generation, 1u);
    // A second open is refused but still carries the number of the generation that is open.
    const RuntimeOpenAnswer again = lifecycle.openGeneration();
    EXPECT_EQ(again.code, RuntimeOpenCode::alreadyOpen);
    EXPECT_EQ(again.generation, 1u);

    // The values on either side of the open generation 1: the zero that stands for none, and the
    // number not yet given out.
    for (const RuntimeGeneration g : {RuntimeGeneration{0}, RuntimeGeneration{2}}) {
        EXPECT_EQ(lifecycle.beginOperation(g).code, RuntimeLeaseCode::stale) << g;
        EXPECT_FALSE(lifecycle.isCurrent(g)) << g;
    }
    EXPECT_TRUE(lifecycle.isCurrent(1));
    {
        // The inner scope ends the lease before the stop below. Held any longer, it would turn
        // that answer into callerHoldsLease.
        RuntimeLeaseAnswer lease = lifecycle.beginOperation(1);
        EXPECT_EQ(lease.code, RuntimeLeaseCode::granted);
        EXPECT_TRUE(lease.lease.granted());
    }
    EXPECT_EQ(lifecycle.stopGeneration(1).code, RuntimeCommandCode::done);
    // The stopped number answers alreadyDone only while no later generation has opened. The next
    // test gets notCurrent for it once generation 2 is open.
    EXPECT_EQ(lifecycle.stopGeneration(1).code, RuntimeCommandCode::alreadyDone) << "already stopped";
    EXPECT_FALSE(lifecycle.isCurrent(1));
}

TEST(RuntimeLifecycleGenerations, AStoppedGenerationStaysStaleAfterReopening) {
    RuntimeLifecycle lifecycle;
    ASSERT_EQ(lifecycle.openGeneration().generation, 1u);
    ASSERT_EQ(lifecycle.stopGeneration(1).code, RuntimeCommandCode::done);
    const RuntimeOpenAnswer second = lifecycle.openGeneration();
    ASSERT_EQ(second.code, RuntimeOpenCode::opened);
    EXPECT_EQ(second.generation, 2u) << "numbers are never reused";
    EXPECT_EQ(lifecycle.beginOperation(1).code, RuntimeLeaseCode::stale);
    EXPECT_EQ(lifecycle.stopGeneration(1).code, RuntimeCommandCode::notCurrent);
    // This lease is a temporary that ends with the statement, so the stop further down waits only
    // for the worker's lease.
    EXPECT_EQ(lifecycle.beginOperation(2).code, RuntimeLeaseCode::granted);

    // A lease taken on another thread before a stop cannot keep an old generation usable.
    std::latch leased(1);
    std::latch release(1);
    std::thread worker([&] {
        // The answer stays alive until the lambda returns, so the lease outlasts the wait and ends
        // when the worker does.
        RuntimeLeaseAnswer answer = lifecycle.beginOperation(2);
        leased.count_down();
        release.wait();
    });
    leased.wait();
    auto stop = std::async(std::launch::async, [&] { return lifecycle.stopGeneration(2).code; });
    // The worker still holds its lease here, which keeps the stop in its draining phase long
    // enough to be seen.
    awaitStopping(lifecycle, 2);
    release.count_down();
    worker.join();
    EXPECT_EQ(stop.get(), RuntimeCommandCode::done);
    EXPECT_EQ(lifecycle.beginOperation(2).code, RuntimeLeaseCode::stale);
    EXPECT_EQ(lifecycle.openGeneration().generation, 3u);
    EXPECT_EQ(lifecycle.beginOperation(2).code, RuntimeLeaseCode::stale);
}

TEST(RuntimeLifecycleStop, WaitsForRunningLeasesAndRefusesNewOnes) {
    RuntimeLifecycle lifecycle;
    ASSERT_EQ(lifecycle.openGeneration().generation, 1u);
    // Counts both workers, so the stop cannot start before two leases are held.
    std::latch leased(2);
    std::latch release(1);
    std::atomic<bool> released{false};
    std::vector<std::thread> workers;
    for (int i = 0; i < 2; ++i) {
        workers.emplace_back([&] {
            RuntimeLeaseAnswer answer = lifecycle.beginOperation(1);
            ASSERT_EQ(answer.code, RuntimeLeaseCode::granted);
            leased.count_down();
            release.wait();
            // Set before the lease is given up. If the stop returns only after the leases end,
            // released must already be true when stop.get() comes back.
            released = true;
            answer.lease.release();
        });
    }
    leased.wait();
    std::atomic<bool> stopReturned{false};
    auto stop = std::async(std::launch::async, [&] {
        const RuntimeCommandCode code = lifecycle.stopGeneration(1).code;
        stopReturned = true;
        return code;
    });
    awaitStopping(lifecycle, 1);
    // Both workers are still blocked on the release latch, so a stop that has returned by now did
    // not wait for them.
    EXPECT_FALSE(stopReturned) << "the stop returned while leases were still held";
    EXPECT_FALSE(lifecycle.isCurrent(1));
    EXPECT_EQ(lifecycle.openGeneration().code, RuntimeOpenCode::stopping) << "no open while stopping";

    // A second stop of the same generation waits for the first one to finish.
    auto secondStop = std::async(std::launch::async, [&] { return lifecycle.stopGeneration(1).code; });
    release.count_down();
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(stop.get(), RuntimeCommandCode::done);
    EXPECT_TRUE(released);
    // The second stop may arrive while the first is draining or after it has finished, and the
    // scheduler decides which. Both answers are therefore accepted.
    const RuntimeCommandCode second = secondStop.get();
    EXPECT_TRUE(second == RuntimeCommandCode::done || second == RuntimeCommandCode::alreadyDone)
        << static_cast<std::uint32_t>(second);
    EXPECT_EQ(lifecycle.beginOperation(1).code, RuntimeLeaseCode::stale);
}

TEST(RuntimeLifecycleStop, RefusesToWaitForTheCallersOwnLease) {
    RuntimeLifecycle lifecycle;
    ASSERT_EQ(lifecycle.openGeneration().generation, 1u);
    RuntimeLeaseAnswer held = lifecycle.beginOperation(1);
    ASSERT_EQ(held.code, RuntimeLeaseCode::granted);
    // Waiting here would never end, since the thread that should release the lease is the one that
    // waits. Stop and retire both refuse instead, and generation 1 stays current.
    EXPECT_EQ(lifecycle.stopGeneration(1).code, RuntimeCommandCode::callerHoldsLease);
    EXPECT_EQ(lifecycle.retireGeneration(1).code, RuntimeCommandCode::callerHoldsLease);
    EXPECT_TRUE(lifecycle.isCurrent(1)) << "a refused stop changes nothing";

    // Handing the lease to another thread moves the refusal with it.
    std::latch moved(1);
    std::latch done(1);
    // Starts as done, an answer the check below rejects, so the test passes only if the holder
    // thread really wrote the refusal.
    RuntimeCommandCode refusedThere = RuntimeCommandCode::done;
    // The lease can only be moved, so it travels in the closure, and mutable lets the body move it
    // out again. The local it lands in ends with the thread's function.
    std::thread holder([&, lease = std::move(held.lease)]() mutable {
        RuntimeOperationLease mine = std::move(lease);
        refusedThere = lifecycle.stopGeneration(1).code;
        // Counted down after refusedThere is written, so the main thread can read it once its wait
        // returns.
        moved.count_down();
        done.wait();
    });
    moved.wait();
    EXPECT_EQ(refusedThere, RuntimeCommandCode::callerHoldsLease);
    // This thread holds no lease, so its stop is not refused but waits until the holder thread
    // lets go.
    auto stop = std::async(std::launch::async, [&] { return lifecycle.stopGeneration(1).code; });
    awaitStopping(lifecycle, 1);
    done.count_down();
    holder.join();
    EXPECT_EQ(stop.get(), RuntimeCommandCode::done);
}

TEST(RuntimeLifecycleRetire, NoGenerationOpensAfterRetiring) {
    RuntimeLifecycle lifecycle;
    ASSERT_EQ(lifecycle.openGeneration().generation, 1u);
    // A wrong number is refused without retiring anything, as the done on the next line shows.
    EXPECT_EQ(lifecycle.retireGeneration(2).code, RuntimeCommandCode::notCurrent);
    EXPECT_EQ(lifecycle.retireGeneration(1).code, RuntimeCommandCode::done);
    EXPECT_FALSE(lifecycle.isCurrent(1));
    // A plain stop lets generation 2 open; after a retire the answer is closed.
    EXPECT_EQ(lifecycle.openGeneration().code, RuntimeOpenCode::closed);
    EXPECT_EQ(lifecycle.retireGeneration(1).code, RuntimeCommandCode::alreadyDone);
}

TEST(RuntimeLifecycleClose, HandlesAndLeasesOutliveTheLifecycle) {
    std::unique_ptr<RuntimeLifecycleCommandHandle> handle;
    {
        RuntimeLifecycle lifecycle;
        handle = lifecycle.commandHandle();
        const RuntimeOpenAnswer opened = handle->openGeneration();
        ASSERT_EQ(opened.code, RuntimeOpenCode::opened);
        EXPECT_TRUE(lifecycle.isCurrent(opened.generation)) << "the handle drives the same state";
    }
    // The lifecycle is destroyed by now, yet the handle can still be called and answers closed.
    // Retiring through it gives closed too, where a living lifecycle that had already retired the
    // generation would give alreadyDone.
    EXPECT_EQ(handle->openGeneration().code, RuntimeOpenCode::closed);
    EXPECT_EQ(handle->stopGeneration(1).code, RuntimeCommandCode::closed);
    EXPECT_EQ(handle->retireGeneration(1).code, RuntimeCommandCode::closed);
}

TEST(RuntimeLifecycleClose, ClosingWaitsForLeasesOfTheOpenGeneration) {
    // Held by pointer so that another thread can destroy it with reset() while this one watches.
    auto lifecycle = std::make_unique<RuntimeLifecycle>();
    ASSERT_EQ(lifecycle->openGeneration().generation, 1u);
    std::latch leased(1);
    std::latch release(1);
    std::atomic<bool> released{false};
    std::thread worker([&] {
        RuntimeLeaseAnswer answer = lifecycle->beginOperation(1);
        leased.count_down();
        release.wait();
        released = true;
    });
    leased.wait();
    // Taken before the close starts. Polling through the lifecycle pointer would race with
    // reset(), while the handle stays usable throughout.
    auto handle = lifecycle->commandHandle();
    auto close = std::async(std::launch::async, [&] { lifecycle.reset(); });
    // The handle sees the close as soon as it begins; only then may the lease end.
    while (handle->openGeneration().code != RuntimeOpenCode::closed) {
        std::this_thread::yield();
    }
    release.count_down();
    // The close can return only after the worker's lease ends, and the worker sets released before
    // that.
    close.get();
    worker.join();
    EXPECT_TRUE(released);
}

// Records the generations it is told have ended.
class EndRecorder final : public RuntimeGenerationEndWatcher {
public:
    // The override is noexcept, so a push_back that failed to allocate would end the process.
    void generationEnded(RuntimeGeneration generation) noexcept override { ended.push_back(generation); }
    std::vector<RuntimeGeneration> ended;
};

TEST(RuntimeLifecycleEnds, WatchersHearEveryStopRetireAndCloseWhileTheyLive) {
    auto watcher = std::make_shared<EndRecorder>();
    auto gone = std::make_shared<EndRecorder>();
    std::vector<RuntimeGeneration> heardByGone;
    {
        RuntimeLifecycle lifecycle;
        lifecycle.watchGenerationEnds(watcher);
        lifecycle.watchGenerationEnds(gone);
        const RuntimeGeneration first = lifecycle.openGeneration().generation;
        EXPECT_EQ(lifecycle.stopGeneration(first).code, RuntimeCommandCode::done);
        // Copied out before the reset, because the recorder and its list die with the last shared
        // pointer.
        heardByGone = gone->ended;
        gone.reset();  // a watcher that is gone is skipped
        const RuntimeGeneration second = lifecycle.openGeneration().generation;
        EXPECT_EQ(lifecycle.retireGeneration(second).code, RuntimeCommandCode::done);
        // The stop of the first generation and the retire of the second each reach the watcher
        // once, in that order.
        EXPECT_EQ(watcher->ended, (std::vector<RuntimeGeneration>{first, second}));
        EXPECT_EQ(heardByGone, (std::vector<RuntimeGeneration>{first}));
    }
    // Emptied so that the last check sees only what the closing lifecycle reports.
    watcher->ended.clear();
    // Declared outside the block because it is compared after the lifecycle is destroyed.
    RuntimeGeneration open = 0;
    {
        RuntimeLifecycle closing;
        closing.watchGenerationEnds(watcher);
        open = closing.openGeneration().generation;
    }  // closing the lifecycle ends its open generation
    EXPECT_EQ(watcher->ended, (std::vector<RuntimeGeneration>{open}));
}

// Counts the blocks it gives back; a block made by allocate_shared is given back only when the
// last weak reference to it is gone.
template <class T>
struct CountingAllocator {
    using value_type = T;
    explicit CountingAllocator(int* released) : released(released) {}
    // allocate_shared converts the allocator to one for its own internal block type. This
    // constructor makes that possible and carries the counter across, so the block is still
    // counted.
    template <class U>
    CountingAllocator(const CountingAllocator<U>& other) : released(other.released) {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) {
        // Adds one for each block, whatever n is.
        ++*released;
        std::allocator<T>().deallocate(p, n);
    }
    // Allocators with the same counter are equal, meaning that either may free what the other
    // allocated, as the standard requires.
    template <class U>
    bool operator==(const CountingAllocator<U>& other) const { return released == other.released; }
    int* released;
};

TEST(RuntimeLifecycleEnds, AGoneWatcherIsLetGoWhenTheNextOneRegisters) {
    RuntimeLifecycle lifecycle;
    ASSERT_NE(lifecycle.openGeneration().generation, 0u);
    int released = 0;
    // allocate_shared puts the recorder and its reference counts in one block. Destroying the
    // recorder therefore frees nothing while a weak reference remains.
    auto shortLived = std::allocate_shared<EndRecorder>(CountingAllocator<EndRecorder>(&released));
    lifecycle.watchGenerationEnds(shortLived);
    shortLived.reset();
    EXPECT_EQ(released, 0) << "the lifecycle still holds its weak reference";
    // Registering drops the dead entry and with it the last weak reference, which frees the block.
    // The new recorder uses the default allocator, so although it dies at the end of this
    // statement it is not counted and the total is exactly 1.
    lifecycle.watchGenerationEnds(std::make_shared<EndRecorder>());
    EXPECT_EQ(released, 1);
}

}  // namespace
}  // namespace vesk::runtime
