// WebSocket: one connection attempt at a time to the service's "v1/ws" and everything on it
// until it closes: the preflight (bearer token, stored critical events, resume cursor), the
// upgrade with the subprotocol "vesk.v1", the connect, first-frame and keep-alive timers, the
// session handshake that makes it Ready, and the classification of a lost connection.
//
// Contract:
// - Created without a parent on the session thread; everything (operations, slots, timers) runs
//   there; no locks. The runtime and the authorization provider outlive it.
// - connectSocket runs one attempt: it completes when the session is Ready and raises
//   WebSocketFailure otherwise. The owner ends its wait (destroys the Task) before it destroys the
//   WebSocket.
// - Every failure of an attempt ends in closeConnection with its kind: the state becomes
//   {Closed, kind} and is reported; lease and connection-id holders get that kind, with the
//   store's reason the closing failure carried (storageReason) as its detail, until the next
//   attempt starts, then StaleLifecycle. transportHint is left only for transport failures the
//   server did not cause (1 the transport failed, 0 it stalled); the owner takes it once.
// - Every signal of an old connection and every stale lease is recognised by its connection id,
//   so the order in which queued signals of a closed connection arrive does not matter.
// - A closed connection object is released with deleteLater (unparented first), never inside its
//   own slot; its slots reach the WebSocket only while it is the current connection.
// - The bearer token is kept for the connection's life and never logged.
//
// Files: websocket.cpp (connect, close, leases, receiving), connection_loss.cpp (the loss
// classification), session_handshake.cpp (the handshake and the resume cursor),
// server_frames.cpp (processServerFrame and the frame envelope), critical_events.cpp (the
// journal of critical events); the remaining rows of the frame dispatch and the command channel
// plug in through dispatchFrame and failWaitingCommands.
#pragma once

#include "kit/auth/enrollment_authorization_provider.h"
#include "kit/coroutine/completion.h"
#include "kit/coroutine/task.h"
#include "kit/runtime/runtime.h"
#include "kit/timings.h"
#include "kit/websocket/command_reply.h"
#include "kit/websocket/server_frame.h"
#include "kit/websocket/websocket_failure.h"
#include "kit/websocket/websocket_records.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

class QWebSocket;

namespace vesk::kit {

// The session handshake of one connection attempt (WebSocket::handshakeState).
enum class HandshakeState : std::uint32_t {
    AwaitingOutcome = 0,  // "session.resume" sent or about to be
    Resumed = 1,          // "session.resume.complete" accepted
    Refused = 2,          // "session.resume.unavailable" or "session.resume.rejected"
};

// What recordResumeBoundary reports to the runtime (the runtime's boundary numbers).
enum class ResumeBoundary : std::int32_t {
    Resumed = 1,      // the server resumed; also each covered position
    Unavailable = 2,  // the server could not resume
    Rejected = 3,     // the server rejected the resume
    Reset = 4,        // forget the offered cursor
};

// What the WebSocket leaves for the connect loop when its transport failed without the server
// ending the connection (WebSocket::takeTransportHint answers the number).
enum class TransportHint : std::uint32_t {
    Stalled = 0,          // a deadline passed, or a command went unanswered
    TransportFailed = 1,  // the transport failed or a write did not go out
};

struct WebSocketProbe;

class WebSocket : public QObject {
public:
    using StateHandler = std::function<void(const WebSocketState&)>;
    using EventHandler = std::function<void(const WebSocketEvent&)>;

    // One opened socket with its timers and what the loss classification needs to know. Its
    // parent is the WebSocket while it is the current connection.
    class Connection : public QObject {
    public:
        Connection(WebSocket* owner, std::uint64_t connectionId);

        WebSocket* owner = nullptr;  // cleared when the connection is closed or the WebSocket stops
        QWebSocket* socket = nullptr;  // child of the connection
        std::uint64_t connectionId = 0;
        QTimer keepAliveTimer;
        QTimer connectTimer;
        QTimer firstFrameTimer;
        std::optional<std::int32_t> httpStatus;  // of a refused upgrade
        bool byServer = false;         // the server ended the connection
        bool localError = false;       // socket error, deadline, unanswered ping or failed write
        bool frameReceived = false;    // at least one message arrived
        bool stalled = false;          // the connect or first-frame deadline fired
        bool pingOutstanding = false;  // a ping was sent and no pong has arrived since

        void stopTimers();
    };

    // The resume cursor is scoped by userId and deviceId in every runtime call; `tls` is the
    // network client's configuration for the endpoint it will connect to
    // (NetworkClient::tlsConfigurationFor), applied to wss sockets.
    // An empty unknownLiveFrameHook is replaced by one that does nothing.
    WebSocket(Runtime& runtime, RuntimeGeneration generation, QString userId, QString deviceId,
              EnrollmentAuthorizationProvider& authorizationProvider, int clientBuild, WebSocketTimings timings,
              std::function<void()> unknownLiveFrameHook, QSslConfiguration tls);
    // The Stop steps: "ws stop" when a connection exists, every id handed out becomes stale,
    // waiting commands fail with StaleLifecycle, {Stopped, 3} is reported.
    ~WebSocket() override;
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    // Replaces the handler and calls it at once with the current state.
    void setStateHandler(StateHandler handler);
    void setEventHandler(EventHandler handler);

    // One connection attempt to `endpoint` (the API host with the path "v1/ws"); `personPresent`
    // false marks the upgrade as background activity. Lazy: starts when awaited.
    Task<void> connectSocket(QUrl endpoint, bool personPresent);

    // Returns transportHint and clears it.
    std::optional<std::uint32_t> takeTransportHint();

    ConnectionLease acquireLease();
    void checkLease(const ConnectionLease& lease);
    QString leaseBearerToken(const ConnectionLease& lease);
    // Raises failureFor(id) unless id is current and a connection exists or the state is Preparing.
    void expectConnection(std::uint64_t id);
    // {state value, the store's reason the closing failure carried} for the current id while
    // Closed; StaleLifecycle otherwise.
    WebSocketFailure failureFor(std::uint64_t id) const;
    void closeConnection(WebSocketFailureKind kind, std::uint64_t id);
    void closeConnection(const WebSocketFailure& failure, std::uint64_t id);
    // True only when a connection exists, its socket is valid and the write reports bytes written.
    bool sendText(const QString& text);

    const WebSocketState& state() const { return state_; }
    std::uint64_t connectionId() const { return connectionId_; }
    HandshakeState handshakeState() const { return handshakeState_; }

    // Set by the account inbox and outbox when they put off a key lookup on this connection;
    // cleared by the network work.
    bool inboxKeyLookupsDeferred = false;
    bool outboxKeyLookupsDeferred = false;
    // Kept by the account inbox: the unreadable envelopes its drains on this connection rejected.
    RejectedInboxCopies inboxRejectedUnreadable;

private:
    friend class Connection;
    friend struct WebSocketProbe;  // tests reach the private steps of the frame rows through it
    class AttemptGuard;

    void reportState(WebSocketState state);
    void wire(Connection* connection);
    void releaseConnection(Connection* connection);

    // ---- Receiving and loss (websocket.cpp, connection_loss.cpp) ----
    void handleIncomingMessage(Connection* connection, const QByteArray& bytes, bool isText);
    void handleConnectionLoss(Connection* connection);
    bool isCurrent(const Connection* connection) const;

    // ---- Frames (server_frames.cpp) ----
    // Handles one message of the current connection; true exactly when it completed the handshake.
    bool processServerFrame(const QByteArray& bytes, bool isText, std::uint64_t connectionId);
    bool handleSessionFrame(const QByteArray& bytes, bool isText, std::uint64_t connectionId);
    void quarantine(const UnadoptableReplayRecord& record, std::uint64_t connectionId);
    // True when events of connectionId may reach the event handler now.
    bool sinkIsCurrent(std::uint64_t connectionId) const;
    void deliverEvent(const WebSocketEvent& event);

    // The rows of the frame dispatch after the handshake rows: every frame whose type is not a
    // handshake frame comes here (incoming rows); answers whether it completed the handshake.
    bool dispatchFrame(const ServerFrame& frame);
    // Completes every waiting command with {kind} (the command channel).
    void failWaitingCommands(WebSocketFailureKind kind);

    // ---- Handshake and resume cursor (session_handshake.cpp) ----
    QString sessionResumeFrame() const;
    bool handleHandshakeFrame(const ServerFrame& frame);
    void handleResumeComplete(const ServerFrame& frame);
    [[noreturn]] void handleResumeUnavailable(const ServerFrame& frame);
    [[noreturn]] void handleResumeRejected(const ServerFrame& frame);
    bool handleSessionReady(const ServerFrame& frame);
    void acknowledgeCursor(const QString& cursor, std::uint64_t connectionId);
    void recordResumeBoundary(ResumeBoundary kind, const std::optional<QString>& cursor);
    void recordCoveredCursor(const QString& cursor);
    void resetRefusedCursor();

    // ---- Critical events (critical_events.cpp) ----
    void drainCriticalEvents(std::uint64_t connectionId);
    // Keeps a copy of a journaled event that cannot be delivered or released in the quarantine of
    // replay records; answers the quarantine's status (stale ends the attempt).
    std::uint32_t quarantineCriticalEvent(const CriticalApplicationEvent& event);

    Runtime& runtime_;
    RuntimeGeneration generation_;
    QString userId_;
    QString deviceId_;
    EnrollmentAuthorizationProvider& authorizationProvider_;
    std::int32_t clientBuild_;
    WebSocketTimings timings_;
    std::function<void()> unknownLiveFrameHook_;
    QSslConfiguration tls_;
    std::uint64_t connectionId_ = 0;
    WebSocketState state_;
    StateHandler stateHandler_;
    EventHandler eventHandler_;
    Connection* connection_ = nullptr;  // the current connection, owned through the QObject parent
    HandshakeState handshakeState_ = HandshakeState::AwaitingOutcome;
    std::optional<Completion<std::optional<WebSocketFailure>>> openWait_;
    QString bearerToken_;
    std::optional<QString> offeredCursor_;
    std::optional<std::uint64_t> eventSinkConnection_;
    std::optional<std::uint32_t> transportHint_;
    QString closedReason_;  // the store's reason the failure that closed the current connection carried

    // ---- Command channel and the frame rows after the handshake (command_channel.cpp,
    // incoming_frames.cpp) ----
public:
    // What a waiting command receives: a reply or a failure; neither when its timeout fired.
    struct CommandWait {
        struct Outcome {
            std::optional<CommandReply> reply;
            std::optional<WebSocketFailure> failure;
        };
        Completion<Outcome> completion;
        std::uint64_t serial = 0;  // tells the command's own entry from a later one under its id
        QString chatId;            // commandChatId of the payload; empty for a command about no chat
    };

    // One command on the lease's Ready connection: its type must be one of accountCommandTypes
    // and its payload a JSON object within the type's bound (else ProtocolViolation, nothing
    // written); the message commands are paced; beforeSend (may be empty) runs once right before
    // the frame is written. Answers the reply; raises the failure that ended the command
    // (TransportUnavailable after commandReplyTimeout). Lazy: starts when awaited.
    Task<CommandReply> sendCommand(QString type, QByteArray payload, ConnectionLease lease,
                                   std::function<void()> beforeSend = {});

private:
    class WaitingEntry;

    // An "error" reply for requestId: the waiting command fails by the code's verdict; answers
    // false, or raises AuthenticationRequired ("UNAUTHORIZED") or ProtocolViolation (nobody waits).
    // One for a command the client ended (endedCommands_) is dropped, but for "UNAUTHORIZED".
    bool rejectCommand(const QString& requestId, const QString& code, bool retryable);
    // Adopts the send decision an "error" payload carries for its chat, and raises the event.
    void adoptRefusedSendDecision(const QString& requestId, const QJsonObject& payload, std::uint64_t connectionId);
    // Completes the command waiting under requestId with the reply; drops a reply nobody waits for.
    void deliverCommandReply(const QString& requestId, const QString& type, const QJsonObject& payload,
                             std::uint64_t frameBytes);
    // The ids of commands the client ended itself while they waited on this connection.
    void rememberEndedCommand(const QString& requestId);
    // Takes requestId out of them; false when it was not there.
    bool forgetEndedCommand(const QString& requestId);
    bool handleErrorReply(const ServerFrame& frame);
    void handleMutationEvent(const ServerFrame& frame);
    void adoptMutationEvent(const QString& type, const QJsonObject& payload, const QString& cursor);
    void handleAccountMessageNew(const ServerFrame& frame);
    void handleLiveFrame(const ServerFrame& frame);

    QHash<QString, CommandWait> pendingCommands_;
    // Commands of this connection whose frame went out and that the client ended before an answer
    // came (timeout, or their coroutine destroyed), oldest first, at most kMaxWaitingCommands: a
    // late answer to one is dropped, and takes its id out.
    std::deque<QString> endedCommands_;
    std::deque<std::int64_t> recentSendTimes_;  // admissions of paced commands, oldest first
    std::uint64_t commandSerial_ = 0;
};

// The HTTP status a socket error text names: 401 when it holds "WWW-Authenticate" (any case),
// otherwise the number of "status code:? *(\d{3})" (any case), otherwise none.
std::optional<std::int32_t> httpStatusFromError(const QString& text);

// True for a live event payload the journal and the frame handling accept for `type`.
bool validateLiveEventPayload(const QString& type, const QJsonObject& payload);

}  // namespace vesk::kit
