// The chat list's read of many conversations: for each, the history's newest page of one item,
// the unread count and the removal, exactly as the three single reads answer them, and the newest
// revoked message's time, inside one deferred read transaction under one hold of the store lock,
// so every conversation is read from the same snapshot. The single reads' statements come from
// the connection's statement cache, so each text is prepared once for the whole list.
//
// The revoked time tells the chat list whether the service's last-message time, which still
// counts a revoked message, belongs to a message no longer shown. Only messages at or after the
// newest shown item can: the read walks each generation's chronology index from that item's time
// up, so it touches the items above the newest shown one and no others.
#include "core/enum_number.h"
#include "ports/message_limits.h"
#include "ports/message_mutation_command.h"
#include "schema/constexpr_text.h"
#include "schema/sqlite_statement.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"
#include "store/store_transaction_forms.h"

#include <algorithm>
#include <mutex>

namespace vesk::runtime {
namespace {

constexpr char kChatSummariesBeginSql[] = "BEGIN DEFERRED;";

// ?1 the conversation, ?2 the newest shown item's created_at ('' without one), ?3 the revoked
// visibility. A tombstone counts for the projection of its own generation, as the history's.
constexpr std::string_view kNewestRevokedTail =
    " SELECT max((SELECT max(projection.created_at) FROM runtime_projections AS projection"
    " WHERE projection.conversation_id=?1 AND projection.generation=generations.value"
    " AND projection.created_at>=?2 AND EXISTS(SELECT 1 FROM runtime_message_tombstones AS tombstone"
    " WHERE tombstone.message_id=projection.message_id AND tombstone.generation=projection.generation"
    " AND tombstone.visibility=?3))) FROM generations WHERE value IS NOT NULL;";
constexpr std::string_view kNewestRevokedSql = detail::joinedText<kHistoryGenerationsCte, kNewestRevokedTail>;

// Not read unless the newest item was: that item's time bounds the search.
LocalRevokedTime newestRevokedTime(sqlite3* connection, std::string_view conversationId,
                                   const LocalItemHistoryPageResult& newest) {
    LocalRevokedTime revoked;
    if (newest.status != LocalHistoryPageStatus::ok || newest.items.size() > 1) return revoked;
    const std::string_view since =
        newest.items.empty() ? std::string_view() : std::string_view(newest.items.front().projection.created_at);
    sqlite::Statement statement(connection, kNewestRevokedSql);
    if (!statement.bindText(1, conversationId) || !statement.bindText(2, since) ||
        !statement.bindInt32(3, numberOf(MessageVisibility::revoked)) || statement.step() != SQLITE_ROW) {
        return revoked;
    }
    if (statement.columnType(0) == SQLITE_TEXT) {
        revoked.createdAt = statement.columnText(0);
    } else if (!statement.columnIsNull(0)) {
        return revoked;
    }
    if (statement.step() != SQLITE_DONE) return revoked;
    revoked.read = true;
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
    for (const std::string& conversationId : conversationIds) {
        LocalChatSummary& chat =
            result.chats.emplace_back(LocalChatSummary{localItemHistoryPage(generation, conversationId, std::nullopt, 1),
                                                       conversationUnreadCount(conversationId),
                                                       loadConversationRemoval(conversationId), {}});
        chat.revoked = newestRevokedTime(connection, conversationId, chat.newest);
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
