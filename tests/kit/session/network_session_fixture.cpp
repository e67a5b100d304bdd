/*
 * Brings up real client sessions against the loopback service for the live tests and takes them
 * down again. A test first prepares its parties, then opens them one by one: opening registers an
 * account, builds a session on it, starts recording its state changes and opens its local runtime,
 * but leaves network work unstarted. Sync passes can be replaced by scripted ones, which must be
 * in place before that work starts. Log lines reach the running test through a file-wide pointer
 * that is set for the test's duration.
 */
#include "kit/session/network_session_fixture.h"

#include "kit/network/net_log.h"
#include "kit/support/contact_pair.h"
#include "kit/support/event_loop.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace vesk::kit::testing {
namespace {

constexpr int kNetworkSessionDeadlineMs = 30000;

// Qt's message handler is a plain function and cannot capture the fixture, so it finds the running
// test here; null outside a test.
NetworkSessionTest* activeTest = nullptr;

void recordNetLine(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // A message without a category, or of another one, is dropped here: nothing is passed on to
    // the previous handler.
    if (activeTest && context.category && QLatin1String(context.category) == QLatin1String("vesk.net")) {
        activeTest->netLines.append(message);
    }
    (void)type;
}

}  // namespace

// The passes keep a reference to `script`, so it must outlive the session that runs them. Each
// call takes the next scripted answer; past the end of a list a default follows. With `outbox` =
// {true}, call 0 answers true and call 1 false.
AccountSyncPasses scriptedPasses(ScriptedPasses& script) {
    script.clock.start();
    AccountSyncPasses passes;
    passes.outbox = [&script](Runtime&, WebSocket&, RuntimeGeneration, KeyLookupContext) -> Task<bool> {
        const int call = script.outboxCalls++;
        script.syncStarts.append(script.clock.elapsed());
        if (script.duringOutbox) script.duringOutbox(call);
        co_return call < script.outbox.size() ? script.outbox[call] : false;
    };
    passes.hides = [&script](Runtime&, WebSocket&, RuntimeGeneration, QSet<QString> skip) -> Task<HideSettlements> {
        // The number of skip sets recorded so far serves as the call number, so it is read before
        // this call's set is appended.
        const qsizetype call = script.hideSkips.size();
        script.hideSkips.append(skip);
        co_return call < script.hides.size() ? script.hides[call] : HideSettlements{};
    };
    passes.inbox = [&script](Runtime&, WebSocket&, RuntimeGeneration, KeyLookupContext,
                             AccountInboxFetchResume& resume) -> Task<AccountInboxDrainOutcome> {
        const int call = script.inboxCalls++;
        // Records the position this drain was handed, before the script may overwrite it with the
        // one the next drain should find.
        script.inboxResumes.append(resume.afterSeq);
        if (call < script.inboxLeaves.size()) resume.afterSeq = script.inboxLeaves[call];
        if (script.duringInbox) {
            auto during = script.duringInbox();
            co_await during;
        }
        // `call` was taken before the wait above, so the answer still belongs to this drain.
        co_return call < script.inbox.size() ? script.inbox[call] : AccountInboxDrainOutcome{};
    };
    return passes;
}

// Timings not set here keep their defaults. A sync retry that doubles from 50 ms reaches 1600
// after five doublings; the sixth would give 3200, so the cap of 3000 holds.
KitTimings shortNetworkTimings() {
    KitTimings timings;
    timings.reconnectBaseMs = 20;
    timings.reconnectCapMs = 600;
    timings.clientTooOldPauseMs = 400;
    timings.otherFailurePauseMs = 300;
    timings.switchWakeSpacingMs = 200;
    timings.syncRetryFirstMs = 50;
    timings.syncRetryCapMs = 3000;
    return timings;
}

void NetworkSessionTest::SetUp() {
    LiveServiceTest::SetUp();
    activeTest = this;
    previousHandler_ = qInstallMessageHandler(recordNetLine);
}

void NetworkSessionTest::TearDown() {
    // Sessions go first, while the clients, authentications and seams they were given still exist;
    // the loop then runs briefly so that work they left queued can finish before those go too.
    for (auto it = parties_.rbegin(); it != parties_.rend(); ++it) (*it)->session.reset();
    runFor(50);
    while (!parties_.empty()) parties_.pop_back();  // the last folder restores its protection key first
    // Restored only after the parties are gone, so lines logged during their teardown are still
    // recorded.
    qInstallMessageHandler(previousHandler_);
    activeTest = nullptr;
    clearTrafficKnobs();
}

// Parties are held by pointer, so the addresses given to sessions, lambdas and tests stay valid
// while the list grows.
void NetworkSessionTest::prepareParties(int count) {
    for (int i = 0; i < count; ++i) {
        auto party = std::make_unique<SessionParty>();
        party->folder = std::make_unique<SignInStoreFolder>();
        parties_.push_back(std::move(party));
    }
}

// `index` must be one that prepareParties made. On failure it records a test failure and returns
// null; the returned party stays owned by the fixture.
SessionParty* NetworkSessionTest::openParty(int index, const QString& displayName, KitTimings timings,
                                           SessionOptions options) {
    SessionParty& party = *parties_.at(static_cast<std::size_t>(index));
    party.endpoints = endpoints();
    NetworkClientCreation created = createNetworkClient(timings);
    if (!created.client) {
        ADD_FAILURE() << created.error.toStdString();
        return nullptr;
    }
    party.client = std::move(created.client);
    party.environment = party.folder->environment(&party.endpoints, party.client.get());
    party.authentication = std::make_unique<Authentication>(party.environment);
    if (!party.authentication->loadSignInRecord()) {
        ADD_FAILURE() << "the sign-in record cannot be loaded";
        return nullptr;
    }
    Task<CredentialResult> registration =
        party.authentication->registerAccount(uniqueEmail(), QStringLiteral("live password 1"), displayName);
    if (!runTask(registration, kNetworkSessionDeadlineMs, "registration") || !registration.result()->profile) {
        ADD_FAILURE() << "registration refused";
        return nullptr;
    }
    party.profile = *registration.result()->profile;
    party.session = std::make_unique<ApplicationSession>(party.environment, *party.authentication, party.profile.userId,
                                                         QStringLiteral("Halvo Windows"), options);
    ApplicationSession::NetworkSeams seams;
    seams.reachability = &party.reachability;
    seams.random = &party.random;
    party.session->setNetworkSeams(seams);
    QObject::connect(party.session.get(), &ApplicationSession::stateChanged, [&party] {
        const NetworkState& state = party.session->sessionState();
        // Only a change of kind is kept: Connecting, Connecting, Connected is stored as two
        // entries. Counting a kind therefore counts how often it was entered.
        if (party.states.isEmpty() || party.states.last().kind != state.kind) party.states.append(state);
    });
    const OpenFailure opened = party.session->openLocalRuntime(250);
    if (opened != OpenFailure::None) {
        ADD_FAILURE() << "the local runtime does not open: " << numberOf(opened);
        return nullptr;
    }
    return &party;
}

// If Alice cannot be opened, Bob is not tried and his pointer is null. Callers must check the
// result, since gtest's ASSERT macros cannot end a function that returns a value.
bool NetworkSessionTest::connectedContacts(SessionParty*& alice, SessionParty*& bob, KitTimings timings) {
    prepareParties(2);
    alice = openParty(0, QStringLiteral("Alice"), timings);
    bob = alice ? openParty(1, QStringLiteral("Bob"), timings) : nullptr;
    if (!alice || !bob) return false;
    EXPECT_TRUE(alice->session->startNetworkWork());
    EXPECT_TRUE(bob->session->startNetworkWork());
    if (!reaches(*alice, NetworkStateKind::Connected) || !reaches(*bob, NetworkStateKind::Connected)) {
        ADD_FAILURE() << "both sessions connect";
        return false;
    }
    ContactClient aliceContacts{&alice->endpoints, alice->client.get(), alice->authentication.get(), false};
    ContactClient bobContacts{&bob->endpoints, bob->client.get(), bob->authentication.get(), false};
    const bool contacts = makeContacts(aliceContacts, alice->profile.userNumber, bobContacts, bob->profile.userNumber);
    EXPECT_TRUE(contacts) << "Alice and Bob become contacts";
    return contacts;
}

SessionParty* NetworkSessionTest::connectedWith(ScriptedPasses& script, KitTimings timings) {
    prepareParties(1);
    SessionParty* party = openParty(0, QStringLiteral("Scripted Syncs"), timings);
    if (!party) return nullptr;
    // Set before network work starts, so that the very first sync already runs the script.
    usePasses(*party, scriptedPasses(script));
    if (!party->session->startNetworkWork() || !reaches(*party, NetworkStateKind::Connected)) return nullptr;
    return party;
}

// The seams are handed over as one whole struct, so reachability and random are filled in again
// beside the passes.
void NetworkSessionTest::usePasses(SessionParty& party, AccountSyncPasses passes) {
    ApplicationSession::NetworkSeams seams;
    seams.reachability = &party.reachability;
    seams.random = &party.random;
    seams.passes = std::move(passes);
    party.session->setNetworkSeams(std::move(seams));
}

// Binding to a free port and closing it yields an address where connections are refused. A list of
// [live] becomes [dead, live] with the dead entry current. The party needs at least one URL
// already.
bool NetworkSessionTest::prependDeadHost(SessionParty& party) {
    QTcpServer closed;
    if (!closed.listen(QHostAddress::LocalHost)) return false;
    QUrl dead = party.endpoints.urls.front();
    // The port is read before close(), after which the server reports 0.
    dead.setPort(closed.serverPort());
    closed.close();
    party.endpoints.urls.prepend(dead);
    party.endpoints.current = 0;
    return true;
}

// Looks at the present state, not the recorded ones: it succeeds at once if the party is already
// there, and can miss a state passed through between two checks.
bool NetworkSessionTest::reaches(SessionParty& party, NetworkStateKind kind, int deadlineMs) {
    return runUntil([&] { return party.session->sessionState().kind == kind; }, deadlineMs,
                    "state " + std::to_string(numberOf(kind)));
}

QList<NetworkStateKind> NetworkSessionTest::kinds(const SessionParty& party) {
    QList<NetworkStateKind> out;
    for (const NetworkState& state : party.states) out.append(state.kind);
    return out;
}

}  // namespace vesk::kit::testing
