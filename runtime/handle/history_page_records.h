// Turning the store's history items into the C interface's fixed item records and one text
// block. Every item is checked first, so that a damaged store row fails the whole page instead
// of reaching the client: no partial page is ever built.
#pragma once

#include <vesk/runtime.h>

#include "store/local_history_page.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

struct HistoryPageRecords {
    std::vector<VeskRuntimeHistoryItemV1> items;
    std::string text;  // every item's texts, in item order; spans point into it
};

// The records of `items` (oldest first) read for `conversationId` by a call of `generation`;
// nothing when an item fails its checks or the keys do not strictly ascend.
std::optional<HistoryPageRecords> historyPageRecords(const std::vector<LocalHistoryItem>& items,
                                                     std::string_view conversationId, std::uint64_t generation);

// The same checks and records, appended to `page` (its spans point into its whole text); false,
// with `page` as it may then be, when an item fails them.
bool appendHistoryPageRecords(const std::vector<LocalHistoryItem>& items, std::string_view conversationId,
                              std::uint64_t generation, HistoryPageRecords& page);

}  // namespace vesk::runtime
