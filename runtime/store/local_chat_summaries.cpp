// The chat list's read of many conversations: for each, the history's newest page of one item,
// the unread count and the removal, exactly as the three single reads answer them, and the newest
// revoked message's time, inside one deferred read transaction under one hold of the store lock,
// so every conversation is read from the same snapshot. The single reads' statements come from
// the connection's statement cache, so each text is prepared once for the whole list.
//
// The revoked time tells the chat list whether the service's last-message time, which still
// counts a revoked message, belongs to a message no longer shown. Only messages at or after the
// newest shown item can. The revokes are read once for the whole list (one pass over the
// tombstones, each joined to its projection by message id), not once per chat.
#include "core/enum_number.h"
#include "ports/message_limits.h"
#include "ports/message_mutation_command.h"
#include "schema/sqlite_statement.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"
#include "store/store_transaction_forms.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vesk::runtime {
namespace {

constexpr char kChatSummariesBeginSql[] = "BEGIN DEFERRED;";

// ?1 the revoked visibility. Per conversation, the newest created_at of a message that carries a
// revoke of its own generation, as the history counts a tombstone. One pass over the revokes for
// the whole list: they are few, the chats many. CROSS JOIN keeps the tombstones the outer loop
// (SQLite never reorders it), so the read walks the revokes and seeks each one's projection by
// message id, and never scans the projections.
constexpr char kNewestRevokedSql[] =
    "SELECT projection.conversation_id, max(projection.created_at) FROM runtime_message_tombstones AS tombstone"
    " CROSS JOIN runtime_projections AS projection ON projection.message_id=tombstone.message_id"
    " AND projection.generation=tombstone.generation WHERE tombstone.visibility=?1"
    " GROUP BY projection.conversation_id;";

// Absent when the read failed.
std::optional<std::unordered_map<std::string, std::string>> newestRevokedTimes(sqlite3* connection) {
    sqlite::Statement statement(connection, kNewestRevokedSql);
    if (!statement.bindInt32(1, numberOf(MessageVisibility::revoked))) return std::nullopt;
    std::unordered_map<std::string, std::string> times;
    int step = SQLITE_ROW;
    while ((step = statement.step()) == SQLITE_ROW) {
        if (statement.columnType(0) != SQLITE_TEXT || statement.columnType(1) != SQLITE_TEXT) return std::nullopt;
        times.emplace(statement.columnText(0), statement.columnText(1));
    }
    if (step != SQLITE_DONE) return std::nullopt;
    return times;
}

// Not read unless the newest item was: that item's time bounds the search.
LocalRevokedTime newestRevokedTime(const std::optional<std::unordered_map<std::string, std::string>>& times,
                                   const std::string& conversationId, const LocalItemHistoryPageResult& newest) {
    LocalRevokedTime revoked;
    if (!times || newest.status != LocalHistoryPageStatus::ok || newest.items.size() > 1) return revoked;
    revoked.read = true;
    const auto found = times->find(conversationId);
    if (found == times->end()) return revoked;
    // The newest revoke is the one to name, if any is not older than the shown item.
    if (newest.items.empty() || found->second >= newest.items.front().projection.created_at) {
        revoked.createdAt = found->second;
    }
    return revoked;
}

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
    const std::optional<std::unordered_map<std::string, std::string>> revokedTimes = newestRevokedTimes(connection);
    for (const std::string& conversationId : conversationIds) {
        LocalChatSummary& chat =
            result.chats.emplace_back(LocalChatSummary{localItemHistoryPage(generation, conversationId, std::nullopt, 1),
                                                       conversationUnreadCount(conversationId),
                                                       loadConversationRemoval(conversationId), {}});
        chat.revoked = newestRevokedTime(revokedTimes, conversationId, chat.newest);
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
