// The composition's read of one local history page: the store's page under an operation lease on
// the caller's generation. Without a lease the answer is staleGeneration and the store is not read.
#pragma once

#include "ports/runtime_lifecycle_port.h"
#include "store/local_history_page.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::runtime {

class SqliteRuntimeStore;

LocalItemHistoryPageResult leasedLocalItemHistoryPage(RuntimeLifecyclePort& lifecycle, SqliteRuntimeStore& store,
                                                      RuntimeGeneration generation, std::string_view conversationId,
                                                      const std::optional<std::string>& anchorItemId,
                                                      std::uint32_t limit);

}  // namespace vesk::runtime
