// ApplicationSession::NetworkWork: what keeps a signed-in session connected. One work per start of
// the session's network work; it lives exactly as long as the coroutine `run` that owns it.
//
// Road: `run` starts the path monitor, runs the enrolment step until the device session is bound,
// marks the session bound and enters the connect loop. Each attempt builds a WebSocket on "v1/ws"
// of the current API host, awaits its connect, then serves the connection: an account sync at
// once and again whenever an item asks for one, a retry timer while work is left over, and a
// replacement of a healthy socket when the network path or the person's presence changes. A
// failed attempt is logged, fails over to the next host when the transport could not reach the
// service (not while the network is known to be down), and pauses by the failure's kind. A wait
// after a failure the runtime's storage caused carries the store's reason as the state's failure
// ("database or disk is full"); its kind and the other fields are those of any wait.
//
// Contract:
// - Everything runs on the session thread; no locks. Producers only append to the queues and wake
//   the one waiting coroutine; its resumption is posted (Completion), so a producer never runs the
//   loop inside its own call.
// - Every piece checks, before it changes the session, that its work id is still the session's
//   currentWorkId; the session's publishNetworkState drops states of a stale id. Destroying the
//   task destroys the work and everything it waits on (socket, timers, monitor) at once.
// - Failures travel as WebSocketFailure inside the work; a served connection ends with Reconnect
//   when it is to be replaced. An inbox reply that cannot be read (the drain's Unreadable) is no
//   failure of the connection: the sync completes, the session shows Connected and the retry
//   timer runs, so read reports, delivery waits and sending go on. Nothing leaves `run`: an unexpected exception is logged as
//   "network work ended unexpectedly" and published as Failed "network".
// - Destruction order inside an attempt: the awaited connect or serve Task goes before its
//   WebSocket, as the WebSocket requires.
#pragma once

#include "kit/coroutine/completion.h"
#include "kit/coroutine/task.h"
#include "kit/network/network_path_monitor.h"
#include "kit/random_source.h"
#include "kit/session/application_session.h"
#include "kit/session/network_work_item.h"
#include "kit/session/reconnect_pacing.h"
#include "kit/session/session_records.h"
#include "kit/timings.h"
#include "kit/websocket/websocket.h"
#include "kit/websocket/websocket_failure.h"

#include <QTimer>

#include <cstdint>
#include <optional>

namespace vesk::kit {

class ApplicationSession::NetworkWork {
public:
    NetworkWork(ApplicationSession& session, std::uint64_t workId);
    // Clears the session's networkWork when it still points here.
    ~NetworkWork();
    NetworkWork(const NetworkWork&) = delete;
    NetworkWork& operator=(const NetworkWork&) = delete;

    // The body of the task that startNetworkWork starts.
    static Task<void> run(ApplicationSession* session, std::uint64_t workId);

    // Appends at the back of the queue and wakes the waiting coroutine, if any.
    void push(NetworkWorkItem item);

    std::uint64_t workId() const { return workId_; }

    // What the connect loop throws to end a healthy connection.
    struct Reconnect {
        bool resetPacing = false;
    };

private:
    Task<bool> enrollDeviceSession();
    Task<void> connectLoop();
    Task<void> serveConnection(WebSocket& socket, std::uint64_t attempt, bool present);
    Task<bool> pauseAfterFailure(WebSocketFailure failure, bool quick);
    // `failure` is the published WaitingToRetry's failure text (empty but after a storage failure).
    Task<void> waitBeforeRetry(RetryWaitReason reason, std::int64_t delayMs, bool stayOnSwitch,
                               QString failure = QString());
    Task<NetworkWorkItem> nextItem();
    Task<std::optional<NetworkWorkItem>> waitForItem(std::int64_t limitMs);
    Task<AccountInboxDrainOutcome> syncAccount(WebSocket& socket, std::uint64_t attempt);

    // After each sync of a served connection: publish Connected, arm or stop the retry timer,
    // queue the further sync an advanced history asks for.
    void afterSync(const AccountInboxDrainOutcome& outcome, std::uint64_t attempt);
    bool workLeftOver(const AccountInboxDrainOutcome& outcome);
    void clearKeyLookupDeferrals(WebSocket& socket);
    void wake(bool value);
    bool current() const;
    // Raises StaleLifecycle when the work was replaced.
    void ensureCurrent() const;
    void publish(NetworkState state);
    void onPathKnown(bool available);
    void onPathChanged(NetworkPathChange change);

    friend class testing::SessionProbe;  // tests read the sync retry's pacing through it

    ApplicationSession& session_;
    std::uint64_t workId_;
    KitTimings timings_;
    RandomSource& random_;
    NetworkWorkQueues queues_;
    std::optional<Completion<bool>> wakeup_;
    ReconnectPacing pacing_;
    std::optional<std::int64_t> lastEarlyWakeMs_;  // none until a switch first ended a wait early
    QTimer syncRetryTimer_;
    std::uint64_t syncRetryAttempt_ = 0;
    SyncRetryPacing syncRetry_;
    NetworkPathMonitor pathMonitor_;
};

}  // namespace vesk::kit
