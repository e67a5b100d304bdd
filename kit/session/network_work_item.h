// NetworkWorkItem and the two queues of a network work.
//
// Contract: producers append at the back of `queue`; `urgent` is always taken first. The sync
// moves `queue` behind `urgent` after each round and takes out what that round consumes
// (consumeRoundRequests); at each connection attempt the path and presence items of both queues are
// purged, the other items keep their order. Plain values, single-threaded, unbounded: path and
// presence items are purged per attempt and items of other attempts are dropped by their reader.
#pragma once

#include "kit/network/network_path_monitor.h"
#include "kit/websocket/websocket_failure.h"

#include <cstdint>
#include <deque>
#include <optional>

namespace vesk::kit {

// What an item on the network work's queues asks for (NetworkWorkItem::kind).
enum class NetworkWorkItemKind : std::int32_t {
    SyncRequested = 0,      // "account.message.new" arrived, or a sync advanced the history
    DeliveryRequested = 1,  // the session asks for an account sync now
    RetryTimerFired = 2,    // the sync retry timer of a connection fired
    ConnectionClosed = 3,   // the WebSocket of an attempt reported Closed
    PathChanged = 4,        // the network path changed
    PresenceChanged = 5,    // the person came or left
};

struct NetworkWorkItem {
    NetworkWorkItemKind kind = NetworkWorkItemKind::SyncRequested;
    std::int64_t value = 0;  // the attempt number of SyncRequested, RetryTimerFired, ConnectionClosed
    WebSocketFailureKind failureKind = WebSocketFailureKind::TransportUnavailable;  // ConnectionClosed
    NetworkPathChange pathChange = NetworkPathChange::Lost;                           // PathChanged

    bool operator==(const NetworkWorkItem&) const = default;
};

struct NetworkWorkQueues {
    std::deque<NetworkWorkItem> queue;
    std::deque<NetworkWorkItem> urgent;

    // The front of urgent, else the front of queue, else none.
    std::optional<NetworkWorkItem> take();
    // Removes every PathChanged and PresenceChanged item from both queues.
    void purgePathAndPresence();

    // What one sync round took out of the queues.
    struct RoundRequests {
        int deliveries = 0;  // DeliveryRequested items removed
        int syncs = 0;       // SyncRequested items of the attempt removed
        bool any() const { return deliveries + syncs > 0; }
    };
    // Moves queue, in order, to the back of urgent, then removes from urgent every
    // DeliveryRequested and every SyncRequested of `attempt`; the rest stays in order.
    RoundRequests consumeRoundRequests(std::uint64_t attempt);
};

}  // namespace vesk::kit
