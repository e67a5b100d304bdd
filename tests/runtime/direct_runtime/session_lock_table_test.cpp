// The device lock table and the in-flight set with real threads. Latches order the threads; no
// test sleeps: a serialisation fault shows as a caller that got in too early, a parallelism
// fault as a test that never ends.
#include "direct_runtime/in_flight_session_set.h"
#include "direct_runtime/session_lock_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace vesk::runtime {
namespace {

// The number in front is the length of the user text. Without it, "1" with "2:x" and "1:2" with
// "x" would both give "1:2:x" and share one lock.
TEST(SessionLockTable, KeyTextsKeepPairsApart) {
    EXPECT_EQ(sessionLockKey("10042", "d1"), "5:10042:d1");
    EXPECT_EQ(sessionLockKey("1", "2:x"), "1:1:2:x");
    EXPECT_EQ(sessionLockKey("1:2", "x"), "3:1:2:x");
}

TEST(SessionLockTable, SameDeviceIsSerialised) {
    SessionLockTable table;
    SessionLockGuard first = table.acquire("1001", "device-a");
    std::atomic<bool> released{false};
    std::atomic<bool> secondIn{false};
    std::atomic<bool> sawRelease{false};
    // Shows that the second thread runs, not that it already waits. The deciding check is
    // therefore sawRelease, which holds in either order.
    std::latch started(1);
    std::thread second([&] {
        started.count_down();
        SessionLockGuard guard = table.acquire("1001", "device-a");
        sawRelease = released.load();
        secondIn = true;
    });
    started.wait();
    EXPECT_FALSE(secondIn.load());
    // Must come before release(). The other way round, the second thread could enter in between
    // and read false although the lock worked.
    released = true;
    first.release();
    second.join();
    EXPECT_TRUE(secondIn.load());
    EXPECT_TRUE(sawRelease.load()) << "the second caller got the device before the first let go";
    // The second guard ended with its thread and the first was released by hand, so no entry may
    // remain.
    EXPECT_EQ(table.size(), 0u);
}

TEST(SessionLockTable, OtherDevicesRunInParallel) {
    SessionLockTable table;
    const SessionLockGuard held = table.acquire("1001", "device-a");
    // Each of these would wait forever if it queued behind the held device.
    for (const auto& [user, device] : {std::pair{"1001", "device-b"}, std::pair{"2002", "device-a"}}) {
        // The other pairs share either the user or the device with the held one, so a lock on just
        // one of the two would hang here.
        std::thread other([&table, user, device] {
            const SessionLockGuard guard = table.acquire(user, device);
            EXPECT_TRUE(guard.holds());
        });
        other.join();
    }
    // The finished threads removed their entries, and the one left belongs to held.
    EXPECT_EQ(table.size(), 1u);
}

TEST(SessionLockTable, EntryLivesWhileAnyoneHoldsOrWaits) {
    SessionLockTable table;
    std::latch firstHeld(1);
    std::latch secondStarted(1);
    std::atomic<std::size_t> sizeSeenBySecond{0};
    {
        SessionLockGuard first = table.acquire("1001", "device-a");
        EXPECT_EQ(table.size(), 1u);
        std::thread second([&] {
            firstHeld.wait();
            // Counted down before acquire, so the second caller may be waiting at the release or
            // arrive after it. The size it sees is 1 both ways, from a kept entry or a fresh one.
            secondStarted.count_down();
            const SessionLockGuard guard = table.acquire("1001", "device-a");
            sizeSeenBySecond = table.size();
        });
        firstHeld.count_down();
        secondStarted.wait();
        first.release();
        second.join();
    }
    EXPECT_EQ(sizeSeenBySecond.load(), 1u);
    EXPECT_EQ(table.size(), 0u);
    // A later caller makes a fresh entry.
    SessionLockGuard again = table.acquire("1001", "device-a");
    EXPECT_TRUE(again.holds());
    // The lock moves with the guard. The emptied guard no longer holds, so the entry goes when
    // moved is released.
    SessionLockGuard moved = std::move(again);
    EXPECT_FALSE(again.holds());
    EXPECT_EQ(table.size(), 1u);
    moved.release();
    EXPECT_EQ(table.size(), 0u);
}

// A guard may erase the key only if it inserted it. Otherwise a refused caller would free the
// session while the first still uses it.
TEST(InFlightSessionSet, RefusedMarkingNeverErasesTheHoldersKey) {
    InFlightSessionSet set;
    set.erase("absent");  // nothing to do
    {
        const InFlightSessionGuard first(set, "session");
        ASSERT_TRUE(first.inserted());
        std::thread refused([&set] {
            const InFlightSessionGuard second(set, "session");
            EXPECT_FALSE(second.inserted());
        });
        // The refused guard is destroyed by the time join returns, so the next check sees what its
        // destructor did.
        refused.join();
        EXPECT_TRUE(set.contains("session"));
        EXPECT_FALSE(set.tryInsert("session"));
    }
    // The first guard did insert the key, so leaving the block removes it and the session can be
    // marked again.
    EXPECT_FALSE(set.contains("session"));
    EXPECT_TRUE(set.tryInsert("session"));
}

}  // namespace
}  // namespace vesk::runtime
