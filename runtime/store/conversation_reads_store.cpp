// Conversation read points and confirmed removal points, and the unread count built on both.
//
// A read point only moves forward. A confirmed removal point only moves forward too; a presumed
// one (written when the person removed the chat, confirmed=0) yields to any confirmation, since
// the server's point is the one that holds. Statement texts compare times and message ids as
// byte strings (BINARY collation), which is (time, message id) order for canonical times.
#include "core/enum_number.h"
#include "core/text_values.h"
#include "schema/sqlite_statement.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"
#include "store/store_transaction_forms.h"

#include <mutex>

namespace vesk::runtime {
namespace {

constexpr char kReadConversationInvalid[] = "conversation_read_conversation_invalid";
constexpr char kReadLoadFailed[] = "conversation_read_load_failed";
constexpr char kUnreadInvalid[] = "conversation_unread_invalid";
constexpr char kUnreadFailed[] = "conversation_unread_failed";

// The server knows the point it reported, so a point that moves here is reported.
constexpr char kRecordReportedReadSql[] =
    "INSERT INTO runtime_conversation_reads"
    "(conversation_id,read_up_to_at,read_up_to_message_id,generation,reported)"
    " VALUES(?1,?2,?3,?4,1)"
    " ON CONFLICT(conversation_id) DO UPDATE SET"
    " read_up_to_at=excluded.read_up_to_at,"
    " read_up_to_message_id=excluded.read_up_to_message_id,"
    " generation=excluded.generation,"
    " reported=1"
    " WHERE excluded.read_up_to_at>runtime_conversation_reads.read_up_to_at"
    " OR (excluded.read_up_to_at=runtime_conversation_reads.read_up_to_at"
    " AND excluded.read_up_to_message_id>runtime_conversation_reads.read_up_to_message_id);";

// The time is compared exactly as given: only the very point the server accepted is marked.
constexpr char kMarkReportedSql[] =
    "UPDATE runtime_conversation_reads SET reported=1"
    " WHERE conversation_id=?1 AND read_up_to_at=?2 AND read_up_to_message_id=?3;";

constexpr char kLoadReadSql[] =
    "SELECT read_up_to_at,read_up_to_message_id,generation,reported"
    " FROM runtime_conversation_reads WHERE conversation_id=?1;";

constexpr char kHasShownMessageSql[] =
    "SELECT EXISTS(SELECT 1 FROM runtime_projections"
    " WHERE conversation_id=?1 AND state=?2 AND message_id IS NOT NULL);";

// A removal point without a message id covers nothing of its own time; a tombstone hides a
// message only when it was written for the projection's generation. A text whose body is an
// attachment descriptor is never shown, so it must not count: it could never be read away.
constexpr char kUnreadCountSql[] =
    "SELECT count(*) FROM runtime_projections AS item"
    " LEFT JOIN runtime_removed_conversations AS removal ON removal.conversation_id=item.conversation_id"
    " LEFT JOIN runtime_conversation_reads AS point ON point.conversation_id=item.conversation_id"
    " WHERE item.conversation_id=?1 AND item.state=?2 AND item.direction=?3 AND item.message_id IS NOT NULL"
    " AND (item.kind=2 OR CAST(item.body AS TEXT) NOT LIKE 'vesk-attachment-descriptor-v1:%')"
    " AND NOT EXISTS(SELECT 1 FROM runtime_message_tombstones AS tombstone"
    " WHERE tombstone.message_id=item.message_id AND tombstone.generation=item.generation)"
    " AND (removal.conversation_id IS NULL"
    " OR item.created_at>removal.removed_up_to_at"
    " OR (item.created_at=removal.removed_up_to_at"
    " AND (removal.removed_up_to_message_id IS NULL OR item.message_id>removal.removed_up_to_message_id)))"
    " AND (point.conversation_id IS NULL"
    " OR item.created_at>point.read_up_to_at"
    " OR (item.created_at=point.read_up_to_at AND item.message_id>point.read_up_to_message_id));";

// A stored confirmed point stays when the new one lies before it; NULL (no message id) sorts
// before every id of the same time, as the empty text does.
constexpr char kConfirmRemovalSql[] =
    "INSERT INTO runtime_removed_conversations"
    "(conversation_id,removed_up_to_at,removed_up_to_message_id,confirmed,generation)"
    " VALUES(?1,?2,?3,1,?4)"
    " ON CONFLICT(conversation_id) DO UPDATE SET"
    " removed_up_to_at=excluded.removed_up_to_at,"
    " removed_up_to_message_id=excluded.removed_up_to_message_id,"
    " generation=excluded.generation,"
    " confirmed=1"
    " WHERE runtime_removed_conversations.confirmed=0"
    " OR excluded.removed_up_to_at>runtime_removed_conversations.removed_up_to_at"
    " OR (excluded.removed_up_to_at=runtime_removed_conversations.removed_up_to_at"
    " AND coalesce(excluded.removed_up_to_message_id,'')"
    ">=coalesce(runtime_removed_conversations.removed_up_to_message_id,''));";

bool bindUnsignedGeneration(sqlite::Statement& statement, int index, std::uint64_t generation) {
    // Above 2^63 - 1 the value reads negative, which the table's CHECK refuses.
    return statement.bindInt64(index, static_cast<std::int64_t>(generation));
}

}  // namespace

ConversationReadStatus SqliteRuntimeStore::recordReportedConversationRead(std::string_view conversationId,
                                                                          std::string_view messageId,
                                                                          std::string_view readUpToAt,
                                                                          std::uint64_t generation) {
    const std::optional<std::string> canonical = parseUtcTimestamp(readUpToAt);
    if (conversationId.empty() || messageId.empty() || generation == 0 || !canonical.has_value()) {
        return ConversationReadStatus::invalid;
    }
    std::lock_guard lock(state_->storeLock);
    if (state_->transactionOpen.load() || state_->connection == nullptr) {
        return ConversationReadStatus::failed;
    }
    sqlite::Statement statement(state_->connection, kRecordReportedReadSql);
    if (!statement.bindText(1, conversationId) || !statement.bindText(2, *canonical) ||
        !statement.bindText(3, messageId) || !bindUnsignedGeneration(statement, 4, generation) ||
        statement.step() != SQLITE_DONE) {
        return ConversationReadStatus::failed;
    }
    return sqlite::changedRows(state_->connection) > 0 ? ConversationReadStatus::done : ConversationReadStatus::unchanged;
}

ConversationReadStatus SqliteRuntimeStore::markConversationReadReported(const ConversationReadPoint& point) {
    if (point.conversation_id.empty() || point.read_up_to_at.empty() || point.read_up_to_message_id.empty()) {
        return ConversationReadStatus::invalid;
    }
    std::lock_guard lock(state_->storeLock);
    if (state_->connection == nullptr) {
        return ConversationReadStatus::failed;
    }
    sqlite::Statement statement(state_->connection, kMarkReportedSql);
    if (!statement.bindText(1, point.conversation_id) || !statement.bindText(2, point.read_up_to_at) ||
        !statement.bindText(3, point.read_up_to_message_id) || statement.step() != SQLITE_DONE) {
        return ConversationReadStatus::failed;
    }
    return sqlite::changedRows(state_->connection) > 0 ? ConversationReadStatus::done : ConversationReadStatus::none;
}

ConversationReadResult SqliteRuntimeStore::loadConversationRead(std::string_view conversationId) {
    if (conversationId.empty()) {
        return ConversationReadResult{ConversationReadStatus::invalid, std::nullopt, kReadConversationInvalid};
    }
    std::lock_guard lock(state_->storeLock);
    sqlite::Statement statement(state_->connection, kLoadReadSql);
    if (!statement.bindText(1, conversationId)) {
        return ConversationReadResult{ConversationReadStatus::failed, std::nullopt, kReadLoadFailed};
    }
    const int step = statement.step();
    if (step == SQLITE_DONE) {
        return ConversationReadResult{ConversationReadStatus::none, std::nullopt, {}};
    }
    if (step != SQLITE_ROW) {
        return ConversationReadResult{ConversationReadStatus::failed, std::nullopt, kReadLoadFailed};
    }
    ConversationReadPoint point;
    point.conversation_id = std::string(conversationId);
    point.read_up_to_at = statement.columnText(0);
    point.read_up_to_message_id = statement.columnText(1);
    point.generation = statement.columnInt(2);
    point.reported = statement.columnInt(3) != 0;
    return ConversationReadResult{ConversationReadStatus::done, std::move(point), {}};
}

ConversationUnreadResult SqliteRuntimeStore::conversationUnreadCount(std::string_view conversationId) {
    if (conversationId.empty()) {
        return ConversationUnreadResult{ConversationReadStatus::invalid, 0, kUnreadInvalid};
    }
    const ConversationUnreadResult failed{ConversationReadStatus::failed, 0, kUnreadFailed};
    std::lock_guard lock(state_->storeLock);
    {
        sqlite::Statement statement(state_->connection, kHasShownMessageSql);
        if (!statement.bindText(1, conversationId) ||
            !statement.bindInt32(2, numberOf(ProjectionState::shown)) || statement.step() != SQLITE_ROW) {
            return failed;
        }
        if (statement.columnInt(0) == 0) {
            return ConversationUnreadResult{ConversationReadStatus::none, 0, {}};
        }
    }
    sqlite::Statement statement(state_->connection, kUnreadCountSql);
    if (!statement.bindText(1, conversationId) || !statement.bindInt32(2, numberOf(ProjectionState::shown)) ||
        !statement.bindInt32(3, numberOf(ProjectionDirection::incoming)) || statement.step() != SQLITE_ROW) {
        return failed;
    }
    const std::int64_t count = statement.columnInt(0);
    return ConversationUnreadResult{ConversationReadStatus::done, count < 0 ? 0 : count, {}};
}

ConversationRemovalStatus SqliteRuntimeStore::confirmConversationRemoval(const ConversationRemovalPoint& point) {
    const std::optional<std::string> canonical = parseUtcTimestamp(point.removed_up_to_at);
    if (point.conversation_id.empty() || point.generation == 0 || !canonical.has_value()) {
        return ConversationRemovalStatus::invalid;
    }
    ConversationRemovalStatus status = ConversationRemovalStatus::failed;
    const SelfContainedWrite outcome = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        sqlite::Statement statement(connection, kConfirmRemovalSql);
        const bool bound = statement.bindText(1, point.conversation_id) && statement.bindText(2, *canonical) &&
                           (point.removed_up_to_message_id.empty()
                                ? statement.bindNull(3)
                                : statement.bindText(3, point.removed_up_to_message_id)) &&
                           bindUnsignedGeneration(statement, 4, point.generation);
        if (!bound) {
            return false;
        }
        const int step = statement.step();
        if (step != SQLITE_DONE) {
            // A row the table's rules refuse is an invalid point, not a storage failure.
            status = (step & 0xFF) == SQLITE_CONSTRAINT ? ConversationRemovalStatus::invalid
                                                        : ConversationRemovalStatus::failed;
            return false;
        }
        status = ConversationRemovalStatus::stored;
        return true;
    });
    return outcome == SelfContainedWrite::committed ? ConversationRemovalStatus::stored
           : outcome == SelfContainedWrite::rolledBack ? status
                                                       : ConversationRemovalStatus::failed;
}

}  // namespace vesk::runtime
