// Read points and unread counts of conversations, as the facade reports them.
//
// A conversation's read point is the newest incoming message the person has read, a pair (time,
// message id) with a reported flag; the runtime moves it only forward (a later time, or an equal
// time with a greater id). A point the server reported is stored reported; a point moved by a
// local read waits, unreported, until markConversationReadReported names exactly it. The wrappers
// are Runtime::recordConversationRead, markConversationReadReported, recordMessageRead,
// pendingConversationReads and conversationHasUnread (conversation_reads.cpp).
#pragma once

#include "kit/runtime/runtime_result.h"

#include <vesk/runtime.h>

#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

struct ConversationReadPoint {
    QString conversationId;
    QString readAt;  // the read message's time as the runtime stores it, 1..64 bytes
    QString messageId;

    bool operator==(const ConversationReadPoint&) const = default;
};

// The pending-reads result after the entry returned `returnCode`: status 3 is the absent value,
// status 1 a point of two lower-case UUIDs and a non-empty time, each within its 64-byte field.
RuntimeResult<std::optional<ConversationReadPoint>> readPendingConversationReads(
    std::uint32_t returnCode, const VeskRuntimeListPendingConversationReadsResultV1& result);

}  // namespace vesk::kit
