// The chat list's read of many conversations: for each, the history's newest page of one item,
// the unread count and the removal, exactly as the three single reads answer them, inside one
// deferred read transaction under one hold of the store lock, so every conversation is read from
// the same snapshot. The single reads' statements come from the connection's statement cache, so
// each text is prepared once for the whole list.
#include "ports/message_limits.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"
#include "store/store_transaction_forms.h"

#include <algorithm>
#include <mutex>

namespace vesk::runtime {
namespace {

constexpr char kChatSummariesBeginSql[] = "BEGIN DEFERRED;";

}  // namespace

LocalChatSummariesResult SqliteRuntimeStore::localChatSummaries(std::uint64_t generation,
                                                                const std::vector<std::string>& conversationIds) {
    LocalChatSummariesResult result;
    if (conversationIds.empty() || conversationIds.size() > kLocalChatSummariesMaxChats ||
        std::any_of(conversationIds.begin(), conversationIds.end(),
                    [](const std::string& id) { return id.empty(); })) {
        result.status = LocalHistoryPageStatus::invalid;
        return result;
    }
    std::lock_guard lock(state_->storeLock);
    // Inside an explicit transaction of the caller's own, a second BEGIN would fail anyway.
    if (state_->transactionOpen.load() || state_->connection == nullptr) {
        return result;
    }
    sqlite3* connection = state_->connection;
    if (!executeFixed(connection, kChatSummariesBeginSql)) {
        return result;
    }
    sqlite::RollbackGuard guard(connection);
    result.chats.reserve(conversationIds.size());
    for (const std::string& conversationId : conversationIds) {
        result.chats.push_back(LocalChatSummary{localItemHistoryPage(generation, conversationId, std::nullopt, 1),
                                                conversationUnreadCount(conversationId),
                                                loadConversationRemoval(conversationId)});
    }
    if (!executeFixed(connection, kCommitSql)) {
        result.chats.clear();
        return result;
    }
    guard.dismiss();
    result.status = LocalHistoryPageStatus::ok;
    return result;
}

}  // namespace vesk::runtime
