/*
 * Keeps a session connected with one coroutine that enrols the device, connects, syncs, serves,
 * and after a failure pauses and tries again. Timer, path and socket callbacks queue items; the
 * coroutine takes them at its next wait, where the Completion in wakeup_ resumes it. Items of a
 * connection carry its attempt number, so those of an earlier socket can be told apart. The work
 * id is checked again after a wait, because the session may have moved on to other work meanwhile.
 * Enrolment and the connect loop share the back-off in pacing_, which the first completed sync of
 * a connection clears.
 */
#include "kit/session/network_work.h"

#include "kit/account_sync/account_transport.h"
#include "kit/attachment/attachment_work.h"
#include "kit/auth/authentication.h"
#include "kit/auth/device_enrollment.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/network_client.h"
#include "kit/limits.h"
#include "kit/network/net_log.h"
#include "kit/session/connect_loop_rules.h"
#include "kit/session/enrollment_step_decision.h"
#include "kit/session/sync_round_rules.h"
#include "kit/coroutine/timer_wait.h"
#include "kit/websocket/websocket_failure.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>

namespace vesk::kit {
namespace {

// A steady clock, so a change of the system time neither shortens nor stretches a wait. The values
// mean something only as differences.
std::int64_t retryWaitNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// QTimer takes an int: a negative wait becomes 0, and one beyond INT_MAX milliseconds (about 24
// days) is cut to it instead of wrapping to a negative number.
int timerInterval(std::int64_t ms) { return static_cast<int>(std::clamp<std::int64_t>(ms, 0, INT_MAX)); }

// The failure that closed the socket's connection when it is of `kind`, so a runtime refusal's
// reason, taken when the WebSocket met it, travels on; {kind} alone otherwise.
WebSocketFailure closingFailure(const WebSocket& socket, WebSocketFailureKind kind) {
    WebSocketFailure closed = socket.failureFor(socket.connectionId());
    if (closed.kind != kind) return WebSocketFailure{kind, QString()};
    return closed;
}

}  // namespace

// syncRetry_ is built from timings_, so timings_ must stay declared above it in the class.
ApplicationSession::NetworkWork::NetworkWork(ApplicationSession& session, std::uint64_t workId)
    : session_(session),
      workId_(workId),
      timings_(session.environment_.networkClient->timings()),
      random_(*session.networkSeams_.random),
      syncRetry_(timings_),
      pathMonitor_(session.networkSeams_.reachability) {
    syncRetryTimer_.setSingleShot(true);
    QObject::connect(&syncRetryTimer_, &QTimer::timeout, [this] {
        NetworkWorkItem item;
        item.kind = NetworkWorkItemKind::RetryTimerFired;
        // The attempt noted when the timer was armed, so a tick that is still queued after its
        // connection ended does not pass for one of the next connection.
        item.value = static_cast<std::int64_t>(syncRetryAttempt_);
        push(item);
    });
    // Set before the monitor starts, as are both connections below: onPathChanged pushes through
    // this pointer, and a report made during start() must find everything in place.
    session_.networkWork_ = this;
    QObject::connect(&pathMonitor_, &NetworkPathMonitor::pathKnown, [this](bool available) { onPathKnown(available); });
    QObject::connect(&pathMonitor_, &NetworkPathMonitor::changed,
                     [this](NetworkPathChange change) { onPathChanged(change); });
    pathMonitor_.start();
}

ApplicationSession::NetworkWork::~NetworkWork() {
    // A newer work may have registered itself already; clearing the pointer without the test would
    // cut that one off from the session.
    if (session_.networkWork_ == this) session_.networkWork_ = nullptr;
}

bool ApplicationSession::NetworkWork::current() const { return session_.currentWorkId_ == workId_; }

// For code deep inside a sync. The throw unwinds to connectLoop, whose own current() check then
// ends the loop without a log line, a host change or a pause.
void ApplicationSession::NetworkWork::ensureCurrent() const {
    if (!current()) throwFailure(WebSocketFailureKind::StaleLifecycle);
}

void ApplicationSession::NetworkWork::publish(NetworkState state) { session_.publishNetworkState(state, workId_); }

void ApplicationSession::NetworkWork::push(NetworkWorkItem item) {
    // Queued before the wake, so the resumed coroutine finds the item. With nobody waiting the
    // item stays here until the next take().
    queues_.queue.push_back(item);
    wake(true);
}

void ApplicationSession::NetworkWork::wake(bool value) {
    // Empty while no wait is under way. Both waits ignore the value and look at the queues again
    // instead.
    if (wakeup_) wakeup_->complete(value);
}

// Records the state and queues nothing, so this report does not interrupt a connection or a wait.
void ApplicationSession::NetworkWork::onPathKnown(bool available) {
    if (!current()) return;
    session_.networkAvailable_ = available;
}

void ApplicationSession::NetworkWork::onPathChanged(NetworkPathChange change) {
    if (!current()) return;
    // A change that is neither Lost nor Restored leaves the flag as it was.
    if (change == NetworkPathChange::Lost) session_.networkAvailable_ = false;
    if (change == NetworkPathChange::Restored) session_.networkAvailable_ = true;
    if (session_.attachmentWork_) session_.attachmentWork_->stop();
    // A usable path again, or a new one: the first built-in host is tried first.
    if (change != NetworkPathChange::Lost) session_.environment_.endpoints->current = 0;
    if (session_.networkWork_) {
        NetworkWorkItem item;
        item.kind = NetworkWorkItemKind::PathChanged;
        item.failureKind = WebSocketFailureKind::AuthenticationRequired;
        item.pathChange = change;
        session_.networkWork_->push(item);
    }
}

Task<void> ApplicationSession::NetworkWork::run(ApplicationSession* session, std::uint64_t workId) {
    NetworkWork work(*session, workId);
    try {
        auto enrolment = work.enrollDeviceSession();
        const bool bound = co_await enrolment;
        // On false the work ends here: an Unauthorized or Failed outcome has been published by
        // then, and a stale work has nothing to publish.
        if (bound) {
            // The flag belongs to the session, so a later work that binds again while it is set
            // does not announce the binding twice.
            if (!session->deviceSessionBound_) {
                session->deviceSessionBound_ = true;
                session->queueDeviceSessionBoundChanged();
            }
            auto loop = work.connectLoop();
            co_await loop;
        }
    } catch (...) {
        netLog(QStringLiteral("network work ended unexpectedly"));
        NetworkState failed = networkStateOf(NetworkStateKind::Failed);
        failed.failure = QStringLiteral("network");
        session->publishNetworkState(failed, workId);
    }
}

// ---- Waiting for items ----

Task<NetworkWorkItem> ApplicationSession::NetworkWork::nextItem() {
    for (;;) {
        // Read before every wait, because an item pushed while nobody waited woke no one. Nothing
        // suspends between this look and the storing of wakeup_, so no push can fall in between.
        if (std::optional<NetworkWorkItem> item = queues_.take()) co_return *item;
        Completion<bool> wakeup;
        // The copy shares its state with the local one: completing wakeup_ in wake() resumes the
        // co_await below.
        wakeup_ = wakeup;
        co_await wakeup;
        // Cleared so that a later push does not complete a wait that is already over.
        wakeup_.reset();
    }
}

Task<std::optional<NetworkWorkItem>> ApplicationSession::NetworkWork::waitForItem(std::int64_t limitMs) {
    if (std::optional<NetworkWorkItem> item = queues_.take()) co_return item;
    Completion<bool> wakeup;
    wakeup_ = wakeup;
    QTimer limit;
    limit.setSingleShot(true);
    // The limit completes the same Completion as a push would, so whichever comes first ends the
    // wait.
    QObject::connect(&limit, &QTimer::timeout, [wakeup]() mutable { wakeup.complete(false); });
    limit.start(timerInterval(limitMs));
    co_await wakeup;
    limit.stop();
    wakeup_.reset();
    // The queues decide, not the completed value: an item that arrives together with the limit is
    // still returned, and an empty result means the time ran out.
    co_return queues_.take();
}

Task<void> ApplicationSession::NetworkWork::waitBeforeRetry(RetryWaitReason reason, std::int64_t delayMs,
                                                            bool stayOnSwitch, QString failure) {
    NetworkState waiting = networkStateOf(NetworkStateKind::WaitingToRetry);
    waiting.reason = numberOf(reason);
    // Read after the caller worked out the delay, which has already counted this failure: the
    // first back-off after a reset shows 1. A LongPause counts nothing, so it may show 0.
    waiting.attempt = pacing_.slowCount + pacing_.quickCount;
    waiting.delayMs = delayMs;
    waiting.failure = std::move(failure);
    publish(waiting);
    // A fixed end, so items that do not end the wait cannot prolong it: with a delay of 4000 ms,
    // an item ignored after 1500 ms leaves 2500 ms. Items taken here are consumed, not put back.
    const std::int64_t deadline = retryWaitNowMs() + delayMs;
    for (;;) {
        const std::int64_t remaining = deadline - retryWaitNowMs();
        if (remaining < 1) co_return;
        auto wait = waitForItem(remaining);
        const std::optional<NetworkWorkItem> item = co_await wait;
        if (!item) co_return;
        const std::int64_t now = retryWaitNowMs();
        switch (reactWhileWaiting(*item, reason, stayOnSwitch, now, lastEarlyWakeMs_, timings_)) {
        case RetryWaitAction::EndResetPacing:
            pacing_ = {};
            co_return;
        case RetryWaitAction::EndEarly:
            // Kept across waits, so the decision about the next switch can take into account when
            // a wait was last cut short. Unlike the case above, the back-off counters stay.
            lastEarlyWakeMs_ = now;
            co_return;
        case RetryWaitAction::KeepWaiting:
            break;
        }
    }
}

// ---- Enrolment ----

Task<bool> ApplicationSession::NetworkWork::enrollDeviceSession() {
    EnrollmentEnvironment environment;
    environment.runtime = session_.runtime_.get();
    environment.generation = session_.generation_;
    environment.endpoints = session_.environment_.endpoints;
    environment.networkClient = session_.environment_.networkClient;
    environment.provider = &session_.authentication_;
    for (;;) {
        if (!current() || !environment.runtime) co_return false;
        publish(networkStateOf(NetworkStateKind::Enrolling));
        // Noted before the request, because a path change during it may set `current` back to 0;
        // the fail-over must name the host that was tried.
        const QUrl host = environment.endpoints->urls.value(environment.endpoints->current);
        auto enrolment = enrollDevice(environment, true);
        const EnrollmentResult result = co_await enrolment;
        // Checked before the result is used, so a replaced work neither publishes nor moves the
        // shared host on.
        if (!current()) co_return false;
        const EnrollmentStepDecision decision = decideEnrollmentStep(result);
        switch (decision.action) {
        case EnrollmentStepAction::Bound:
            co_return true;
        case EnrollmentStepAction::Unauthorized:
            publish(networkStateOf(NetworkStateKind::Unauthorized));
            co_return false;
        case EnrollmentStepAction::Failed: {
            NetworkState failed = networkStateOf(NetworkStateKind::Failed);
            failed.failure = decision.failure;
            publish(failed);
            co_return false;
        }
        case EnrollmentStepAction::RetryFailOver:
            // While the network is known to be down, a failure says nothing about the host, so the
            // host is kept.
            if (session_.networkAvailable_ != false) failOverHost(*environment.endpoints, host);
            break;
        case EnrollmentStepAction::Retry:
            break;
        }
        // Counts the failure in pacing_ even when the server named the delay, and must run before
        // waitBeforeRetry reads the counters.
        const std::int64_t delay = enrollmentRetryDelay(pacing_, result.retryAfterSeconds, timings_, random_);
        auto pause = waitBeforeRetry(RetryWaitReason::Enrolling, delay, false);
        co_await pause;
    }
}

// ---- Connect loop ----

Task<void> ApplicationSession::NetworkWork::connectLoop() {
    std::uint64_t attempt = 0;
    for (;;) {
        if (!current() || !session_.runtime_) co_return;
        ++attempt;
        // This attempt reads the host and the presence afresh just below, so older items are
        // already answered; left queued, they could have the new socket replaced for nothing.
        queues_.purgePathAndPresence();
        const QUrl endpoint = endpointPath(*session_.environment_.endpoints, QStringLiteral("v1/ws"));
        // The presence the connection is opened with. serveConnection compares it, through
        // reactWhileServing, with the value at the time of each item.
        const bool present = session_.environment_.networkClient->active;
        publish(networkStateOf(NetworkStateKind::Connecting));
        bool handshake = false;
        bool reconnectRequested = false;
        bool resetPacing = false;
        // What remains when something other than a Reconnect or a WebSocketFailure is caught
        // below.
        WebSocketFailure failure{WebSocketFailureKind::TransportUnavailable, {}};
        std::optional<std::uint32_t> hint;
        {
            // The socket lives only in this block, so the old connection is gone before any pause
            // begins.
            auto socket = std::make_unique<WebSocket>(
                *session_.runtime_, session_.generation_, session_.userId_, session_.deviceId_, session_.authentication_,
                session_.options_.clientBuild, session_.options_.timings,
                [] { netLog(QStringLiteral("record from a newer server")); },
                session_.environment_.networkClient->tlsConfigurationFor(endpoint));
            socket->setEventHandler([this, attempt](const WebSocketEvent& event) {
                if (event.type == QLatin1String("account.message.new")) {
                    NetworkWorkItem item;
                    item.kind = NetworkWorkItemKind::SyncRequested;
                    item.value = static_cast<std::int64_t>(attempt);
                    push(item);
                }
                // Every event goes on to the session's signal, including the one that has just
                // queued a sync.
                emit session_.applicationEvent(event);
            });
            socket->setStateHandler([this, attempt](const WebSocketState& state) {
                if (state.kind != WebSocketStateKind::Closed) return;
                NetworkWorkItem item;
                item.kind = NetworkWorkItemKind::ConnectionClosed;
                item.value = static_cast<std::int64_t>(attempt);
                // For a Closed state, `value` holds the failure kind as a number.
                item.failureKind = static_cast<WebSocketFailureKind>(state.value);
                push(item);
            });
            try {
                auto connect = socket->connectSocket(endpoint, present);
                co_await connect;
                // Set once the connect has returned, so a later failure counts as the loss of a
                // connection that had worked.
                handshake = true;
                auto serve = serveConnection(*socket, attempt, present);
                co_await serve;
            } catch (const Reconnect& reconnect) {
                reconnectRequested = true;
                resetPacing = reconnect.resetPacing;
            } catch (const WebSocketFailure& raised) {
                // The session's runtime may have gone during the connection; the failure then
                // travels on without a storage reason.
                failure = session_.runtime_ ? withStorageFailure(raised, *session_.runtime_) : raised;
            } catch (...) {
                // Anything else counts as the transport failing.
            }
            // Taken here because the socket is destroyed at the end of this block, while the hint
            // decides about the fail-over after it.
            hint = socket->takeTransportHint();
        }
        // It was armed for the socket that has just gone.
        syncRetryTimer_.stop();
        if (!current()) co_return;
        // The socket was healthy and is merely replaced: no log line, no host change and no pause.
        if (reconnectRequested) {
            if (resetPacing) pacing_ = {};
            continue;
        }
        netLog(QStringLiteral("sync failed failure=%1 handshake=%2").arg(failureText(failure)).arg(handshake ? 1 : 0));
        bool failedOver = false;
        if (hint && session_.networkAvailable_ != false) {
            failOverHost(*session_.environment_.endpoints, endpoint);
            failedOver = true;
        }
        // Quick only when a working connection was lost and another host is now chosen. A connect
        // that failed outright takes the slow steps, even after a fail-over.
        auto pause = pauseAfterFailure(failure, handshake && failedOver);
        const bool again = co_await pause;
        if (!again) co_return;
    }
}

// True lets connectLoop try again; false ends it, and with it the whole work. The waiting cases
// answer with current(), because the work may be replaced during the pause.
Task<bool> ApplicationSession::NetworkWork::pauseAfterFailure(WebSocketFailure failure, bool quick) {
    const QString reason = storageReason(failure);
    switch (failurePauseFor(failure.kind)) {
    case FailurePause::Unauthorized:
        session_.authentication_.reportUnauthorized();
        publish(networkStateOf(NetworkStateKind::Unauthorized));
        co_return false;
    case FailurePause::BackOff: {
        // reconnectDelay raises the counters as it computes, and as an argument it does so before
        // waitBeforeRetry publishes them.
        auto pause = waitBeforeRetry(RetryWaitReason::Reconnecting, reconnectDelay(pacing_, quick, timings_, random_),
                                     false, reason);
        co_await pause;
        co_return current();
    }
    case FailurePause::ClientTooOld: {
        netLog(QStringLiteral("server will not serve this build"));
        publish(networkStateOf(NetworkStateKind::ClientTooOld));
        // A plain timer instead of waitBeforeRetry: queued items cannot cut it short, and the
        // state stays ClientTooOld throughout.
        TimerWait pause(timerInterval(timings_.clientTooOldPauseMs));
        co_await pause;
        co_return current();
    }
    case FailurePause::ReconnectNow:
        netLog(QStringLiteral("session resume cursor reset; reconnecting"));
        // No pause, and the counters stay as they are.
        co_return current();
    case FailurePause::LongPause: {
        // A fixed pause with jitter that leaves the back-off steps untouched.
        auto pause = waitBeforeRetry(RetryWaitReason::Reconnecting,
                                     applyJitter(timings_.otherFailurePauseMs, random_), true, reason);
        co_await pause;
        co_return current();
    }
    }
    co_return current();
}

// ---- Serving one connection ----

void ApplicationSession::NetworkWork::clearKeyLookupDeferrals(WebSocket& socket) {
    socket.inboxKeyLookupsDeferred = false;
    socket.outboxKeyLookupsDeferred = false;
}

bool ApplicationSession::NetworkWork::workLeftOver(const AccountInboxDrainOutcome& outcome) {
    Runtime* runtime = session_.runtime_.get();
    if (!runtime) return false;
    const auto hides = runtime->listOutboundMessageMutations(QString(), session_.generation_);
    // A listing that failed counts as work left, so it is tried again rather than forgotten.
    if (!hides.value || hides.value->has_value()) return true;
    // An inbox reply that could not be read failed that drain only: the connection stays, and the retry timer
    // fetches again; so it does, paced, for a drain that did nothing new and did not read the whole listing (its page
    // bound ran out, or it began at the cursor a capped drain left; one that did something new ends Progressed, and
    // the sync drains again at once).
    if (outcome.kind == AccountInboxDrainKind::SettledKeysDeferred || outcome.kind == AccountInboxDrainKind::Unreadable ||
        outcome.kind == AccountInboxDrainKind::MoreListed) {
        return true;
    }
    // afterSync queues a further sync for an advanced history anyway; the timer is needed for it
    // only when a key lookup was put off too.
    if (outcome.kind == AccountInboxDrainKind::HistoryAdvanced && outcome.keyLookupDeferred) return true;
    return runtime->pendingAccountOutbound(session_.generation_);
}

void ApplicationSession::NetworkWork::afterSync(const AccountInboxDrainOutcome& outcome, std::uint64_t attempt) {
    ensureCurrent();
    publish(networkStateOf(NetworkStateKind::Connected));
    // A revoke applied in the sync queued its message's files for removal: the attachment work
    // removes them now rather than at its next occasion.
    if (session_.attachmentWork_) session_.attachmentWork_->wake(false);
    if (workLeftOver(outcome)) {
        // A running timer is left alone: frequent syncs would otherwise keep pushing the retry
        // away, and each arm() also lengthens the next interval.
        if (!syncRetryTimer_.isActive()) {
            syncRetryAttempt_ = attempt;
            syncRetryTimer_.start(timerInterval(syncRetry_.arm()));
        }
    } else {
        syncRetryTimer_.stop();
        syncRetry_.reset();
    }
    if (outcome.kind == AccountInboxDrainKind::HistoryAdvanced) {
        NetworkWorkItem again;
        again.kind = NetworkWorkItemKind::SyncRequested;
        again.value = static_cast<std::int64_t>(attempt);
        // At the front of urgent, so it is the next item taken. No wake is needed, since
        // serveConnection calls nextItem right after this.
        queues_.urgent.push_front(again);
    }
}

// Returns by exception only: a WebSocketFailure when the connection failed, a Reconnect when it is
// to be replaced.
Task<void> ApplicationSession::NetworkWork::serveConnection(WebSocket& socket, std::uint64_t attempt, bool present) {
    publish(networkStateOf(NetworkStateKind::Syncing));
    auto first = syncAccount(socket, attempt);
    AccountInboxDrainOutcome outcome = co_await first;
    pacing_ = {};  // only the first sync of a connection resets the back-off
    for (;;) {
        afterSync(outcome, attempt);
        bool runSync = false;
        while (!runSync) {
            auto next = nextItem();
            const NetworkWorkItem item = co_await next;
            const ServeReaction reaction =
                reactWhileServing(item, attempt, present, session_.environment_.networkClient->active);
            switch (reaction.action) {
            case ServeAction::Ignore:
                break;
            case ServeAction::Sync:
                runSync = true;
                break;
            case ServeAction::DeliverySync:
                // A request from the session starts the retry interval afresh and lifts the
                // deferrals, so this sync may look keys up again.
                syncRetry_.reset();
                syncRetryTimer_.stop();
                clearKeyLookupDeferrals(socket);
                runSync = true;
                break;
            case ServeAction::RetrySync:
                // The interval is not reset here, so retries that keep leaving work over grow
                // further apart.
                clearKeyLookupDeferrals(socket);
                runSync = true;
                break;
            case ServeAction::Fail:
                throw closingFailure(socket, reaction.failure);
            case ServeAction::Reconnect:
                if (!reaction.logLine.isEmpty()) netLog(reaction.logLine);
                throw Reconnect{false};
            case ServeAction::ReconnectResetPacing:
                throw Reconnect{true};
            }
        }
        publish(networkStateOf(NetworkStateKind::Syncing));
        auto sync = syncAccount(socket, attempt);
        outcome = co_await sync;
    }
}

// ---- The account sync ----

Task<AccountInboxDrainOutcome> ApplicationSession::NetworkWork::syncAccount(WebSocket& socket, std::uint64_t attempt) {
    Runtime* runtime = session_.runtime_.get();
    const RuntimeGeneration generation = session_.generation_;
    if (!runtime) throwFailure(WebSocketFailureKind::StaleLifecycle);
    const AccountSyncPasses& passes = session_.networkSeams_.passes;
    // The number this sync completes under; it reaches lastCompletedSync_ only if the sync gets to
    // its end.
    std::uint64_t ticket = ++session_.syncCounter_;
    // Shared by all rounds of this sync, so each hide pass is told what earlier rounds handled.
    QSet<QString> handledHides;
    AccountInboxDrainOutcome lastInbox;
    bool more = true;
    while (more) {
        auto outbox = passes.outbox(*runtime, socket, generation, session_.keyLookup_);
        const bool outboxMore = co_await outbox;
        ensureCurrent();
        auto hidePass = passes.hides(*runtime, socket, generation, handledHides);
        const HideSettlements hides = co_await hidePass;
        ensureCurrent();
        recordHideSettlements(hides, handledHides, session_.deliveryOutcomes_);
        auto inbox = passes.inbox(*runtime, socket, generation, session_.keyLookup_, session_.inboxFetchResume_);
        lastInbox = co_await inbox;
        ensureCurrent();
        // Requests that arrived during the round are taken out now and answered by another round
        // instead of a separate sync.
        const NetworkWorkQueues::RoundRequests taken = queues_.consumeRoundRequests(attempt);
        if (taken.deliveries > 0) {
            clearKeyLookupDeferrals(socket);
            syncRetryTimer_.stop();
            syncRetry_.reset();
            // The rounds that follow begin after the request: they count as a new sync, so a delivery
            // wait whose ticket was taken before the request (while this sync ran) ends when they do.
            ticket = ++session_.syncCounter_;
        }
        // A plain sync request also brings another round, but keeps the ticket; only a delivery
        // request takes a new one.
        more = roundLeavesWork({outboxMore, hides.size(), lastInbox.kind == AccountInboxDrainKind::Progressed,
                                taken.any()});
    }
    // The passes can come back without a throw although the socket has closed; such a sync must
    // not count as completed.
    if (socket.state().kind != WebSocketStateKind::Ready) throwFailure(WebSocketFailureKind::TransportUnavailable);
    const auto pending = runtime->pendingAccountInbox(generation, 0, numberOf(AccountInboxQueue::Processing));
    if (!pending.value) throwFailure(runtimeCallFailureKind(pending.failure));
    checkedAccountDisposition(pending.value->status, AccountOperation::Listing);
    // Set after the checks above, so a sync that threw leaves the previous number standing.
    session_.lastCompletedSync_ = ticket;
    session_.reportRefusedDeferred();
    co_return lastInbox;
}

}  // namespace vesk::kit
