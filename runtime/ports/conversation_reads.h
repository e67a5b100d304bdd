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

// The answers of the reads and writes of a read point; one numbering for all of them.
enum class ConversationReadStatus : std::uint32_t {
    done = 1,       // found, counted, stored, moved or marked
    unchanged = 2,  // the stored point is not older; nothing written
    none = 3,       // no point stored (or another one), or no message shown
    invalid = 4,
    staleGeneration = 5,  // the composition's answer without a lease; never the store's
    failed = 6,     // also: refused inside an explicit transaction
};

// The answers of the writes and the load of a removal point; one numbering for all of them.
enum class ConversationRemovalStatus : std::uint32_t {
    stored = 1,      // recorded, confirmed or dropped; for the load: removed (with the point)
    notRemoved = 2,  // the load: no point, or a shown message lies after it
    invalid = 3,     // also: refused by a constraint
    staleGeneration = 4,  // the composition's answer without a lease; never the store's
    failed = 5,      // also: refused inside an explicit transaction
};

// How far the person has read a conversation, and whether the server already has this point.
struct ConversationReadPoint {
    std::string conversation_id;
    std::string read_up_to_at;  // canonical time
    std::string read_up_to_message_id;
    std::int64_t generation = 0;
    bool reported = false;
};

struct ConversationReadResult {
    // done (found), none, invalid or failed
    ConversationReadStatus status = ConversationReadStatus::failed;
    std::optional<ConversationReadPoint> point;  // present only when found
    std::string reason;
};

struct ConversationUnreadResult {
    // done (counted), none (the conversation shows no message), invalid or failed
    ConversationReadStatus status = ConversationReadStatus::failed;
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

// A removal point as the load answers it (its generation is not read and stays 0).
using ConversationRemoval = ConversationRemovalPoint;

struct ConversationRemovalResult {
    ConversationRemovalStatus status = ConversationRemovalStatus::failed;
    std::optional<ConversationRemoval> removal;  // present only when removed
    std::string reason;                          // empty unless invalid or failed
};

}  // namespace vesk::runtime
