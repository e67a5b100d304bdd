// The WebSocket's readers of service frames over arbitrary bytes: the payload of every live event
// type, a send decision event, the three mutation events, a refusal's send decision, an error
// code.
// Properties: a read mutation holds lower-case UUID ids, the given cursor, user and device, and an
// edit's revision is one above its expected revision; a readable decision has a code 1..5 and
// revisions of at least 1; a complete refusal names a lower-case UUID chat and its event parses
// back as a "chat.message_send_decision" frame that validates; an error code accepted is 1..128
// characters of 0-9, A-Z and "_"; nothing throws.
#include "fuzz_check.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"
#include "kit/websocket/command_replies.h"
#include "kit/websocket/live_event_rows.h"
#include "kit/websocket/session_names.h"
#include "kit/websocket/websocket.h"

#include <cstddef>
#include <cstdint>

using namespace vesk::kit;

namespace {

const QString kCursor = QStringLiteral("42");
const QString kUser = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000a");
const QString kDevice = QStringLiteral("0d0d0d0d-0000-4000-8000-00000000000d");

void checkMutation(const QString& type, const QJsonObject& payload) {
    const std::optional<LiveMessageMutation> mutation = readMutationEvent(type, payload, kCursor, kUser, kDevice);
    if (!mutation) return;
    FUZZ_CHECK(mutation->kind >= 1 && mutation->kind <= 3);
    FUZZ_CHECK(isUuidText(mutation->chatId) && isUuidText(mutation->messageId));
    FUZZ_CHECK(isUuidText(mutation->clientMutationId) && isUuidText(mutation->actorUserId));
    FUZZ_CHECK(mutation->resumeCursor == kCursor && mutation->userId == kUser && mutation->deviceId == kDevice);
    FUZZ_CHECK(!mutation->mutationTime.isEmpty());
    if (mutation->kind == numberOf(LiveMutationKind::Hide)) {
        FUZZ_CHECK(mutation->senderDeviceId.isEmpty() && mutation->bytes.isEmpty());
    } else {
        FUZZ_CHECK(isUuidText(mutation->senderDeviceId) && !mutation->bytes.isEmpty());
    }
    if (mutation->kind == numberOf(LiveMutationKind::Edit)) {
        FUZZ_CHECK(mutation->expectedRevision >= 1 && mutation->revision == mutation->expectedRevision + 1);
    } else {
        FUZZ_CHECK(mutation->expectedRevision == 0 && mutation->revision == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);
    if (isErrorReplyCode(text)) {
        FUZZ_CHECK(!text.isEmpty() && text.size() <= 128);
        for (const QChar c : text) FUZZ_CHECK(c.isDigit() || (c >= u'A' && c <= u'Z') || c == u'_');
    }

    const std::optional<QJsonObject> frame = parseJsonObject(bytes);
    if (!frame) return 0;
    // The frame itself and its "payload" member both stand in for a payload.
    const QJsonObject payloads[] = {*frame, frame->value(QLatin1String("payload")).toObject()};
    for (const QJsonObject& payload : payloads) {
        for (const QString& type : liveEventTypes()) (void)validateLiveEventPayload(type, payload);

        const DecisionEvent decision = readDecisionEvent(payload);
        if (decision.reading == DecisionEventReading::Readable) {
            FUZZ_CHECK(decision.decision.code >= 1 && decision.decision.code <= 5);
            FUZZ_CHECK(decision.decision.relationRevision >= 1 && decision.decision.decisionVersion >= 1);
            FUZZ_CHECK(validateLiveEventPayload(QStringLiteral("chat.message_send_decision"), payload));
        }

        for (const char* type : {"message.hide", "message.revoke", "message.edit"}) {
            checkMutation(QString::fromLatin1(type), payload);
        }

        const RefusalDecision refusal = readRefusalDecision(payload);
        if (refusal.reading == RefusalDecisionReading::Complete) {
            FUZZ_CHECK(isUuidText(refusal.chatId));
            const std::optional<QJsonObject> event = parseJsonObject(refusalDecisionEvent(refusal));
            FUZZ_CHECK(event.has_value());
            FUZZ_CHECK(event->value(QLatin1String("type")).toString() == QLatin1String("chat.message_send_decision"));
            FUZZ_CHECK(validateLiveEventPayload(QStringLiteral("chat.message_send_decision"),
                                                event->value(QLatin1String("payload")).toObject()));
        }
    }

    return 0;
}
