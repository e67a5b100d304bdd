#include "kit/conversation/conversation_window.h"

#include <QString>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace vesk::kit {

// The rules work on pointers into the pages; each kept item is moved once, into the window.
ConversationWindow mergeConversationPages(std::vector<LocalItemPage>& pages) {
    ConversationWindow window;
    if (pages.empty()) return window;
    window.hasMore = pages.back().hasMore;

    std::size_t total = 0;
    for (const LocalItemPage& page : pages) total += page.items.size();

    // By item: walked from the oldest page to the newest, so a later copy (a newer page's)
    // replaces the stored one in place; the walk order stays that of first appearance.
    std::vector<LocalItem*> byItem;
    byItem.reserve(total);
    std::unordered_map<QString, std::size_t> itemSlots;
    itemSlots.reserve(total);
    for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
        for (LocalItem& item : page->items) {
            const auto [slot, inserted] = itemSlots.try_emplace(item.itemId, byItem.size());
            if (inserted) {
                byItem.push_back(&item);
            } else {
                byItem[slot->second] = &item;
            }
        }
    }

    // By message: the highest revision per message id; an equal or lower one met later is dropped.
    std::vector<LocalItem*> kept;
    kept.reserve(byItem.size());
    std::vector<LocalItem*> byMessage;
    std::unordered_map<QString, std::size_t> messageSlots;
    messageSlots.reserve(byItem.size());
    for (LocalItem* item : byItem) {
        if (item->messageId.isEmpty()) {
            kept.push_back(item);
            continue;
        }
        const auto [slot, inserted] = messageSlots.try_emplace(item->messageId, byMessage.size());
        if (inserted) {
            byMessage.push_back(item);
        } else if (byMessage[slot->second]->revision < item->revision) {
            byMessage[slot->second] = item;
        }
    }
    kept.insert(kept.end(), byMessage.begin(), byMessage.end());

    std::sort(kept.begin(), kept.end(), [](const LocalItem* a, const LocalItem* b) {
        return compareOrderKeys(a->orderKey, b->orderKey) < 0;
    });
    window.items.reserve(kept.size());
    for (LocalItem* item : kept) window.items.push_back(std::move(*item));
    if (!window.items.empty()) window.oldestOrderKey = window.items.front().orderKey;
    pages.clear();
    return window;
}

}  // namespace vesk::kit
