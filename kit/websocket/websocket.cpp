// The connection of the WebSocket: the attempt (preflight, upgrade, open wait), the wiring of one
// socket, receiving, closing, the connection checks and leases, and the Stop steps.
#include "kit/websocket/websocket.h"

#include "kit/http/http_exchange.h"
#include "kit/http/request_identity.h"
#include "kit/http/value_checks.h"
#include "kit/limits.h"
#include "kit/network/net_log.h"
#include "kit/random_source.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <utility>

namespace vesk::kit {
namespace {

const QString kSubprotocol = QStringLiteral("vesk.v1");

// For the states other than Closed. closeConnection builds Closed itself, because there the value
// carries the failure number that failureFor reads back.
WebSocketState stateOf(WebSocketStateKind kind) { return WebSocketState{kind, kWebSocketStateValue}; }

// 64 bits of the system's secure generator as 16 lower-case hexadecimal digits.
QString freshRequestId() {
    // Zero padding keeps the length at 16: the value 0xab gives 00000000000000ab.
    return QStringLiteral("%1").arg(qulonglong(systemRandomSource().nextUint64()), 16, 16, QLatin1Char('0'));
}

}  // namespace

// Holds (WebSocket, id) from the start of the preflight until the open wait is taken. If the
// attempt's coroutine ends any other way while id is still current, the attempt is closed with
// StaleLifecycle without a report.
class WebSocket::AttemptGuard {
public:
    AttemptGuard(WebSocket* socket, std::uint64_t id) : socket_(socket), id_(id) {}
    AttemptGuard(const AttemptGuard&) = delete;
    AttemptGuard& operator=(const AttemptGuard&) = delete;
    ~AttemptGuard() {
        // Once connectionId_ has moved on, the state belongs to a newer attempt or to the
        // destructor and must not be closed from here.
        if (!armed_ || socket_->connectionId_ != id_) return;
        // closeConnection ends in reportState, which finds no handler now; state_ still becomes
        // Closed, and the handler is put back for later reports.
        StateHandler handler = std::exchange(socket_->stateHandler_, nullptr);
        socket_->closeConnection(WebSocketFailureKind::StaleLifecycle, id_);
        socket_->stateHandler_ = std::move(handler);
    }
    void disarm() { armed_ = false; }

private:
    WebSocket* socket_;
    std::uint64_t id_;
    bool armed_ = true;
};

namespace {

// Clears the WebSocket's open wait when the attempt that set it ends in any way, before the
// attempt guard acts (declared after it).
template <typename Clear>
class ScopeExit {
public:
    explicit ScopeExit(Clear clear) : clear_(std::move(clear)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() { clear_(); }

private:
    Clear clear_;
};

}  // namespace

WebSocket::Connection::Connection(WebSocket* owningSocket, std::uint64_t id)
    : QObject(owningSocket), owner(owningSocket), connectionId(id) {}

void WebSocket::Connection::stopTimers() {
    keepAliveTimer.stop();
    connectTimer.stop();
    firstFrameTimer.stop();
}

// An empty unknownLiveFrameHook becomes a no-op, because quarantine calls the hook without testing
// it.
WebSocket::WebSocket(Runtime& runtime, RuntimeGeneration generation, QString userId, QString deviceId,
                     EnrollmentAuthorizationProvider& authorizationProvider, int clientBuild,
                     WebSocketTimings timings, std::function<void()> unknownLiveFrameHook, QSslConfiguration tls)
    : runtime_(runtime),
      generation_(generation),
      userId_(std::move(userId)),
      deviceId_(std::move(deviceId)),
      authorizationProvider_(authorizationProvider),
      clientBuild_(clientBuild),
      timings_(timings),
      unknownLiveFrameHook_(unknownLiveFrameHook ? std::move(unknownLiveFrameHook) : [] {}),
      tls_(std::move(tls)) {
    // The queued error slot carries the socket error type.
    qRegisterMetaType<QAbstractSocket::SocketError>();
}

WebSocket::~WebSocket() {
    if (connection_ != nullptr) netLog(QStringLiteral("ws stop"));
    bearerToken_.clear();
    // From here the old id matches nothing, so isCurrent, AttemptGuard and clearOpenWait ignore
    // whatever is left of the running attempt.
    ++connectionId_;
    eventSinkConnection_.reset();
    Connection* connection = std::exchange(connection_, nullptr);
    failWaitingCommands(WebSocketFailureKind::StaleLifecycle);
    if (openWait_) openWait_->complete(WebSocketFailure{WebSocketFailureKind::TransportUnavailable, QString()});
    if (connection != nullptr) releaseConnection(connection);
    reportState(stateOf(WebSocketStateKind::Stopped));
}

void WebSocket::setStateHandler(StateHandler handler) {
    stateHandler_ = std::move(handler);
    if (stateHandler_) {
        // The copy keeps the running function alive if the handler replaces or clears
        // stateHandler_ during the call; reportState does the same.
        const StateHandler current = stateHandler_;
        current(state_);
    }
}

void WebSocket::setEventHandler(EventHandler handler) { eventHandler_ = std::move(handler); }

// Stores the state first, so a handler that calls back into the WebSocket meets the new state.
void WebSocket::reportState(WebSocketState state) {
    state_ = state;
    if (stateHandler_) {
        const StateHandler current = stateHandler_;
        current(state_);
    }
}

// Runs one attempt: preflight (authorization, critical events, stored cursor), then the socket,
// then a wait for the handshake to end. It returns normally once the WebSocket is Ready; a failed
// preflight or handshake is thrown as WebSocketFailure. The endpoint is taken by value because the
// coroutine can outlive the caller's argument.
Task<void> WebSocket::connectSocket(QUrl endpoint, bool personPresent) {
    const WebSocketStateKind kind = state_.kind;
    const bool between = kind == WebSocketStateKind::Idle || kind == WebSocketStateKind::Stopped ||
                         kind == WebSocketStateKind::Closed;
    // Refused before the id moves and before the guard exists, so a second call leaves a running
    // attempt undisturbed.
    if (!between || connection_ != nullptr) throwFailure(WebSocketFailureKind::StaleLifecycle);

    transportHint_.reset();
    bearerToken_.clear();
    const std::uint64_t id = ++connectionId_;
    reportState(stateOf(WebSocketStateKind::Preparing));
    AttemptGuard guard(this, id);
    QElapsedTimer clock;
    clock.start();

    QString step;
    QString token;
    std::optional<QString> cursor;
    try {
        step = QStringLiteral("authorization");
        const BearerAuthorization bearer = authorizationProvider_.bearerAuthorization();
        if (bearer.state == BearerState::SignedOut) throwFailure(WebSocketFailureKind::AuthenticationRequired);
        if (bearer.state == BearerState::Closing) throwFailure(WebSocketFailureKind::AuthenticationUnavailable);
        if (bearer.state != BearerState::Available || !isOpaqueToken(bearer.token)) {
            throwFailure(WebSocketFailureKind::InvalidAuthorization);
        }
        token = bearer.token;
        // During Preparing this passes without a connection_; it throws if the attempt was closed
        // or replaced during the call before it.
        expectConnection(id);

        step = QStringLiteral("critical_journal");
        eventSinkConnection_ = id;
        drainCriticalEvents(id);
        expectConnection(id);

        step = QStringLiteral("resume_cursor");
        const RuntimeResult<InboundRecovery> recovered = runtime_.recoverInbound(userId_, deviceId_, generation_);
        if (!recovered.value) throwFailure(runtimeCallFailureKind(recovered.failure));
        if (recovered.value->skippedEnvelopes != 0 || recovered.value->failedEnvelopes != 0) {
            // Envelopes the runtime could not settle this time: recovery went on past them.
            netLog(QStringLiteral("ws inbound recovery skipped=%1 failed=%2")
                       .arg(QString::number(recovered.value->skippedEnvelopes),
                            QString::number(recovered.value->failedEnvelopes)));
        }
        // The outcome arrives as a number; one that matches no case here is refused by default.
        // NoCursor leaves cursor empty, so session.resume carries no resumeCursor.
        switch (static_cast<InboundRecoveryOutcome>(recovered.value->outcome)) {
        case InboundRecoveryOutcome::CursorKnown:
            cursor = recovered.value->cursor;
            break;
        case InboundRecoveryOutcome::NoCursor:
            break;
        case InboundRecoveryOutcome::StaleGeneration:
            throwFailure(WebSocketFailureKind::StaleLifecycle);
        default:
            throwFailure(WebSocketFailureKind::RuntimeRejected);
        }
    } catch (const WebSocketFailure& raised) {
        const WebSocketFailure failure = withStorageFailure(raised, runtime_);
        if (id == connectionId_) {
            netLog(QStringLiteral("ws preflight failed step=%1 failure=%2").arg(step, failureText(failure)));
        }
        // Disarmed first: closeConnection leaves connectionId_ unchanged, so an armed guard would
        // close the attempt a second time and overwrite the real failure with StaleLifecycle.
        guard.disarm();
        closeConnection(failure, id);
        throw failure;
    }

    const QString requestId = freshRequestId();
    netLog(QStringLiteral("ws connect host=%1 id=%2").arg(endpoint.host(), requestId));

    QUrl url = endpoint;
    // http becomes ws; https and any other scheme become wss, so an unexpected scheme ends up on
    // TLS.
    url.setScheme(endpoint.scheme() == QLatin1String("http") ? QStringLiteral("ws") : QStringLiteral("wss"));
    QNetworkRequest request(url);
    prepareServiceRequest(request);
    request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + token.toLatin1());
    request.setRawHeader("X-Request-Id", requestId.toLatin1());
    request.setRawHeader("Cache-Control", "no-store");
    markBackgroundActivity(request, personPresent);
    QWebSocketHandshakeOptions options;
    options.setSubprotocols({kSubprotocol});

    auto* connection = new Connection(this, id);
    connection->socket = new QWebSocket(QString(), QWebSocketProtocol::Version13, connection);
    connection->socket->setMaxAllowedIncomingMessageSize(kMaxSocketMessageBytes);
    connection->socket->setMaxAllowedIncomingFrameSize(kMaxSocketMessageBytes);
    connection->socket->setSslConfiguration(tls_);
    wire(connection);

    // Set before open: the connected slot tests connection_ through isCurrent, and
    // sessionResumeFrame reads offeredCursor_. The token is kept for leaseBearerToken.
    connection_ = connection;
    bearerToken_ = token;
    offeredCursor_ = cursor;
    handshakeState_ = HandshakeState::AwaitingOutcome;

    // The copy in openWait_ shares its result with opened, so completing openWait_ elsewhere, as
    // handleIncomingMessage and the destructor do, ends the wait below.
    Completion<std::optional<WebSocketFailure>> opened;
    openWait_ = opened;
    const ScopeExit clearOpenWait([this, id] {
        if (connectionId_ == id) openWait_.reset();
    });

    // The connected slot is queued and insists on Opening; it cannot run before the event loop
    // turns, and by then the reportState below has set that state.
    connection->socket->open(request, options);
    connection->connectTimer.start(timings_.connectDeadline);
    connection->firstFrameTimer.start(timings_.firstFrameDeadline);
    reportState(stateOf(WebSocketStateKind::Opening));

    std::optional<WebSocketFailure> failure = co_await opened;
    // Whoever completed the wait has settled the state already. An armed guard would close a
    // connection that has just become Ready.
    guard.disarm();
    if (connectionId_ == id) openWait_.reset();
    if (failure) throw *failure;
    netLog(QStringLiteral("ws ready elapsed_ms=%1").arg(clock.elapsed()));
}

// Connects the signals of one socket and its timers. Slots that may close the connection on a
// socket signal are queued, so the socket is not torn down inside its own signal; slots that just
// set flags are direct. The slots test owner because releaseConnection clears it while queued
// calls may still be pending.
void WebSocket::wire(Connection* connection) {
    QWebSocket* socket = connection->socket;
    connection->keepAliveTimer.setSingleShot(false);
    connection->keepAliveTimer.setInterval(timings_.keepAlivePeriod);
    connection->connectTimer.setSingleShot(true);
    connection->firstFrameTimer.setSingleShot(true);

    connect(
        socket, &QWebSocket::connected, connection,
        [connection] {
            WebSocket* owner = connection->owner;
            if (owner == nullptr || !owner->isCurrent(connection)) return;
            if (owner->state_.kind != WebSocketStateKind::Opening) return;
            connection->keepAliveTimer.start(owner->timings_.keepAlivePeriod);
            if (!owner->sendText(owner->sessionResumeFrame())) {
                // Marks the loss as local, so that a following disconnected signal does not set
                // byServer.
                connection->localError = true;
                owner->handleConnectionLoss(connection);
            }
        },
        Qt::QueuedConnection);
    connect(
        socket, &QWebSocket::textMessageReceived, connection,
        [connection](const QString& message) {
            if (WebSocket* owner = connection->owner) owner->handleIncomingMessage(connection, message.toUtf8(), true);
        },
        Qt::QueuedConnection);
    connect(
        socket, &QWebSocket::binaryMessageReceived, connection,
        [connection](const QByteArray&) {
            if (WebSocket* owner = connection->owner) owner->handleIncomingMessage(connection, QByteArray(), false);
        },
        Qt::QueuedConnection);

    // Direct slots run while the signal is emitted, so the queued loss handling below sees the
    // flags of the same event.
    const auto error = qOverload<QAbstractSocket::SocketError>(&QWebSocket::error);
    connect(
        socket, error, connection,
        [connection](QAbstractSocket::SocketError) {
            connection->localError = true;
            // A later error without a status keeps the one found earlier. A status means that the
            // server answered the upgrade, hence byServer even though localError is set too.
            if (const std::optional<std::int32_t> status = httpStatusFromError(connection->socket->errorString())) {
                connection->httpStatus = status;
            }
            if (connection->httpStatus) connection->byServer = true;
        },
        Qt::DirectConnection);
    connect(
        socket, &QWebSocket::disconnected, connection,
        [connection] {
            if (!connection->localError) connection->byServer = true;
        },
        Qt::DirectConnection);
    // One loss can raise both error and disconnected; once releaseConnection has cleared owner,
    // the second call does nothing.
    connect(
        socket, error, connection,
        [connection](QAbstractSocket::SocketError) {
            if (WebSocket* owner = connection->owner) owner->handleConnectionLoss(connection);
        },
        Qt::QueuedConnection);
    connect(
        socket, &QWebSocket::disconnected, connection,
        [connection] {
            if (WebSocket* owner = connection->owner) owner->handleConnectionLoss(connection);
        },
        Qt::QueuedConnection);
    connect(
        socket, &QWebSocket::pong, connection, [connection] { connection->pingOutstanding = false; },
        Qt::DirectConnection);

    connect(
        &connection->keepAliveTimer, &QTimer::timeout, connection,
        [connection] {
            WebSocket* owner = connection->owner;
            if (owner == nullptr || !owner->isCurrent(connection)) return;
            // A ping still unanswered one period later counts as a loss: sent at the first tick
            // and left without a pong, it ends the connection at the second.
            if (connection->pingOutstanding) {
                connection->localError = true;
                owner->handleConnectionLoss(connection);
                return;
            }
            connection->pingOutstanding = true;
            connection->socket->ping();
        },
        Qt::DirectConnection);
    connect(
        &connection->connectTimer, &QTimer::timeout, connection,
        [connection] {
            // This deadline covers the handshake and not just the upgrade: handleIncomingMessage
            // stops the timer at Ready.
            connection->stalled = true;
            connection->localError = true;
            if (WebSocket* owner = connection->owner) owner->handleConnectionLoss(connection);
        },
        Qt::DirectConnection);
    connect(
        &connection->firstFrameTimer, &QTimer::timeout, connection,
        [connection] {
            // The first message does not stop this timer, so it may still fire during a longer
            // handshake and then has nothing to do.
            if (connection->frameReceived) return;
            connection->stalled = true;
            connection->localError = true;
            if (WebSocket* owner = connection->owner) owner->handleConnectionLoss(connection);
        },
        Qt::DirectConnection);
}

bool WebSocket::isCurrent(const Connection* connection) const {
    return connection != nullptr && connection == connection_ && connection->owner == this &&
           connection->connectionId == connectionId_;
}

// Feeds one message through processServerFrame and settles the attempt. There false means that the
// frame was consumed and the state stays as it is, true that session.ready was accepted; a
// WebSocketFailure closes the connection.
void WebSocket::handleIncomingMessage(Connection* connection, const QByteArray& bytes, bool isText) {
    if (!isCurrent(connection)) return;
    connection->frameReceived = true;
    const std::uint64_t id = connection->connectionId;
    const bool wasOpening = state_.kind == WebSocketStateKind::Opening;
    try {
        if (!processServerFrame(bytes, isText, id)) return;
        // The handshake is complete: only an attempt still opening becomes Ready.
        if (!wasOpening || state_.kind != WebSocketStateKind::Opening || !isCurrent(connection)) {
            // A second session.ready ends here: handshakeState_ is still Resumed, so
            // handleSessionReady accepts it, but wasOpening is false.
            throwFailure(WebSocketFailureKind::ProtocolViolation);
        }
        connection->connectTimer.stop();
        connection->firstFrameTimer.stop();
        reportState(stateOf(WebSocketStateKind::Ready));
        if (openWait_) openWait_->complete(std::nullopt);
    } catch (const WebSocketFailure& raised) {
        // If the connection was closed or replaced during processing, its end is settled already
        // and this failure is dropped.
        if (!isCurrent(connection)) return;
        const WebSocketFailure failure = withStorageFailure(raised, runtime_);
        const QString what = wasOpening ? QStringLiteral("ws connect failed") : QStringLiteral("ws dropped");
        netLog(QStringLiteral("%1 failure=%2").arg(what, failureText(failure)));
        closeConnection(failure, id);
        if (wasOpening && openWait_) openWait_->complete(failure);
    }
}

void WebSocket::closeConnection(WebSocketFailureKind kind, std::uint64_t id) {
    closeConnection(WebSocketFailure{kind, QString()}, id);
}

// Does nothing for an older id. connectionId_ stays as it is, so failureFor can still explain the
// end to holders of that id. The report comes last: by then connection_ is null and the token
// cleared, so a handler meets a finished close. openWait_ is not completed here;
// handleIncomingMessage does that after this call.
void WebSocket::closeConnection(const WebSocketFailure& failure, std::uint64_t id) {
    if (id != connectionId_) return;
    const WebSocketFailureKind kind = failure.kind;
    closedReason_ = storageReason(failure);
    eventSinkConnection_.reset();
    Connection* connection = std::exchange(connection_, nullptr);
    bearerToken_.clear();
    if (connection != nullptr) releaseConnection(connection);
    failWaitingCommands(WebSocketFailureKind::TransportUnavailable);
    reportState(WebSocketState{WebSocketStateKind::Closed, static_cast<std::uint32_t>(numberOf(kind))});
}

void WebSocket::releaseConnection(Connection* connection) {
    // From here its slots no longer reach the WebSocket; it is deleted on a later turn of the
    // event loop, outside whatever slot of it is running now, even if the WebSocket goes first.
    connection->owner = nullptr;
    connection->stopTimers();
    connection->socket->abort();
    connection->setParent(nullptr);
    connection->deleteLater();
}

// Reading takes the hint away, so a second call answers nullopt until a new one is set.
std::optional<std::uint32_t> WebSocket::takeTransportHint() { return std::exchange(transportHint_, std::nullopt); }

// The recorded reason belongs to the latest attempt, and just while it is Closed; an older id gets
// StaleLifecycle.
WebSocketFailure WebSocket::failureFor(std::uint64_t id) const {
    if (id == connectionId_ && state_.kind == WebSocketStateKind::Closed) {
        return WebSocketFailure{static_cast<WebSocketFailureKind>(state_.value), closedReason_};
    }
    return WebSocketFailure{WebSocketFailureKind::StaleLifecycle, QString()};
}

void WebSocket::expectConnection(std::uint64_t id) {
    if (id == connectionId_ && (connection_ != nullptr || state_.kind == WebSocketStateKind::Preparing)) return;
    throw failureFor(id);
}

// A lease carries the connection id rather than the token, so it goes stale by itself when the
// connection is replaced.
ConnectionLease WebSocket::acquireLease() {
    if (state_.kind != WebSocketStateKind::Ready || connection_ == nullptr) throw failureFor(connectionId_);
    return ConnectionLease{this, connectionId_};
}

// With a lease of id 3 after a reconnect as id 4, the state is Ready again, but expectConnection
// compares 3 with 4 and throws StaleLifecycle. While id 3 is still the latest and Closed, the
// lease gets the recorded close reason.
void WebSocket::checkLease(const ConnectionLease& lease) {
    if (lease.socket != this) throwFailure(WebSocketFailureKind::StaleLifecycle);
    if (state_.kind != WebSocketStateKind::Ready || connection_ == nullptr) throw failureFor(lease.connectionId);
    expectConnection(lease.connectionId);
}

QString WebSocket::leaseBearerToken(const ConnectionLease& lease) {
    checkLease(lease);
    if (bearerToken_.isEmpty()) throw failureFor(lease.connectionId);
    return bearerToken_;
}

// True means that the socket took the text, not that the server received it. Zero bytes sent
// counts as a failure.
bool WebSocket::sendText(const QString& text) {
    if (connection_ == nullptr || !connection_->socket->isValid()) return false;
    return connection_->socket->sendTextMessage(text) > 0;
}

}  // namespace vesk::kit
