// What the chat list shows of one conversation, as the store reads it for many at once: the
// newest item of its history (the newest page of one item, under the history's own rules), its
// unread count and its removal, each with the status the single reads answer.
#pragma once

#include "ports/conversation_reads.h"
#include "store/local_history_page.h"

#include <vector>

namespace vesk::runtime {

struct LocalChatSummary {
    LocalItemHistoryPageResult newest;  // at most one item
    ConversationUnreadResult unread;
    ConversationRemovalResult removal;
};

// ok: one summary per requested conversation, in request order; each part may still have failed.
// invalid: the request broke a rule; failed: the read could not start or end; staleGeneration is
// set by the composition only.
struct LocalChatSummariesResult {
    LocalHistoryPageStatus status = LocalHistoryPageStatus::failed;
    std::vector<LocalChatSummary> chats;
};

}  // namespace vesk::runtime
