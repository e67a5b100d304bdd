// How the WebSocket reads the live events and mutation events the service sends, and what each
// runtime answer to them means, as pure functions. A frame's envelope ("type", "payload",
// "resumeCursor") has been checked before any of these run; here only payloads are read.
//
// Pure; no state, no logging. The WebSocket (live_events_dispatch.cpp) acts on the readings.
#pragma once

#include "kit/runtime/live_events.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// "presence.snapshot", "presence.update", "chat.typing", "chat.unread",
// "chat.message_send_decision", "message.delivered", "message.read", "contact_requests.snapshot".
const QStringList& liveEventTypes();

// The member read with readJsonText, kept only when it is a lower-case UUID text.
std::optional<QString> readUuidField(const QJsonObject& object, const QString& name);
// The value read with readJsonPositiveInteger, kept only when it fits 32 unsigned bits.
std::optional<std::uint32_t> readUnsigned32(const QJsonValue& value);

// The payload rules of the durable live events: "chat.unread" needs a "chatId" text and an
// "unreadCount" that is a whole number of 0 or more; "chat.message_send_decision" a "chatId" text
// and a "messageSendDecision" object with a "code" text; "message.delivered" and "message.read"
// "chatId", "messageId" and "at" texts. Every other type fails.
bool validateLiveEventPayload(const QString& type, const QJsonObject& payload);

// A durable "chat.message_send_decision" as far as it can be read.
enum class DecisionEventReading : std::uint32_t {
    Readable = 0,         // chatId and decision are set
    InvalidRecord = 1,    // a member is missing or malformed
    UnknownDecision = 2,  // the code is a text of no known decision
};

struct DecisionEvent {
    DecisionEventReading reading = DecisionEventReading::InvalidRecord;
    QString chatId;  // as received
    SendDecision decision;
};

// Reads payload "chatId" (text) and "messageSendDecision" {"code" text, "relationRevision" and
// "decisionVersion" positive integers}; the code is decoded last.
DecisionEvent readDecisionEvent(const QJsonObject& payload);

// A "message.hide", "message.revoke" or "message.edit" event read into the record the runtime
// adopts, for the signed-in user and this device; none when any rule of the event type is broken
// (the ids lower-case UUIDs, a revoke or edit addressed to this device, an edit's revision one
// above its expected revision with a version-1 body).
std::optional<LiveMessageMutation> readMutationEvent(const QString& type, const QJsonObject& payload,
                                                     const QString& resumeCursor, const QString& userId,
                                                     const QString& deviceId);

// The refresh event a quarantine raises: for InvalidRecord, "contact_requests.snapshot" for a
// "chat.message_send_decision" or "contact_requests.snapshot" record and "chat.unread" for a
// "chat.unread" record; an empty text (no event) in every other case.
QString refreshEventType(const QString& type, QuarantineReason reason);

// What the runtime's answer to admitLiveEvent or admitSendDecision means.
enum class LiveAdmission : std::uint32_t {
    Journaled = 0,  // 1, 2, 10, 11: held in the journal with its cursor
    Behind = 1,     // 4: the cursor lies behind the stored position, nothing journaled
    Invalid = 2,    // 5: the runtime finds the record invalid
    Stale = 3,      // 8: the generation is not current
    Refused = 4,    // any other status
};
LiveAdmission classifyLiveAdmission(std::uint32_t status);
// Statuses 10 and 11: journaled, but the send decision the record carries was not adopted.
bool isUnadoptedDecision(std::uint32_t status);

// What the runtime's answer to admitLiveMutation means.
enum class MutationAdoption : std::uint32_t {
    Applied = 0,      // 1..4
    Stale = 1,        // 5
    Violation = 2,    // 6: no device identity, or the record names another device
    Refused = 3,      // 7, 8, 10 and any status outside 1..11
    Unavailable = 4,  // 9, 11: the attempt ends without acknowledging the record
};
MutationAdoption classifyMutationAdoption(std::uint32_t status);

// The checks a journaled event passes again before it is delivered: its type is a live event
// type, and its stored frame is a JSON object whose "type" text equals the stored type, whose
// "resumeCursor" text equals the stored cursor, and whose "payload" object passes
// validateLiveEventPayload.
bool recheckCriticalEvent(const CriticalApplicationEvent& event);

}  // namespace vesk::kit
