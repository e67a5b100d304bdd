// How the WebSocket reads the service's answers to its commands, as pure functions: the form of an
// "error" reply's code, what each refusal means for the waiting command, and the send decision a
// refusal of "message.send" may carry for its chat.
//
// Pure; no state, no logging. The WebSocket (command_channel.cpp) acts on the verdicts.
#pragma once

#include "kit/runtime/live_events.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>

namespace vesk::kit {

// 1 to kMaxErrorCodeChars characters, each a digit, an upper-case ASCII letter or "_".
bool isErrorReplyCode(const QString& code);

// "ACCOUNT_ENVELOPE_NOT_FOUND" or "ACCOUNT_FEATURE_DISABLED", matched exactly.
bool isAccountUnavailableCode(const QString& code);

// What an "error" reply does to the command it answers.
enum class ErrorReplyVerdict : std::uint32_t {
    SignedOut = 0,  // "UNAUTHORIZED": the command fails with AuthenticationRequired and so does the connection
    Refused = 1,    // the command fails with ServerRejected, the code as detail
    Retry = 2,      // the command fails with TransportUnavailable, without detail
};

// "UNAUTHORIZED" is SignedOut; the two account-unavailable codes, and any code with retryable
// false, are Refused; any other code with retryable true is Retry.
ErrorReplyVerdict classifyErrorReply(const QString& code, bool retryable);

// The send decision a refusal carries, as far as it can be read.
enum class RefusalDecisionReading : std::uint32_t {
    Absent = 0,      // no UUID chat id or no decision object: nothing to adopt, nothing to log
    Unreadable = 1,  // a decision object without a known code, relationRevision or decisionVersion
    Complete = 2,    // chatId (lower-cased), decision and received are set
};

struct RefusalDecision {
    RefusalDecisionReading reading = RefusalDecisionReading::Absent;
    QString chatId;          // lower case
    SendDecision decision;   // code 1..5, both numbers 1 or more
    QJsonObject received;    // the "messageSendDecision" object as it came
};

// Reads "chatId" (a text, lower-cased, then a UUID text) and "messageSendDecision" (an object with
// a known "code" text and positive "relationRevision" and "decisionVersion") of an error payload.
RefusalDecision readRefusalDecision(const QJsonObject& payload);

// The event the adopted decision of a refusal raises: {"type":"chat.message_send_decision",
// "payload":{"chatId":…,"messageSendDecision":…}} as compact JSON with its members sorted by name.
QByteArray refusalDecisionEvent(const RefusalDecision& refusal);

}  // namespace vesk::kit
