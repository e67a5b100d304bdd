/*
 * Puts three store reads behind the same gate: ask the lifecycle for a lease on the caller's
 * generation, answer with a stale result if it is refused, otherwise return the store's result
 * unchanged. The lease is a local of each function, so it is held until the store call has
 * returned. The functions share no state and need no order between them.
 */
#include "composition/history_page_operation.h"

#include "ports/stream_position.h"
#include "store/sqlite_runtime_store.h"

namespace vesk::runtime {

LocalItemHistoryPageResult leasedLocalItemHistoryPage(RuntimeLifecyclePort& lifecycle, SqliteRuntimeStore& store,
                                                      RuntimeGeneration generation, std::string_view conversationId,
                                                      const std::optional<std::string>& anchorItemId,
                                                      std::uint32_t limit) {
    // Keep this a named local: a temporary would end with this statement, before the store read
    // below.
    const RuntimeLeaseAnswer lease = lifecycle.beginOperation(generation);
    if (!lease.granted()) {
        LocalItemHistoryPageResult stale;
        stale.status = LocalHistoryPageStatus::staleGeneration;
        // Of the three stale answers here, only the page result carries a reason; the other two
        // tell it by status alone.
        stale.reason = kStaleGenerationReason;
        return stale;
    }
    return store.localItemHistoryPage(generation, conversationId, anchorItemId, limit);
}

LocalMessageLookupResult leasedLocalMessageLookup(RuntimeLifecyclePort& lifecycle, SqliteRuntimeStore& store,
                                                  RuntimeGeneration generation, std::string_view messageId) {
    const RuntimeLeaseAnswer lease = lifecycle.beginOperation(generation);
    if (!lease.granted()) {
        LocalMessageLookupResult stale;
        stale.status = LocalHistoryPageStatus::staleGeneration;
        return stale;
    }
    // The generation serves only the lease here; the other two reads pass it on to the store as
    // well.
    return store.localMessageLookup(messageId);
}

LocalChatSummariesResult leasedLocalChatSummaries(RuntimeLifecyclePort& lifecycle, SqliteRuntimeStore& store,
                                                  RuntimeGeneration generation,
                                                  const std::vector<std::string>& conversationIds) {
    const RuntimeLeaseAnswer lease = lifecycle.beginOperation(generation);
    if (!lease.granted()) {
        LocalChatSummariesResult stale;
        stale.status = LocalHistoryPageStatus::staleGeneration;
        return stale;
    }
    return store.localChatSummaries(generation, conversationIds);
}

}  // namespace vesk::runtime
