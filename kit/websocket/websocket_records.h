// The small records the WebSocket hands to its owner and to the account sync: its state report,
// one event for the application session, the lease that ties work to one connection, and what the
// account inbox remembers on a connection of the copies it rejected.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QSet>
#include <QString>

#include <cstdint>
#include <utility>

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

// The ids of the unreadable inbox copies the drains of one connection rejected (the runtime keeps no trace of them),
// so that a drain can tell a first rejection from one the service did not take. Two generations: `latest` since the
// start of the last full pass from sequence 0 (with the drains from a cursor after it), `earlier` since the start of
// the full pass before; a full pass that starts lets `earlier` go, and one whose pages could not be read (it ends
// Unreadable) gives it back, keeping what it rejected. A copy in either was rejected before, whichever kind of drain
// meets it again: a full pass stops at the page cap and a drain from its cursor reads the tail, so each kind meets
// the other's copies only one drain later. Bounded by what two full passes and their continuations reject.
struct RejectedInboxCopies {
    QSet<QString> earlier;
    QSet<QString> latest;

    bool contains(const QString& envelopeId) const { return latest.contains(envelopeId) || earlier.contains(envelopeId); }
    void add(const QString& envelopeId) { latest.insert(envelopeId); }
    // Answers the generations as they stood before, for unreadFullPass.
    RejectedInboxCopies beginFullPass() {
        RejectedInboxCopies before = *this;
        earlier = std::exchange(latest, {});
        return before;
    }
    // The full pass begun from `before` did not pass: as if it had been a drain from a cursor.
    void unreadFullPass(RejectedInboxCopies before) {
        before.latest.unite(latest);
        *this = std::move(before);
    }
};

}  // namespace vesk::kit

Q_DECLARE_METATYPE(vesk::kit::WebSocketEvent)
