// The small records the WebSocket hands to its owner and to the account sync: its state report,
// one event for the application session, and the lease that ties work to one connection.
#pragma once

#include "kit/numbers.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <cstdint>

namespace vesk::kit {

class WebSocket;

// The value of every state kind other than Closed.
inline constexpr std::uint32_t kWebSocketStateValue = 3;

struct WebSocketState {
    WebSocketStateKind kind = WebSocketStateKind::Idle;
    std::uint32_t value = kWebSocketStateValue;  // Closed: the failure kind's number

    bool operator==(const WebSocketState&) const = default;
};

// One event of the WebSocket: the frame's type and the complete frame exactly as received (or
// "{}" for the refresh event that follows a quarantined record).
struct WebSocketEvent {
    QString type;
    QByteArray payload;
};

// Handed out while the connection is Ready; checked before each use so that work begun for one
// connection never continues on another.
struct ConnectionLease {
    WebSocket* socket = nullptr;
    std::uint64_t connectionId = 0;
};

}  // namespace vesk::kit

Q_DECLARE_METATYPE(vesk::kit::WebSocketEvent)
