// The window of a conversation the view shows: the items of several history pages merged into
// one list without duplicates (ConversationService::loadConversation reads the pages).
//
// Invariants of a merged window: items ascend by orderKey (bytewise; equal keys in no defined
// order); at most one item per itemId (the copy of the newest page read wins) and at most one per
// non-empty messageId (the highest revision wins; on equal revisions the first met, walking the
// pages from the oldest to the newest, stays); oldestOrderKey is the first item's key, absent
// exactly when there are no items. Pure functions, any thread.
#pragma once

#include "kit/runtime/local_item.h"

#include <optional>
#include <vector>

namespace vesk::kit {

struct ConversationWindow {
    std::vector<LocalItem> items;
    bool hasMore = false;  // the oldest page read said older items exist
    std::optional<TimelineOrderKey> oldestOrderKey;
};

// The window of `pages`, in the order read (newest first); the pages are consumed.
ConversationWindow mergeConversationPages(std::vector<LocalItemPage>& pages);

}  // namespace vesk::kit
