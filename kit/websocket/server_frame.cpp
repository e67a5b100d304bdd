/*
 * Checks the envelope of one received message and turns it into a ServerFrame, and offers payload
 * checks that answer false or nullopt instead of throwing. The cursor decides how a broken
 * envelope ends: with one, processServerFrame receives an UnadoptableReplayRecord to quarantine;
 * without one, the connection fails. That choice needs a parsed object, so a message that is
 * binary, empty, too long or not a JSON object is a ProtocolViolation whatever it held.
 */
#include "kit/websocket/server_frame.h"

#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"
#include "kit/limits.h"
#include "kit/numbers.h"
#include "kit/websocket/session_names.h"
#include "kit/websocket/websocket_failure.h"

#include <QJsonArray>
#include <QStringList>

#include <limits>

namespace vesk::kit {

ServerFrame readServerFrame(const QByteArray& bytes, bool isText, std::uint64_t connectionId) {
    if (!isText || bytes.isEmpty() || bytes.size() > kMaxServerFrameBytes) {
        throwFailure(WebSocketFailureKind::ProtocolViolation);
    }
    const std::optional<QJsonObject> object = parseJsonObject(bytes);
    if (!object) throwFailure(WebSocketFailureKind::ProtocolViolation);

    ServerFrame frame;
    frame.bytes = bytes;
    frame.object = *object;
    frame.connectionId = connectionId;
    // This is the frame's own member. The cursor of session.resume.complete sits inside the
    // payload and is read by handleResumeComplete.
    frame.cursor = readJsonText(object->value(QLatin1String("resumeCursor")));
    const std::optional<QString> type = readJsonText(object->value(QLatin1String("type")));
    const std::int32_t invalid = numberOf(QuarantineReason::Malformed);
    if (!type) {
        if (frame.cursor) throw UnadoptableReplayRecord{bytes, QString(), *frame.cursor, invalid};
        throwFailure(WebSocketFailureKind::ProtocolViolation);
    }
    frame.type = *type;
    const QJsonValue payload = object->value(QLatin1String("payload"));
    if (!payload.isObject()) {
        if (frame.cursor) throw UnadoptableReplayRecord{bytes, frame.type, *frame.cursor, invalid};
        throwFailure(WebSocketFailureKind::ProtocolViolation);
    }
    frame.payload = payload.toObject();
    return frame;
}

bool namesRequiredCapabilities(const QJsonObject& payload) {
    const QJsonValue capabilities = payload.value(QLatin1String("capabilities"));
    if (!capabilities.isArray()) return false;
    QStringList names;
    for (const QJsonValue& element : capabilities.toArray()) {
        if (!element.isString()) return false;
        names.append(element.toString());
    }
    // An empty array is refused here, since the required list has five names.
    for (const QString& required : requiredCapabilityNames()) {
        if (!names.contains(required, Qt::CaseSensitive)) return false;
    }
    return true;
}

std::optional<QString> readUuidField(const QJsonObject& object, const QString& name) {
    std::optional<QString> text = readJsonText(object.value(name));
    if (!text || !isUuidText(*text)) return std::nullopt;
    return text;
}

std::optional<std::uint32_t> readUnsigned32(const QJsonValue& value) {
    const std::optional<std::int64_t> number = readJsonPositiveInteger(value);
    // Compared in 64 bits before the cast, so 4294967295 is returned and 4294967296 gives nullopt
    // instead of wrapping to 0.
    if (!number || *number > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) return std::nullopt;
    return static_cast<std::uint32_t>(*number);
}

}  // namespace vesk::kit
