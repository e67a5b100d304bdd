// The network work of a real session against the loopback service: a fresh account enrols,
// connects, syncs and stays connected; drops, path changes and presence changes replace the
// socket as they should; refusals of the service end or pace the work.
#include "kit/session/network_session_fixture.h"

#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

namespace vesk::kit::testing {
namespace {

constexpr int kLiveNetworkWorkDeadlineMs = 30000;

using K = NetworkStateKind;

// Every case starts from a fresh account and waits by polling, so a step that may be over quickly
// is checked in the record of published states, and a settled one through the session's current
// state.
class NetworkWorkLive : public NetworkSessionTest {
protected:
    // Party 0 opened and connected; null and a failure otherwise.
    SessionParty* connected(KitTimings timings = shortNetworkTimings(), SessionOptions options = SessionOptions{}) {
        prepareParties(1);
        SessionParty* party = openParty(0, QStringLiteral("Network Tester"), timings, options);
        if (!party) return nullptr;
        if (!party->session->startNetworkWork()) {
            ADD_FAILURE() << "the network work does not start";
            return nullptr;
        }
        // reaches looks at the session's own state, which can be ahead of the recorded list; the
        // pause below lets the list catch up, so that a later publishesNext does not count the
        // first connection's emissions as new.
        if (!reaches(*party, K::Connected)) return nullptr;
        runFor(100);  // the queued stateChanged emissions arrive
        return party;
    }

    // Runs until `kind` was published after the current end of the record.
    bool publishesNext(SessionParty& party, K kind, int deadlineMs = kLiveNetworkWorkDeadlineMs) {
        // The mark is taken when the call is made, so whatever triggers the change must come right
        // before it with no event loop run in between; a state recorded earlier does not count.
        const qsizetype from = party.states.size();
        return runUntil(
            [&] {
                // The whole tail is searched, not just its last entry, because a short-lived state
                // such as Connecting may already be followed by Syncing when the condition is next
                // checked. With 4 states recorded at the call, the search starts at index 4.
                for (qsizetype i = from; i < party.states.size(); ++i) {
                    if (party.states[i].kind == kind) return true;
                }
                return false;
            },
            deadlineMs, "published " + std::to_string(numberOf(kind)));
    }
};

TEST_F(NetworkWorkLive, AFreshAccountEnrolsConnectsSyncsAndReconnectsAfterADrop) {
    // This case runs on the default timings; the others use the short ones.
    SessionParty* party = connected(KitTimings{});
    ASSERT_TRUE(party);
    EXPECT_EQ(kinds(*party).mid(0, 4), (QList<K>{K::Enrolling, K::Connecting, K::Syncing, K::Connected}));
    EXPECT_TRUE(party->session->isDeviceSessionBound());
    // Equal numbers mean that the newest sync begun has also completed, so none is still open once
    // Connected is reached.
    EXPECT_EQ(party->session->lastCompletedSync(), party->session->syncCounter());

    const std::optional<HttpAnswer> dropped =
        control("POST", QStringLiteral("devices/%1/drop").arg(party->session->localRuntime(true)->deviceId));
    ASSERT_TRUE(dropped);
    // Connecting has to be seen first: right after the drop the session may still read Connected,
    // and reaches alone would then pass on the old socket.
    ASSERT_TRUE(publishesNext(*party, K::Connecting));
    ASSERT_TRUE(reaches(*party, K::Connected));
    EXPECT_TRUE(netLines.contains(QStringLiteral("sync failed failure=TransportUnavailable handshake=1")))
        << netLines.join('\n').toStdString();
}

TEST_F(NetworkWorkLive, TheAttachmentGateOpensOnlyForABoundConnectedSessionOnAUsableNetwork) {
    prepareParties(1);
    SessionParty* party = openParty(0, QStringLiteral("Gate"), shortNetworkTimings());
    ASSERT_TRUE(party);
    EXPECT_FALSE(party->session->attachmentWorkAllowed()) << "not bound, not connected";
    ASSERT_TRUE(party->session->startNetworkWork());
    ASSERT_TRUE(reaches(*party, K::Connected));
    EXPECT_TRUE(party->session->attachmentWorkAllowed());
    // The gate closes on the path report alone, although the socket is not replaced by it.
    party->reachability.report(Reachability::Disconnected);  // known down
    runFor(100);
    EXPECT_FALSE(party->session->attachmentWorkAllowed());
    party->reachability.report(Reachability::Online);
    ASSERT_TRUE(publishesNext(*party, K::Connecting));
    ASSERT_TRUE(reaches(*party, K::Connected));
    EXPECT_TRUE(party->session->attachmentWorkAllowed());
}

TEST_F(NetworkWorkLive, PathChangesReplaceOrKeepAHealthySocket) {
    SessionParty* party = connected();
    ASSERT_TRUE(party);
    party->reachability.report(Reachability::Online);  // the first known state: announced only
    runFor(100);
    // Counted after the first report has settled, so that the comparison below covers only what
    // the loss of the path publishes.
    const qsizetype before = party->states.size();

    party->reachability.report(Reachability::Disconnected);  // lost: the socket stays
    runFor(300);
    EXPECT_EQ(party->states.size(), before);
    EXPECT_EQ(party->session->networkPathAvailable(), std::optional<bool>(false));

    party->endpoints.current = 0;
    party->reachability.report(Reachability::Online);  // restored: replaced at once
    ASSERT_TRUE(publishesNext(*party, K::Connecting));
    ASSERT_TRUE(reaches(*party, K::Connected));
    EXPECT_EQ(party->session->networkPathAvailable(), std::optional<bool>(true));

    party->reachability.switchMedium();  // switched: replaced
    ASSERT_TRUE(publishesNext(*party, K::Connecting));
    ASSERT_TRUE(reaches(*party, K::Connected));
    // The log lines reach back to SetUp, so this covers both replacements above.
    EXPECT_FALSE(netLines.join('\n').contains(QStringLiteral("sync failed"))) << "a requested reconnect logs no failure";
}

TEST_F(NetworkWorkLive, APresenceChangeReplacesTheSocketOnlyWhenThePersonCameOrLeft) {
    SessionParty* party = connected();
    ASSERT_TRUE(party);
    const qsizetype before = party->states.size();
    party->session->personPresenceChanged();  // still present: nothing
    runFor(300);
    EXPECT_EQ(party->states.size(), before);

    // personPresenceChanged takes no argument: the presence is read from the client's flag, which
    // therefore has to be set before the call.
    party->client->active = false;
    party->session->personPresenceChanged();
    ASSERT_TRUE(publishesNext(*party, K::Connecting));
    ASSERT_TRUE(reaches(*party, K::Connected));
    EXPECT_TRUE(netLines.contains(QStringLiteral("person left; replacing the socket")));

    party->client->active = true;
    party->session->personPresenceChanged();
    ASSERT_TRUE(publishesNext(*party, K::Connecting));
    ASSERT_TRUE(reaches(*party, K::Connected));
    EXPECT_TRUE(netLines.contains(QStringLiteral("person came; replacing the socket")));
}

TEST_F(NetworkWorkLive, ATransportFailureWhileTheNetworkIsKnownDownKeepsTheHost) {
    SessionParty* party = connected();
    ASSERT_TRUE(party);
    // The dead host goes in at index 0 and becomes current while the live socket stays up; it is
    // first dialled after the drop below.
    ASSERT_TRUE(prependDeadHost(*party));
    // The path must be known down before the drop, so that the failures that follow fall under the
    // rule tested here.
    party->reachability.report(Reachability::Disconnected);  // known: down
    runFor(50);
    const std::optional<HttpAnswer> dropped =
        control("POST", QStringLiteral("devices/%1/drop").arg(party->session->localRuntime(true)->deviceId));
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(publishesNext(*party, K::WaitingToRetry));
    // Repeats of one kind are folded, so a second WaitingToRetry in the record proves that another
    // state, and so another attempt, came between the two.
    ASSERT_TRUE(publishesNext(*party, K::WaitingToRetry)) << "the dead host is tried again";
    // Index 0 is still the dead host, even after a repeated failure.
    EXPECT_EQ(party->endpoints.current, 0) << "no failover while the network is known down";

}

TEST_F(NetworkWorkLive, ClientTooOldShowsItsStateThenTriesAgainAndANewStartEndsTheOldWorkAtOnce) {
    prepareParties(1);
    SessionOptions old;
    old.clientBuild = 1;
    SessionParty* party = openParty(0, QStringLiteral("Old Build"), shortNetworkTimings(), old);
    ASSERT_TRUE(party);
    ASSERT_TRUE(party->session->startNetworkWork());
    ASSERT_TRUE(reaches(*party, K::ClientTooOld));
    EXPECT_TRUE(netLines.contains(QStringLiteral("server will not serve this build")));
    // With the short timings this pause is 400 ms.
    ASSERT_TRUE(publishesNext(*party, K::Connecting)) << "after the pause the loop tries again";
    ASSERT_TRUE(reaches(*party, K::ClientTooOld));

    const std::uint64_t work = party->session->currentWorkId();
    // Nothing runs the event loop between this start and the two checks below, so the new work id
    // and the Enrolling state must be set within the call itself, not after the old pause has run
    // out.
    ASSERT_TRUE(party->session->startNetworkWork());
    EXPECT_EQ(party->session->currentWorkId(), work + 1);
    EXPECT_EQ(party->session->sessionState().kind, K::Enrolling);
}

TEST_F(NetworkWorkLive, StartingTwiceLeavesOneWorkAndResumeRefusesWhileItRuns) {
    prepareParties(1);
    SessionParty* party = openParty(0, QStringLiteral("Twice"), shortNetworkTimings());
    ASSERT_TRUE(party);
    // Read before the first start: each start takes a new id even when a work is already running,
    // so two starts move it by two.
    const std::uint64_t work = party->session->currentWorkId();
    ASSERT_TRUE(party->session->startNetworkWork());
    ASSERT_TRUE(party->session->startNetworkWork());
    EXPECT_EQ(party->session->currentWorkId(), work + 2);
    EXPECT_FALSE(party->session->resumeAfterRegistrationKey()) << "the task runs";
    ASSERT_TRUE(reaches(*party, K::Connected));
    EXPECT_FALSE(party->session->registrationUnconfirmed());

    // The pause after closing lets pending emissions and task endings settle before the state is
    // noted; the refused start must then leave that state as it was.
    party->session->closeLocalRuntime();
    runFor(50);
    const NetworkState closedState = party->session->sessionState();
    EXPECT_FALSE(party->session->startNetworkWork()) << "no runtime";
    EXPECT_EQ(party->session->sessionState().kind, closedState.kind);
}

}  // namespace
}  // namespace vesk::kit::testing
