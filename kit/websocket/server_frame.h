// What the frame dispatch knows of one received frame once its envelope has passed: the bytes as
// received, the parsed object, its "type", its "payload" object, its "resumeCursor" when it is a
// durable record, and the connection it arrived on. Also the two field readers of the frame
// handling and UnadoptableReplayRecord, the private signal that a durable record goes to the
// runtime's quarantine instead of failing the connection.
//
// A "text" is a non-empty JSON string without U+0000 (readJsonText); anything else is absent.
#pragma once

#include "kit/runtime/live_events.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

struct ServerFrame {
    QByteArray bytes;                   // the whole frame, exactly as received
    QJsonObject object;                 // the frame's object
    QString type;                       // its "type" text
    QJsonObject payload;                // its "payload" object
    std::optional<QString> cursor;      // its "resumeCursor" text: a durable record
    std::uint64_t connectionId = 0;     // the attempt it arrived on
};

// Raised by the frame handling for a durable record that cannot be adopted; processServerFrame
// quarantines it in the runtime and acknowledges its cursor.
struct UnadoptableReplayRecord {
    QByteArray bytes;   // the whole frame
    QString type;       // empty when the frame had none
    QString cursor;
    std::int32_t reason = 0;  // QuarantineReason
};

// Steps 1 to 5 of the frame handling, for one message of connection `connectionId`: a text
// message of 1 to kMaxServerFrameBytes bytes holding a JSON object with a "type" text and a
// "payload" object. A frame that breaks this raises UnadoptableReplayRecord (InvalidRecord) when
// it carries a "resumeCursor" text and a "type" text or none, else WebSocketFailure
// ProtocolViolation.
ServerFrame readServerFrame(const QByteArray& bytes, bool isText, std::uint64_t connectionId);

// "session.ready"'s check of its payload: "capabilities" is an array of strings that holds every
// required capability name, compared exactly; extra names and their order do not matter.
bool namesRequiredCapabilities(const QJsonObject& payload);

// The member read as a text, kept only when it is a lower-case UUID text.
std::optional<QString> readUuidField(const QJsonObject& object, const QString& name);

// The value read as a positive integer, kept only when it is at most 4,294,967,295.
std::optional<std::uint32_t> readUnsigned32(const QJsonValue& value);

}  // namespace vesk::kit
