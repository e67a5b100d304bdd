// What the runtime reads of a chat for the chat list, many chats per call
// (Runtime::readChatSummaries, chat_summaries.cpp): the newest item its history shows, its unread
// count, whether it is removed, and the time of its newest revoked message not older than that
// item, each part with whether it could be read.
#pragma once

#include "kit/runtime/local_item.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

struct LocalChatState {
    bool itemRead = false;                    // false: the newest item could not be read
    std::optional<LocalItem> latestItem;      // only when itemRead; absent for an empty history
    std::optional<std::int64_t> unreadCount;  // absent: no settled message, or the count failed
    bool removed = false;                     // false also when the removal could not be read
    // The created time (RFC 3339, as stored) of the chat's newest message this device knows as
    // revoked, when it is not older than latestItem (any, without one); only when itemRead.
    // Absent: none, or it could not be read.
    std::optional<QString> revokedAt;

    bool operator==(const LocalChatState&) const = default;
};

}  // namespace vesk::kit
