// What the chat list shows of one conversation, as the store reads it for many at once: the
// newest item of its history (the newest page of one item, under the history's own rules), its
// unread count and its removal, each with the status the single reads answer, and the created
// time of its newest revoked message not older than that item.
#pragma once

#include "ports/conversation_reads.h"
#include "store/local_history_page.h"

#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {

// The newest message of the conversation that carries a revoke of its own generation (its
// projection keeps created_at when the words go) and is not older than the newest shown item;
// any such message without a shown item. Read only after the newest item was.
struct LocalRevokedTime {
    bool read = false;
    std::optional<std::string> createdAt;  // absent: no such message
};

struct LocalChatSummary {
    LocalItemHistoryPageResult newest;  // at most one item
    ConversationUnreadResult unread;
    ConversationRemovalResult removal;
    LocalRevokedTime revoked;
};

// ok: one summary per requested conversation, in request order; each part may still have failed.
// invalid: the request broke a rule; failed: the read could not start or end; staleGeneration is
// set by the composition only.
struct LocalChatSummariesResult {
    LocalHistoryPageStatus status = LocalHistoryPageStatus::failed;
    std::vector<LocalChatSummary> chats;
};

}  // namespace vesk::runtime
