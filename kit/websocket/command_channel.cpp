// The command channel of the WebSocket: admitting, pacing, writing and awaiting one command, the
// table of waiting commands, and the "error" replies with the send decision a refusal may carry
// (adopted only for the chat of the command it refuses).
//
// Invariants: an entry of pendingCommands_ exists from just before its frame is written until the
// command ends in any way (reply, error, loss, destruction, timeout, destruction of its
// coroutine); each waiting command resumes exactly once, on a later turn of the event loop; a
// paced command enters recentSendTimes_ when admitted, and at most kCommandRateLimit of them lie
// within any kCommandRateWindowMs. A command whose frame went out and that the client ended itself
// while it waited (its timeout, or its coroutine destroyed: the work that sent it ended it) leaves
// its id in endedCommands_ until its late reply comes, at most kMaxWaitingCommands of them, the
// oldest going first; they go with the connection. Single session thread, no locks.
#include "kit/websocket/websocket.h"

#include "kit/coroutine/timer_wait.h"
#include "kit/limits.h"
#include "kit/network/net_log.h"
#include "kit/websocket/command_replies.h"
#include "kit/websocket/command_rules.h"

#include <QPointer>
#include <QTimer>

#include <vesk/runtime.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace vesk::kit {
namespace {

std::int64_t commandPacingNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

using Outcome = WebSocket::CommandWait::Outcome;

Outcome failedWith(WebSocketFailureKind kind, QString detail = QString()) {
    return Outcome{std::nullopt, WebSocketFailure{kind, std::move(detail)}};
}

}  // namespace

// Removes a command's entry when the command ends in any way, unless the entry has gone already or
// belongs to a later command; does nothing once the WebSocket is gone. An entry still there at the
// end is a command the client ended itself (nothing answered it, the connection did not end it);
// once its frame went out, the service may still answer it.
class WebSocket::WaitingEntry {
public:
    WaitingEntry(WebSocket* socket, QString requestId, std::uint64_t serial)
        : socket_(socket), requestId_(std::move(requestId)), serial_(serial) {}
    ~WaitingEntry() {
        if (!socket_) return;
        const auto found = socket_->pendingCommands_.constFind(requestId_);
        if (found != socket_->pendingCommands_.constEnd() && found->serial == serial_) {
            socket_->pendingCommands_.erase(found);
            if (written_) socket_->rememberEndedCommand(requestId_);
        }
    }
    WaitingEntry(const WaitingEntry&) = delete;
    WaitingEntry& operator=(const WaitingEntry&) = delete;

    bool stillWaiting() const {
        if (!socket_) return false;
        const auto found = socket_->pendingCommands_.constFind(requestId_);
        return found != socket_->pendingCommands_.constEnd() && found->serial == serial_;
    }

    void markWritten() { written_ = true; }

private:
    QPointer<WebSocket> socket_;
    QString requestId_;
    std::uint64_t serial_;
    bool written_ = false;
};

Task<CommandReply> WebSocket::sendCommand(QString type, QByteArray payload, ConnectionLease lease,
                                          std::function<void()> beforeSend) {
    checkLease(lease);
    if (pendingCommands_.size() >= kMaxWaitingCommands) throwFailure(WebSocketFailureKind::TransportUnavailable);
    if (!isAdmissibleCommand(type, payload)) throwFailure(WebSocketFailureKind::ProtocolViolation);

    if (isPacedCommand(type)) {
        // The clock is read again after every wait: commands that wait together are admitted one
        // after another as the window frees.
        const QPointer<WebSocket> self(this);
        for (;;) {
            const std::int64_t now = commandPacingNowMs();
            while (!recentSendTimes_.empty() && now - recentSendTimes_.front() >= kCommandRateWindowMs) {
                recentSendTimes_.pop_front();
            }
            const std::optional<std::int64_t> delay =
                commandRateDelay(recentSendTimes_, now, kCommandRateLimit, kCommandRateWindowMs);
            if (!delay) {
                recentSendTimes_.push_back(now);
                break;
            }
            TimerWait wait(static_cast<int>(std::max<std::int64_t>(*delay, 1)));
            co_await wait;
            if (!self) throwFailure(WebSocketFailureKind::StaleLifecycle);
        }
        checkLease(lease);
    }

    if (beforeSend) beforeSend();
    checkLease(lease);

    const QString requestId = newCommandRequestId();
    const QString text = commandFrame(type, requestId, payload);
    const std::uint64_t serial = ++commandSerial_;
    CommandWait wait{Completion<Outcome>(), serial, commandChatId(payload)};
    pendingCommands_.insert(requestId, wait);
    WaitingEntry entry(this, requestId, serial);

    if (connection_ == nullptr) throw failureFor(lease.connectionId);
    if (!sendText(text)) {
        if (!connection_->byServer) transportHint_ = numberOf(TransportHint::TransportFailed);
        throwFailure(WebSocketFailureKind::TransportUnavailable);
    }
    entry.markWritten();

    QTimer timeout;
    timeout.setSingleShot(true);
    Completion<Outcome> expiry = wait.completion;
    QObject::connect(&timeout, &QTimer::timeout, [expiry]() mutable { expiry.complete(Outcome{}); });
    timeout.start(timings_.commandReplyTimeout);
    const Completion<Outcome> awaited = wait.completion;
    Outcome outcome = co_await awaited;
    timeout.stop();

    if (outcome.failure) throw *outcome.failure;
    if (outcome.reply) co_return std::move(*outcome.reply);
    // The timeout fired. Only a command of the connection that is still current leaves a line and
    // the stall hint; one whose connection was replaced meanwhile leaves nothing.
    if (entry.stillWaiting() && connectionId_ == lease.connectionId) {
        netLog(QStringLiteral("ws command unanswered type=%1").arg(type));
        transportHint_ = numberOf(TransportHint::Stalled);
    }
    throwFailure(WebSocketFailureKind::TransportUnavailable);
}

void WebSocket::failWaitingCommands(WebSocketFailureKind kind) {
    // The connection ends here: so do the late answers it could still bring.
    endedCommands_.clear();
    const QHash<QString, CommandWait> waiting = std::exchange(pendingCommands_, {});
    for (const CommandWait& command : waiting) {
        Completion<Outcome> completion = command.completion;
        completion.complete(failedWith(kind));
    }
}

void WebSocket::rememberEndedCommand(const QString& requestId) {
    if (endedCommands_.size() >= static_cast<std::size_t>(kMaxWaitingCommands)) endedCommands_.pop_front();
    endedCommands_.push_back(requestId);
}

bool WebSocket::forgetEndedCommand(const QString& requestId) {
    const auto found = std::find(endedCommands_.begin(), endedCommands_.end(), requestId);
    if (found == endedCommands_.end()) return false;
    endedCommands_.erase(found);
    return true;
}

void WebSocket::deliverCommandReply(const QString& requestId, const QString& type, const QJsonObject& payload,
                                    std::uint64_t frameBytes) {
    const auto found = pendingCommands_.find(requestId);
    if (found == pendingCommands_.end()) {
        forgetEndedCommand(requestId);
        return;
    }
    Completion<Outcome> completion = found->completion;
    pendingCommands_.erase(found);
    completion.complete(Outcome{CommandReply{type, payload, frameBytes}, std::nullopt});
}

bool WebSocket::rejectCommand(const QString& requestId, const QString& code, bool retryable) {
    const auto found = pendingCommands_.find(requestId);
    if (found == pendingCommands_.end()) {
        // Nobody waits. The late answer to a command this client ended itself is dropped as a late reply is, but
        // "UNAUTHORIZED" still ends the session's connection; an id never sent on this connection, or answered
        // already, is the service's fault.
        if (!forgetEndedCommand(requestId)) throwFailure(WebSocketFailureKind::ProtocolViolation);
        if (classifyErrorReply(code, retryable) == ErrorReplyVerdict::SignedOut) {
            throwFailure(WebSocketFailureKind::AuthenticationRequired);
        }
        return false;
    }
    Completion<Outcome> completion = found->completion;
    pendingCommands_.erase(found);
    switch (classifyErrorReply(code, retryable)) {
    case ErrorReplyVerdict::SignedOut:
        completion.complete(failedWith(WebSocketFailureKind::AuthenticationRequired));
        throwFailure(WebSocketFailureKind::AuthenticationRequired);
    case ErrorReplyVerdict::Refused:
        completion.complete(failedWith(WebSocketFailureKind::ServerRejected, code));
        break;
    case ErrorReplyVerdict::Retry:
        completion.complete(failedWith(WebSocketFailureKind::TransportUnavailable));
        break;
    }
    return false;
}

void WebSocket::adoptRefusedSendDecision(const QString& requestId, const QJsonObject& payload,
                                         std::uint64_t connectionId) {
    const RefusalDecision refusal = readRefusalDecision(payload);
    if (refusal.reading == RefusalDecisionReading::Absent) return;
    if (refusal.reading == RefusalDecisionReading::Unreadable) {
        netLog(QStringLiteral("send decision not adopted source=refusal outcome=unreadable"));
        return;
    }
    // A refusal speaks only for the chat of the command it refuses: a decision for any other chat
    // (or on a command about no chat) would let one reply rewrite who may write where.
    const auto waiting = pendingCommands_.constFind(requestId);
    if (waiting == pendingCommands_.constEnd() || waiting->chatId.isEmpty() || waiting->chatId != refusal.chatId) {
        netLog(QStringLiteral("send decision not adopted source=refusal outcome=other_chat"));
        return;
    }
    const RuntimeResult<std::uint32_t> written =
        runtime_.writeDirectRelationDecision(refusal.decision, refusal.chatId, userId_, deviceId_, generation_);
    std::uint32_t outcome = VESK_RUNTIME_DECISION_WRITE_FAILED;
    if (written.value) {
        outcome = *written.value;
    } else if (written.failure.kind == RuntimeFailureKind::StaleGeneration) {
        outcome = VESK_RUNTIME_DECISION_WRITE_STALE;
    }
    if (outcome == VESK_RUNTIME_DECISION_WRITE_STORED) {
        if (sinkIsCurrent(connectionId)) {
            deliverEvent(WebSocketEvent{QStringLiteral("chat.message_send_decision"), refusalDecisionEvent(refusal)});
        }
        return;
    }
    if (outcome == VESK_RUNTIME_DECISION_WRITE_SAME) return;
    netLog(QStringLiteral("send decision not adopted source=refusal outcome=%1 version=%2")
               .arg(outcome)
               .arg(refusal.decision.decisionVersion));
}

}  // namespace vesk::kit
