/*
 * Reads two queues as one: urgent from its front, then queue. Removal goes through std::erase_if,
 * which keeps the order of the items that stay.
 */
#include "kit/session/network_work_item.h"

#include <algorithm>

namespace vesk::kit {
namespace {

bool isPathOrPresence(const NetworkWorkItem& item) {
    return item.kind == NetworkWorkItemKind::PathChanged || item.kind == NetworkWorkItemKind::PresenceChanged;
}

}  // namespace

std::optional<NetworkWorkItem> NetworkWorkQueues::take() {
    for (std::deque<NetworkWorkItem>* from : {&urgent, &queue}) {
        if (from->empty()) continue;
        NetworkWorkItem item = from->front();
        from->pop_front();
        return item;
    }
    return std::nullopt;
}

void NetworkWorkQueues::purgePathAndPresence() {
    std::erase_if(queue, isPathOrPresence);
    std::erase_if(urgent, isPathOrPresence);
}

NetworkWorkQueues::RoundRequests NetworkWorkQueues::consumeRoundRequests(std::uint64_t attempt) {
    // Items already urgent stay ahead of those moved, and queue is left empty until the next push.
    urgent.insert(urgent.end(), queue.begin(), queue.end());
    queue.clear();
    RoundRequests taken;
    std::erase_if(urgent, [&](const NetworkWorkItem& item) {
        if (item.kind == NetworkWorkItemKind::DeliveryRequested) {
            ++taken.deliveries;
            return true;
        }
        // Items of another attempt are kept and not counted: with attempt 3, a request of value 2
        // stays for its reader.
        if (item.kind == NetworkWorkItemKind::SyncRequested && static_cast<std::uint64_t>(item.value) == attempt) {
            ++taken.syncs;
            return true;
        }
        return false;
    });
    return taken;
}

}  // namespace vesk::kit
