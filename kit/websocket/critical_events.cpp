// The journal of critical application events: durable live events the runtime stored together
// with their cursor are delivered to the event handler from the journal and released only after
// delivery, so each reaches the application at least once, across disconnects and restarts. The
// journal is drained in every preflight, before the upgrade.
#include "kit/websocket/websocket.h"

#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"
#include "kit/websocket/session_names.h"

#include <vesk/runtime.h>

namespace vesk::kit {
namespace {

bool hasText(const QJsonObject& object, const char* name) {
    return readJsonText(object.value(QLatin1String(name))).has_value();
}

// A stored event re-checked as it was admitted: a live type, a frame of that type carrying the
// stored cursor and a payload the type accepts.
bool storedEventHolds(const CriticalApplicationEvent& event) {
    if (!liveEventTypes().contains(event.eventType)) return false;
    const std::optional<QJsonObject> frame = parseJsonObject(event.payload);
    if (!frame) return false;
    const std::optional<QString> type = readJsonText(frame->value(QLatin1String("type")));
    const std::optional<QString> cursor = readJsonText(frame->value(QLatin1String("resumeCursor")));
    const QJsonValue payload = frame->value(QLatin1String("payload"));
    return type == event.eventType && cursor == event.resumeCursor && payload.isObject() &&
           validateLiveEventPayload(event.eventType, payload.toObject());
}

}  // namespace

bool validateLiveEventPayload(const QString& type, const QJsonObject& payload) {
    if (type == QLatin1String("chat.unread")) {
        return hasText(payload, "chatId") &&
               readJsonNonNegativeInteger(payload.value(QLatin1String("unreadCount"))).has_value();
    }
    if (type == QLatin1String("chat.message_send_decision")) {
        const QJsonValue decision = payload.value(QLatin1String("messageSendDecision"));
        return hasText(payload, "chatId") && decision.isObject() && hasText(decision.toObject(), "code");
    }
    if (type == QLatin1String("message.delivered") || type == QLatin1String("message.read")) {
        return hasText(payload, "chatId") && hasText(payload, "messageId") && hasText(payload, "at");
    }
    return false;
}

void WebSocket::drainCriticalEvents(std::uint64_t connectionId) {
    for (;;) {
        const RuntimeResult<std::optional<CriticalApplicationEvent>> loaded =
            runtime_.loadCriticalApplicationEvents(userId_, deviceId_, generation_);
        if (!loaded.value) throwFailure(runtimeCallFailureKind(loaded.failure));
        if (!*loaded.value) return;
        const CriticalApplicationEvent event = **loaded.value;
        expectConnection(connectionId);
        if (!storedEventHolds(event)) throwFailure(WebSocketFailureKind::RuntimeRejected);
        if (!sinkIsCurrent(connectionId)) throwFailure(WebSocketFailureKind::ApplicationEventUnavailable);
        deliverEvent(WebSocketEvent{event.eventType, event.payload});
        expectConnection(connectionId);
        const RuntimeResult<std::uint32_t> released =
            runtime_.releaseCriticalApplicationEvent(event, userId_, deviceId_, generation_);
        if (!released.value) throwFailure(runtimeCallFailureKind(released.failure));
        if (*released.value == VESK_RUNTIME_RELEASE_EVENT_RELEASED) continue;
        if (*released.value == VESK_RUNTIME_RELEASE_EVENT_STALE) throwFailure(WebSocketFailureKind::StaleLifecycle);
        throwFailure(WebSocketFailureKind::RuntimeRejected);
    }
}

}  // namespace vesk::kit
