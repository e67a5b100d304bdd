// The composition's reads of the local timeline: one history page, the item of one message id, or
// the chat list's summaries of many conversations, from the store under an operation lease on the
// caller's generation. Without a lease the answer
// is staleGeneration and the store is not read.
#pragma once

#include "ports/runtime_lifecycle_port.h"
#include "store/local_chat_summaries.h"
#include "store/local_history_page.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

class SqliteRuntimeStore;

LocalItemHistoryPageResult leasedLocalItemHistoryPage(RuntimeLifecyclePort& lifecycle, SqliteRuntimeStore& store,
                                                      RuntimeGeneration generation, std::string_view conversationId,
                                                      const std::optional<std::string>& anchorItemId,
                                                      std::uint32_t limit);

LocalMessageLookupResult leasedLocalMessageLookup(RuntimeLifecyclePort& lifecycle, SqliteRuntimeStore& store,
                                                  RuntimeGeneration generation, std::string_view messageId);

LocalChatSummariesResult leasedLocalChatSummaries(RuntimeLifecyclePort& lifecycle, SqliteRuntimeStore& store,
                                                  RuntimeGeneration generation,
                                                  const std::vector<std::string>& conversationIds);

}  // namespace vesk::runtime
