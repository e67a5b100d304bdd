// One message placed into a direct chat of the loopback service, the way a client's account sync
// sends it: a WebSocket on "v1/ws" (subprotocol "vesk.v1") with the sender's device token, the
// session handshake, then one "message.send" whose sealed copies are filler of the right form.
// The service checks forms, membership, key generations and the send decision, never the
// cryptography, so the message exists for the service's chat calls (read points, unread counts)
// while no client could open it. For live tests of those calls only.
#pragma once

#include "kit/http/network_client.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace vesk::kit::testing {

struct LiveMessageRoute {
    QString chatId;
    QString senderNumber;
    QString recipientUserId;
    QString recipientNumber;
    int senderGeneration = 1;     // the sender's active key generation
    int recipientGeneration = 1;  // the recipient's
};

// The new message's id once the service acknowledged it; nothing (and a gtest failure naming the
// step) otherwise.
std::optional<QString> sendLiveMessage(NetworkClient& client, const QUrl& baseUrl, const QString& deviceToken,
                                       const LiveMessageRoute& route);

}  // namespace vesk::kit::testing
