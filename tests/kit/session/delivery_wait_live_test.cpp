// The session's delivery wait on a live connection whose account syncs run scripted passes: only
// a sync begun after the caller's ticket ends the wait, tracked hides are decided by the status
// their hide pass reported, and a wait no round ends runs out after its 900 pauses.
#include "kit/session/network_session_fixture.h"

#include "kit/session/session_fixture.h"
#include "kit/support/event_loop.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace vesk::kit::testing {
namespace {

using K = NetworkStateKind;

using DeliveryWaitLive = NetworkSessionTest;

TEST_F(DeliveryWaitLive, ASyncRunningWhenTheTicketWasTakenDoesNotEndTheWait) {
    ScriptedPasses script;
    SessionParty* party = connectedWith(script);
    ASSERT_TRUE(party);
    ApplicationSession& session = *party->session;

    // The ticket is taken inside a running sync, as a command issued during a round would take it.
    Task<Delivery> wait;
    std::uint64_t ticket = 0;
    script.duringOutbox = [&](int) {
        if (ticket != 0) return;
        ticket = session.syncCounter();
        wait = session.awaitDelivery(idNumber(1), false, ticket);
        wait.start();
    };
    session.requestDelivery();
    ASSERT_TRUE(runUntil([&] { return ticket != 0 && session.lastCompletedSync() == ticket; }, 10000,
                         "the running sync completes"));
    runFor(200);
    EXPECT_FALSE(wait.finished()) << "the sync began before the ticket";

    session.requestDelivery();
    ASSERT_TRUE(runUntil([&] { return wait.finished(); }, 10000, "the next sync ends the wait"));
    EXPECT_GT(session.lastCompletedSync(), ticket);
    EXPECT_EQ(*wait.result(), Delivery::Delivered) << "an empty outbox: the record is no longer pending";
}

TEST_F(DeliveryWaitLive, TrackedHidesAreDecidedByTheStatusTheirHidePassReported) {
    struct Case {
        std::int32_t reported;  // 0: nothing reported for the id
        Delivery expected;
    };
    const Case cases[] = {{1, Delivery::Delivered}, {4, Delivery::Delivered}, {3, Delivery::Refused},
                          {2, Delivery::Unsettled}, {0, Delivery::Unsettled}};
    ScriptedPasses script;
    SessionParty* party = connectedWith(script);
    ASSERT_TRUE(party);
    ApplicationSession& session = *party->session;

    HideSettlements reports;
    std::vector<Task<Delivery>> waits;
    const std::uint64_t ticket = session.syncCounter();
    for (int i = 0; i < 5; ++i) {
        if (cases[i].reported != 0) reports.insert(idNumber(i), cases[i].reported);
        waits.push_back(session.awaitDelivery(idNumber(i), true, ticket));
        waits.back().start();
    }
    EXPECT_EQ(SessionProbe(session).deliveryOutcomes().size(), 5);
    script.hides = QList<HideSettlements>(script.hideSkips.size(), HideSettlements{}) << reports;
    session.requestDelivery();
    ASSERT_TRUE(runUntil([&] { return std::all_of(waits.begin(), waits.end(), [](auto& w) { return w.finished(); }); },
                         10000, "the round ends every wait"));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(cases[i].reported);
        EXPECT_EQ(*waits[i].result(), cases[i].expected);
    }
    EXPECT_TRUE(SessionProbe(session).deliveryOutcomes().isEmpty()) << "every entry is removed";
}

TEST_F(DeliveryWaitLive, AWaitNoRoundEndsRunsOutAfterItsPausesUnsettled) {
    KitTimings timings = shortNetworkTimings();
    timings.deliveryPollMs = 2;  // 900 pauses of 2 ms
    ScriptedPasses script;
    SessionParty* party = connectedWith(script, timings);
    ASSERT_TRUE(party);
    ApplicationSession& session = *party->session;
    const std::uint64_t completed = session.lastCompletedSync();

    QElapsedTimer clock;
    clock.start();
    Task<Delivery> wait = session.awaitDelivery(idNumber(9), true, session.syncCounter());
    ASSERT_TRUE(runTask(wait, 30000, "the wait runs out"));
    EXPECT_GE(clock.elapsed(), 900 * 2 * 95 / 100 - 2);
    EXPECT_EQ(*wait.result(), Delivery::Unsettled);
    EXPECT_EQ(session.lastCompletedSync(), completed) << "no round ran meanwhile";
    EXPECT_EQ(session.sessionState().kind, K::Connected);
    EXPECT_TRUE(SessionProbe(session).deliveryOutcomes().isEmpty());
}

}  // namespace
}  // namespace vesk::kit::testing
