// Every message of the current connection enters here: the frame envelope (bounds, JSON object,
// type, payload), the handshake rows, then the rest of the dispatch (dispatchFrame). A durable
// record that cannot be adopted is quarantined in the runtime and, once the resume completed,
// acknowledged, so the stream never stalls on it; a frame without a cursor that breaks the
// envelope fails the connection.
#include "kit/websocket/websocket.h"

#include "kit/limits.h"
#include "kit/network/net_log.h"

#include <vesk/runtime.h>

namespace vesk::kit {
namespace {

bool isHandshakeType(const QString& type) {
    return type == QLatin1String("session.resume.complete") || type == QLatin1String("session.resume.unavailable") ||
           type == QLatin1String("session.resume.rejected") || type == QLatin1String("session.ready");
}

// The refresh event that follows a quarantined record, or an empty type for none: only records
// found invalid, of the types whose lists the application must fetch again.
QString refreshEventType(const UnadoptableReplayRecord& record) {
    if (record.reason != numberOf(QuarantineReason::Malformed)) return QString();
    if (record.type == QLatin1String("chat.message_send_decision") ||
        record.type == QLatin1String("contact_requests.snapshot")) {
        return QStringLiteral("contact_requests.snapshot");
    }
    if (record.type == QLatin1String("chat.unread")) return QStringLiteral("chat.unread");
    return QString();
}

}  // namespace

bool WebSocket::processServerFrame(const QByteArray& bytes, bool isText, std::uint64_t connectionId) {
    try {
        return handleSessionFrame(bytes, isText, connectionId);
    } catch (const UnadoptableReplayRecord& record) {
        quarantine(record, connectionId);
        return false;
    }
}

void WebSocket::quarantine(const UnadoptableReplayRecord& record, std::uint64_t connectionId) {
    const RuntimeResult<std::uint32_t> stored = runtime_.quarantineReplayRecord(
        record.bytes, record.type, record.reason, userId_, deviceId_, record.cursor, generation_);
    if (!stored.value) throwFailure(runtimeCallFailureKind(stored.failure));
    const std::uint32_t status = *stored.value;
    // One substitution pass: a chained arg would fill a "%2" inside the service's type text.
    netLog(QStringLiteral("replay record quarantined type=%1 reason=%2 status=%3")
               .arg(record.type.left(kLoggedFrameTypeChars), QString::number(record.reason), QString::number(status)));
    if (status == VESK_RUNTIME_QUARANTINE_STALE) throwFailure(WebSocketFailureKind::StaleLifecycle);
    if (status != VESK_RUNTIME_QUARANTINE_STORED && status != VESK_RUNTIME_QUARANTINE_CURSOR_NOT_AFTER) {
        throwFailure(WebSocketFailureKind::RuntimeRejected);
    }
    if (record.reason == numberOf(QuarantineReason::UnknownType) || record.reason == numberOf(QuarantineReason::UnknownDecision)) {
        unknownLiveFrameHook_();
    }
    const QString refresh = refreshEventType(record);
    if (!refresh.isEmpty() && sinkIsCurrent(connectionId)) deliverEvent(WebSocketEvent{refresh, QByteArray("{}")});
    if (handshakeState_ == HandshakeState::Resumed) acknowledgeCursor(record.cursor, connectionId);
}

bool WebSocket::handleSessionFrame(const QByteArray& bytes, bool isText, std::uint64_t connectionId) {
    const ServerFrame frame = readServerFrame(bytes, isText, connectionId);
    if (isHandshakeType(frame.type)) return handleHandshakeFrame(frame);
    return dispatchFrame(frame);
}

bool WebSocket::sinkIsCurrent(std::uint64_t connectionId) const {
    return eventSinkConnection_ && *eventSinkConnection_ == connectionId && eventHandler_;
}

void WebSocket::deliverEvent(const WebSocketEvent& event) {
    const EventHandler handler = eventHandler_;
    handler(event);
}

}  // namespace vesk::kit
