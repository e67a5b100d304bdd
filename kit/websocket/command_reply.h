// What a WebSocket command answers when the service replied: the reply frame's type, its
// "payload" object and the size of the whole received frame. Which reply type answers which
// command, and what its payload holds, is the caller's to check.
#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>

namespace vesk::kit {

struct CommandReply {
    QString type;                  // e.g. "message.ack", "account.fetched"
    QJsonObject payload;
    std::uint64_t frameBytes = 0;  // the whole reply frame, in bytes
};

}  // namespace vesk::kit
