// The account sync driver of a real session on a live connection, with passes that script their
// answers (the passes themselves are tested on their own): which answers run another round, what
// the hide pass is handed, what a request during a round does, what a drop during the drain
// leaves, how the retry timer paces syncs while work is left over, and whose the inbox drain's
// fetch cursor is.
#include "kit/session/network_session_fixture.h"

#include "kit/coroutine/timer_wait.h"
#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

namespace vesk::kit::testing {
namespace {

using K = NetworkStateKind;

using AccountSyncDriverLive = NetworkSessionTest;

TEST_F(AccountSyncDriverLive, AFullHideBatchRunsAnotherRoundWithTheReportedIdsSkipped) {
    ScriptedPasses script;
    HideSettlements full;
    for (int i = 0; i < 64; ++i) full.insert(idNumber(i), 1);
    script.hides = {full, HideSettlements{{idNumber(100), 3}, {idNumber(101), 4}}};
    SessionParty* party = connectedWith(script);
    ASSERT_TRUE(party);

    ASSERT_EQ(script.hideSkips.size(), 2) << "a full batch of 64, then a round that reports fewer";
    EXPECT_TRUE(script.hideSkips[0].isEmpty());
    EXPECT_EQ(script.hideSkips[1].size(), 64);
    EXPECT_TRUE(script.hideSkips[1].contains(idNumber(63)));
    EXPECT_EQ(script.outboxCalls, 2);
    EXPECT_EQ(party->session->syncCounter(), 1u);
    EXPECT_EQ(party->session->lastCompletedSync(), 1u);
}

TEST_F(AccountSyncDriverLive, ARoundEndsTheSyncUnlessAPassLeavesWorkOrARequestArrived) {
    ScriptedPasses script;
    script.outbox = {true};                                                   // round 2
    script.inbox = {AccountInboxDrainOutcome{}, AccountInboxDrainOutcome{AccountInboxDrainKind::Progressed, false}};
    SessionParty* party = connectedWith(script);                              // round 3: progressed
    ASSERT_TRUE(party);
    EXPECT_EQ(script.outboxCalls, 3);
    EXPECT_EQ(party->session->syncCounter(), 1u) << "one sync of three rounds";

    // A delivery request during a round is consumed there: one more round, no further sync.
    script.duringOutbox = [&](int call) {
        if (call == 3) party->session->requestDelivery();
    };
    party->session->requestDelivery();
    ASSERT_TRUE(runUntil([&] { return script.outboxCalls >= 5; }, 10000, "two rounds"));
    runFor(300);
    EXPECT_EQ(script.outboxCalls, 5);
    // The round after the consumed request counts as a sync begun after it (for delivery waits).
    EXPECT_EQ(party->session->syncCounter(), 3u);
    EXPECT_EQ(party->session->lastCompletedSync(), 3u);
}

TEST_F(AccountSyncDriverLive, ADropDuringTheInboxDrainLeavesTheLastCompletedSync) {
    ScriptedPasses script;
    SessionParty* party = connectedWith(script);
    ASSERT_TRUE(party);
    const std::uint64_t completed = party->session->lastCompletedSync();
    const QString deviceId = party->session->localRuntime(true)->deviceId;
    script.duringInbox = [this, deviceId]() -> Task<void> {
        control("POST", QStringLiteral("devices/%1/drop").arg(deviceId));
        TimerWait settle(300);
        co_await settle;
    };
    party->session->requestDelivery();
    ASSERT_TRUE(runUntil([&] { return netLines.join('\n').contains(QStringLiteral("sync failed")); }, 10000,
                         "the sync fails"));
    EXPECT_EQ(party->session->lastCompletedSync(), completed);
    EXPECT_GT(party->session->syncCounter(), completed);
    script.duringInbox = nullptr;
    ASSERT_TRUE(reaches(*party, K::Connected));
}

TEST_F(AccountSyncDriverLive, LeftOverWorkIsRetriedOnADoublingIntervalThatADeliveryRequestRestarts) {
    ScriptedPasses script;
    for (int i = 0; i < 20; ++i) script.inbox.append({AccountInboxDrainKind::SettledKeysDeferred, false});
    SessionParty* party = connectedWith(script);  // syncRetry 50 ms doubling to 3000 ms
    ASSERT_TRUE(party);
    ASSERT_TRUE(runUntil([&] { return script.syncStarts.size() >= 5; }, 10000, "four retries"));
    // 50, 100, 200, 400 ms between the starts (lower bounds, less the 5 % a coarse timer may fire
    // early and 2 ms for the starts being read in whole milliseconds).
    const auto atLeast = [](qint64 interval) { return interval * 95 / 100 - 2; };
    const QList<qint64> starts = script.syncStarts;
    EXPECT_GE(starts[1] - starts[0], atLeast(50));
    EXPECT_GE(starts[2] - starts[1], atLeast(100));
    EXPECT_GE(starts[3] - starts[2], atLeast(200));
    EXPECT_GE(starts[4] - starts[3], atLeast(400));

    party->session->requestDelivery();
    ASSERT_TRUE(runUntil([&] { return script.syncStarts.size() >= 7; }, 10000, "delivery, then a retry"));
    const qint64 gap = script.syncStarts[6] - script.syncStarts[5];
    EXPECT_GE(gap, atLeast(50));
    EXPECT_LT(gap, 760) << "the interval restarted at 50 ms instead of going on at 800";
}

// A drain whose pages ran out while the service listed more leaves work over: the retry timer drains again until one
// reaches the end.
TEST_F(AccountSyncDriverLive, AnInboxListedPastThePageBoundIsDrainedAgainByTheRetryTimer) {
    ScriptedPasses script;
    const AccountInboxDrainOutcome moreListed{AccountInboxDrainKind::MoreListed, false};
    script.inbox = {moreListed, moreListed};
    SessionParty* party = connectedWith(script);  // syncRetry 50 ms doubling
    ASSERT_TRUE(party);
    ASSERT_TRUE(runUntil([&] { return script.inboxCalls >= 3; }, 10000, "two syncs after the first"));
    EXPECT_EQ(party->session->sessionState().kind, K::Connected);
}

// The inbox drain's fetch cursor belongs to the session's open runtime: each drain is handed what the one before it
// left, on the same connection and after a reconnect; a runtime opened again starts at 0.
TEST_F(AccountSyncDriverLive, TheInboxFetchCursorOutlivesAConnectionButNotTheRuntime) {
    ScriptedPasses script;
    script.inbox = {AccountInboxDrainOutcome{AccountInboxDrainKind::MoreListed, false}};
    script.inboxLeaves = {4096};  // the first drain stops at the cap; the later ones leave what they were handed
    SessionParty* party = connectedWith(script);  // syncRetry 50 ms
    ASSERT_TRUE(party);
    ASSERT_TRUE(runUntil([&] { return script.inboxCalls >= 2; }, 10000, "the paced drain"));
    EXPECT_EQ(script.inboxResumes.mid(0, 2), (QList<std::int64_t>{0, 4096}));

    const int beforeDrop = script.inboxCalls;
    const QString deviceId = party->session->localRuntime(true)->deviceId;
    control("POST", QStringLiteral("devices/%1/drop").arg(deviceId));
    ASSERT_TRUE(runUntil([&] { return script.inboxCalls > beforeDrop; }, 10000, "the sync of the next connection"));
    EXPECT_EQ(script.inboxResumes.last(), 4096);
    EXPECT_EQ(kinds(*party).count(K::Connecting), 2) << "a second connection";

    ApplicationSession& session = *party->session;
    session.closeLocalRuntime();
    ASSERT_EQ(session.openLocalRuntime(0), ApplicationSession::OpenFailure::None)
        << session.sessionState().failure.toStdString();
    const int beforeReopen = script.inboxCalls;
    ASSERT_TRUE(session.startNetworkWork());
    ASSERT_TRUE(runUntil([&] { return script.inboxCalls > beforeReopen; }, 10000, "the new runtime's first drain"));
    EXPECT_EQ(script.inboxResumes[beforeReopen], 0);
}

// An inbox reply that cannot be read fails that sync only: the connection stays, the session shows Connected with the
// retry timer running, a delivery wait still ends with the sync it asked for, and the timer's sync tries again until
// the inbox reads.
TEST_F(AccountSyncDriverLive, AnUnreadableInboxReplyFailsThatSyncOnlyAndTheRetryTimerTriesAgain) {
    ScriptedPasses script;
    const AccountInboxDrainOutcome unreadable{AccountInboxDrainKind::Unreadable, false};
    script.inbox = {unreadable, unreadable, unreadable};
    SessionParty* party = connectedWith(script);  // syncRetry 50 ms doubling
    ASSERT_TRUE(party);
    ApplicationSession& session = *party->session;
    EXPECT_EQ(session.sessionState().kind, K::Connected);
    EXPECT_EQ(session.lastCompletedSync(), session.syncCounter()) << "the sync completed, its inbox side failed";

    Task<Delivery> wait = session.awaitDelivery(idNumber(1), false, session.syncCounter());
    wait.start();
    session.requestDelivery();
    ASSERT_TRUE(runUntil([&] { return wait.finished(); }, 10000, "the delivery wait ends"));
    EXPECT_EQ(*wait.result(), Delivery::Delivered);

    ASSERT_TRUE(runUntil([&] { return script.inboxCalls >= 4; }, 10000, "the retry timer syncs again"));
    const int calls = script.inboxCalls;
    runFor(400);
    EXPECT_EQ(script.inboxCalls, calls) << "the inbox read at last: nothing is left over, the timer stopped";
    EXPECT_EQ(session.sessionState().kind, K::Connected);
    const QList<K> seen = kinds(*party);
    EXPECT_EQ(seen.count(K::Connecting), 1) << "one connection throughout";
    EXPECT_FALSE(seen.contains(K::WaitingToRetry));
    EXPECT_FALSE(netLines.join('\n').contains(QStringLiteral("sync failed")));
}

}  // namespace
}  // namespace vesk::kit::testing
