// How the WebSocket reads the durable send decisions and the mutation events the service sends,
// and what each runtime answer to a live event or mutation means, as pure functions. A frame's
// envelope ("type", "payload", "resumeCursor") has been checked before any of these run; here only
// payloads are read (the payload rules of the live events are validateLiveEventPayload's).
//
// Pure; no state, no logging. The WebSocket (incoming_frames.cpp) acts on the readings.
#pragma once

#include "kit/runtime/live_events.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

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

}  // namespace vesk::kit
