// The journal of critical application events: durable live events the runtime stored together
// with their cursor are delivered to the event handler from the journal and released only after
// delivery, so each reaches the application at least once, across disconnects and restarts. The
// journal is drained in every preflight, before the upgrade.
//
// One stored event never blocks the journal: an event that no longer passes its re-check is not
// delivered but quarantined and released, and an event whose release is refused (anything but
// released or stale) is quarantined and left for the next drain, which ends here so that the loop
// cannot spin on it. Either way the attempt goes on and one log line says so.
#include "kit/websocket/websocket.h"

#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"
#include "kit/limits.h"
#include "kit/network/net_log.h"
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
        const bool holds = storedEventHolds(event);
        std::optional<std::uint32_t> quarantined;
        if (holds) {
            if (!sinkIsCurrent(connectionId)) throwFailure(WebSocketFailureKind::ApplicationEventUnavailable);
            deliverEvent(WebSocketEvent{event.eventType, event.payload});
            expectConnection(connectionId);
        } else {
            quarantined = quarantineCriticalEvent(event);
        }
        const RuntimeResult<std::uint32_t> released =
            runtime_.releaseCriticalApplicationEvent(event, userId_, deviceId_, generation_);
        if (!released.value) throwFailure(runtimeCallFailureKind(released.failure));
        if (*released.value == VESK_RUNTIME_RELEASE_EVENT_STALE) throwFailure(WebSocketFailureKind::StaleLifecycle);
        if (*released.value != VESK_RUNTIME_RELEASE_EVENT_RELEASED && !quarantined) {
            quarantined = quarantineCriticalEvent(event);
        }
        if (quarantined) {
            // One substitution pass: the stored type is the service's text.
            netLog(QStringLiteral("critical event set aside type=%1 check=%2 release=%3 quarantine=%4")
                       .arg(event.eventType.left(kLoggedFrameTypeChars),
                            holds ? QStringLiteral("passed") : QStringLiteral("failed"),
                            QString::number(*released.value), QString::number(*quarantined)));
        }
        if (*released.value != VESK_RUNTIME_RELEASE_EVENT_RELEASED) return;
    }
}

std::uint32_t WebSocket::quarantineCriticalEvent(const CriticalApplicationEvent& event) {
    const RuntimeResult<std::uint32_t> stored =
        runtime_.quarantineReplayRecord(event.payload, event.eventType, numberOf(QuarantineReason::Malformed),
                                        userId_, deviceId_, event.resumeCursor, generation_);
    if (!stored.value) throwFailure(runtimeCallFailureKind(stored.failure));
    if (*stored.value == VESK_RUNTIME_QUARANTINE_STALE) throwFailure(WebSocketFailureKind::StaleLifecycle);
    return *stored.value;
}

}  // namespace vesk::kit
