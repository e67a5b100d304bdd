// A signed-in session against the loopback service, as the session worker builds one: a fresh
// account registered through the real authentication in its own data folder, an
// ApplicationSession over it with its runtime open, a scripted reachability source for its path
// monitor and a fixed random source (jitter ×1.0). The network client carries the fixture's timing
// record, so back-off and pauses are short where a case says so.
//
// The published states are recorded as the session's stateChanged delivers them (each emission
// reads the state as it is then; repeats of one kind are folded).
#pragma once

#include "kit/session/application_session.h"
#include "kit/support/live_fixture.h"
#include "kit/support/scripted_reachability.h"
#include "kit/support/sign_in_store_folder.h"

#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::kit::testing {

// Answers 2^63 every time: applyJitter gives exactly the base delay.
class MiddleRandom final : public RandomSource {
public:
    std::uint64_t nextUint64() override { return std::uint64_t{1} << 63; }
};

// Account-sync passes that answer from lists and record what they saw (the passes themselves are
// tested on their own). Each list is answered in turn; when it runs out the pass answers "nothing
// more". The script must outlive the session that runs the passes.
struct ScriptedPasses {
    QList<bool> outbox;
    QList<HideSettlements> hides;
    QList<AccountInboxDrainOutcome> inbox;
    QList<std::int64_t> inboxLeaves;   // the fetch cursor each inbox pass leaves (past the list: as handed)
    QList<std::int64_t> inboxResumes;  // the fetch cursor each inbox pass was handed
    std::function<void(int call)> duringOutbox;  // called inside each outbox pass
    std::function<Task<void>()> duringInbox;     // awaited inside each inbox pass
    int outboxCalls = 0;
    int inboxCalls = 0;
    QList<QSet<QString>> hideSkips;  // the skip set each hide pass was handed
    QList<qint64> syncStarts;        // ms since the script began, at each sync's outbox pass
    QElapsedTimer clock;
};
AccountSyncPasses scriptedPasses(ScriptedPasses& script);

// A lower-case UUID text numbered `n`, for the ids scripted passes report.
inline QString idNumber(int n) {
    return QStringLiteral("0f0f0f0f-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Timings whose waits are milliseconds: base 20 ms to a cap of 600 ms, Retry-After within
// 25..3000 ms, ClientTooOld 400 ms, other failures 300 ms, switch spacing 200 ms, sync retry
// 50..3000 ms.
KitTimings shortNetworkTimings();

// One person's session: its data folder, authentication, network client and session.
struct SessionParty {
    std::unique_ptr<SignInStoreFolder> folder;
    AuthenticationEnvironment environment;
    ApiEndpoints endpoints;
    std::unique_ptr<NetworkClient> client;
    std::unique_ptr<Authentication> authentication;
    AuthenticatedProfile profile;
    std::unique_ptr<ApplicationSession> session;
    ScriptedReachability reachability;
    MiddleRandom random;
    QList<NetworkState> states;  // as stateChanged delivered them, repeats folded
};

class NetworkSessionTest : public LiveServiceTest {
public:
    // Log lines of the "vesk.net" channel written since SetUp.
    QStringList netLines;

protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the data folders of `count` parties first, so that all of them work under the last
    // folder's protection key for the whole test.
    void prepareParties(int count);
    // Registers a fresh account for party `index` and opens its session (runtime open, network
    // work not started); null and a gtest failure when a step fails.
    SessionParty* openParty(int index, const QString& displayName, KitTimings timings = KitTimings{},
                            SessionOptions options = SessionOptions{});

    // The party's session runs its account syncs with these passes (its scripted reachability and
    // random source stay).
    static void usePasses(SessionParty& party, AccountSyncPasses passes);
    // One party opened whose account syncs run `script`'s passes, with its network work started
    // and connected; null (and a gtest failure) otherwise.
    SessionParty* connectedWith(ScriptedPasses& script, KitTimings timings = shortNetworkTimings());
    // Two fresh parties, "Alice" and "Bob", on `timings`, both connected with their network work
    // started, and contacts (Alice asked); false (and a gtest failure) otherwise.
    bool connectedContacts(SessionParty*& alice, SessionParty*& bob, KitTimings timings = shortNetworkTimings());
    // Runs the event loop until the party's session state has `kind` (true) or the deadline passes.
    bool reaches(SessionParty& party, NetworkStateKind kind, int deadlineMs = 30000);
    // The kinds the party's session published, in order, repeats folded.
    static QList<NetworkStateKind> kinds(const SessionParty& party);

    // Puts a host that refuses connections before the party's hosts and makes it the current one.
    static bool prependDeadHost(SessionParty& party);

    std::vector<std::unique_ptr<SessionParty>> parties_;
    QtMessageHandler previousHandler_ = nullptr;
};

}  // namespace vesk::kit::testing
