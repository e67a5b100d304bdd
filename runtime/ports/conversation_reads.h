// A conversation's read point and removal point, and the answers of the reads built on them.
//
// Points are ordered by (time, message id), both compared as byte strings: a point is after
// another when its time is greater, or the times are equal and its message id is greater. Times
// are kept in the one canonical shape, so byte order is time order. A removal point without a
// message id lies before every point of the same time that has one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

// How far the person has read a conversation, and whether the server already has this point.
struct ConversationReadPoint {
    std::string conversation_id;
    std::string read_up_to_at;  // canonical time
    std::string read_up_to_message_id;
    std::int64_t generation = 0;
    bool reported = false;
};

struct ConversationReadResult {
    // 1 found, 3 none stored, 4 invalid, 6 failed
    std::uint32_t status = 6;
    std::optional<ConversationReadPoint> point;  // present only when found
    std::string reason;
};

struct ConversationUnreadResult {
    // 1 counted, 3 the conversation shows no message, 4 invalid, 6 failed
    std::uint32_t status = 6;
    std::int64_t count = 0;  // never negative
    std::string reason;
};

// Up to where the person removed a conversation.
struct ConversationRemovalPoint {
    std::string conversation_id;
    std::string removed_up_to_at;          // any time parseUtcTimestamp accepts; stored canonical
    std::string removed_up_to_message_id;  // empty: none (stored as NULL)
    std::uint64_t generation = 0;          // never 0
};

}  // namespace vesk::runtime
