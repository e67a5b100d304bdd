// What a WebSocket command must satisfy before it is written, as pure functions: its type is one
// of the seven command types the service accepts, its payload is a JSON object within its type's
// byte bound, and the three message commands are paced (at most kCommandRateLimit within any
// kCommandRateWindowMs). The frame is the fixed template with the payload inserted verbatim.
//
// Pure; no state, no logging. The pacing queue itself and the waiting commands belong to the
// WebSocket (command_channel.cpp).
#pragma once

#include "kit/websocket/session_names.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <optional>

namespace vesk::kit {

// The payload bound in bytes of a type of accountCommandTypes; none for any other type.
std::optional<qsizetype> commandPayloadBound(const QString& type);

// True when the type is accepted, the payload holds at most its type's bound and parses as a JSON
// object (parseJsonObject).
bool isAdmissibleCommand(const QString& type, const QByteArray& payload);

// True for the three types of mutationCommandTypes.
bool isPacedCommand(const QString& type);

// How long a paced command must still wait at `now` (milliseconds of the monotonic clock) given
// the admission times of earlier ones: none while fewer than `limit` of them lie within `window`
// before now, otherwise the moment at which the limit-th most recent of them leaves the window.
std::optional<std::int64_t> commandRateDelay(const std::deque<std::int64_t>& times, std::int64_t now,
                                             qsizetype limit, std::int64_t window);

// The chat a command is about: its payload's "chatId" text, lower-cased, when that is a UUID text;
// empty for a command about no chat (the account inbox's commands).
QString commandChatId(const QByteArray& payload);

// A fresh request id: a random version-4 UUID in 36 lower-case characters with hyphens.
QString newCommandRequestId();

// {"type":"<type>","requestId":"<id>","payload":<payload>} with no white space added and the
// payload's UTF-8 inserted as it is.
QString commandFrame(const QString& type, const QString& requestId, const QByteArray& payload);

}  // namespace vesk::kit
