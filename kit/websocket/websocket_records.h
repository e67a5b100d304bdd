// The small records the WebSocket hands to its owner and to the account sync: its state report,
// one event for the application session, and the lease that ties work to one connection.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <cstdint>

namespace vesk::kit {

// The WebSocket's state (WebSocketState::kind). Closed carries the failure kind in the state's
// value; every other kind carries kWebSocketStateValue.
enum class WebSocketStateKind : std::int32_t {
    Idle = 0,       // constructed, no attempt yet
    Preparing = 1,  // connectSocket runs its preflight
    Opening = 2,    // the socket is opening or the session handshake is under way
    Ready = 3,      // the session is established
    Stopped = 4,    // the WebSocket is being destroyed
    Closed = 5,     // the attempt ended
};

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
