// Conversation read points and removal points, and the unread count built on both. The server's
// read points of many conversations are recorded in one write transaction, each answered as alone.
//
// A read point only moves forward, and a point that moves is unreported until the server accepts
// it; its ids fit the 64-byte texts it is reported in. A removal point is presumed when the person
// removes the chat (and then moves only forward) and confirmed by the server, whose point is
// authoritative: a confirmation replaces whatever is stored, earlier or later. A removal counts
// only while no shown message lies after it. Statement texts compare times and message ids as
// byte strings (BINARY collation), which is (time, message id) order for canonical times.
#include "core/enum_number.h"
#include "core/text_values.h"
#include "ports/inbound_limits.h"
#include "schema/sqlite_statement.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"
#include "store/store_transaction_forms.h"

#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
// The direction is written into the text (incoming, 1): bound, SQLite would compare its value with
// a partial index's "direction=0" and so prepare the statement again after every binding.
static_assert(numberOf(ProjectionDirection::incoming) == 1);
constexpr char kUnreadCountSql[] =
    "SELECT count(*) FROM runtime_projections AS item"
    " LEFT JOIN runtime_removed_conversations AS removal ON removal.conversation_id=item.conversation_id"
    " LEFT JOIN runtime_conversation_reads AS point ON point.conversation_id=item.conversation_id"
    " WHERE item.conversation_id=?1 AND item.state=?2 AND item.direction=1 AND item.message_id IS NOT NULL"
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

// The server's point replaces the stored one wherever either lies.
constexpr char kConfirmRemovalSql[] =
    "INSERT INTO runtime_removed_conversations"
    "(conversation_id,removed_up_to_at,removed_up_to_message_id,confirmed,generation)"
    " VALUES(?1,?2,?3,1,?4)"
    " ON CONFLICT(conversation_id) DO UPDATE SET"
    " removed_up_to_at=excluded.removed_up_to_at,"
    " removed_up_to_message_id=excluded.removed_up_to_message_id,"
    " generation=excluded.generation,"
    " confirmed=1;";

constexpr char kRemovalEpoch[] = "1970-01-01T00:00:00.000000Z";

constexpr char kLatestShownSql[] =
    "SELECT latest.created_at, latest.message_id FROM runtime_projections AS latest"
    " WHERE latest.conversation_id=?1 AND latest.state=?2 AND latest.message_id IS NOT NULL"
    " ORDER BY latest.created_at DESC, latest.message_id DESC LIMIT 1;";

constexpr char kPresumeRemovalSql[] =
    "INSERT INTO runtime_removed_conversations"
    "(conversation_id,removed_up_to_at,removed_up_to_message_id,confirmed,generation)"
    " VALUES(?1,?2,?3,0,?4)"
    " ON CONFLICT(conversation_id) DO UPDATE SET"
    " removed_up_to_at=excluded.removed_up_to_at,"
    " removed_up_to_message_id=excluded.removed_up_to_message_id,"
    " confirmed=0,"
    " generation=excluded.generation"
    " WHERE excluded.removed_up_to_at>runtime_removed_conversations.removed_up_to_at;";

constexpr char kDropRemovalSql[] =
    "DELETE FROM runtime_removed_conversations WHERE conversation_id=?1"
    " AND (confirmed=0"
    " OR (?2 IS NOT NULL"
    " AND ?2>removed_up_to_at));";

// A shown message later than the point brings the conversation back; a point without a message
// id lies before every message of its own time.
constexpr char kLoadRemovalSql[] =
    "SELECT removal.removed_up_to_at, removal.removed_up_to_message_id,"
    " EXISTS(SELECT 1 FROM runtime_projections AS projection"
    " WHERE projection.conversation_id=removal.conversation_id"
    " AND projection.state=?2"
    " AND projection.message_id IS NOT NULL"
    " AND (projection.created_at>removal.removed_up_to_at"
    " OR (projection.created_at=removal.removed_up_to_at"
    " AND (removal.removed_up_to_message_id IS NULL OR projection.message_id>removal.removed_up_to_message_id))))"
    " FROM runtime_removed_conversations AS removal WHERE removal.conversation_id=?1;";

constexpr char kNamedShownSql[] =
    "SELECT 1 FROM runtime_projections WHERE conversation_id=?1 AND state=?2 AND message_id=?3 LIMIT 1;";

// A point that moved is a point the server has not been told about.
constexpr char kMarkReadSql[] =
    "INSERT INTO runtime_conversation_reads"
    "(conversation_id,read_up_to_at,read_up_to_message_id,generation,reported)"
    " SELECT ?1,named.created_at,named.message_id,?3,0 FROM runtime_projections AS named"
    " WHERE named.conversation_id=?1 AND named.state=?2 AND named.message_id=?4"
    " ON CONFLICT(conversation_id) DO UPDATE SET"
    " read_up_to_at=excluded.read_up_to_at,"
    " read_up_to_message_id=excluded.read_up_to_message_id,"
    " generation=excluded.generation,"
    " reported=0"
    " WHERE excluded.read_up_to_at>runtime_conversation_reads.read_up_to_at"
    " OR (excluded.read_up_to_at=runtime_conversation_reads.read_up_to_at"
    " AND excluded.read_up_to_message_id>runtime_conversation_reads.read_up_to_message_id);";

constexpr char kUnreportedReadsSql[] =
    "SELECT conversation_id,read_up_to_at,read_up_to_message_id,generation"
    " FROM runtime_conversation_reads WHERE reported=0"
    " ORDER BY read_up_to_at ASC,"
    " read_up_to_message_id ASC LIMIT ?1;";

constexpr char kRemovalInvalid[] = "invalid_conversation_id";
constexpr char kRemovalTransactionOpen[] = "removed_conversation_read_transaction_open";
constexpr char kRemovalReadFailed[] = "removed_conversation_read_failed";

ConversationRemovalResult removalAnswer(ConversationRemovalStatus status, std::string reason = {}) {
    return ConversationRemovalResult{status, std::nullopt, std::move(reason)};
}

// A text column as stored (NULL reads as empty); false for any other storage class.
bool readTextColumn(const sqlite::Statement& row, int column, std::string& out) {
    const int type = row.columnType(column);
    if (type != SQLITE_TEXT && type != SQLITE_NULL) {
        return false;
    }
    out = row.columnText(column);
    return true;
}

bool bindUnsignedGeneration(sqlite::Statement& statement, int index, std::uint64_t generation) {
    // Above 2^63 - 1 the value reads negative, which the table's CHECK refuses.
    return statement.bindInt64(index, static_cast<std::int64_t>(generation));
}

// Records one checked server read point on the open connection: done, unchanged, or failed.
ConversationReadStatus recordReportedRead(sqlite3* connection, std::string_view conversationId,
                                          const std::string& canonicalAt, std::string_view messageId,
                                          std::uint64_t generation) {
    sqlite::Statement statement(connection, kRecordReportedReadSql);
    if (!statement.bindText(1, conversationId) || !statement.bindText(2, canonicalAt) ||
        !statement.bindText(3, messageId) || !bindUnsignedGeneration(statement, 4, generation) ||
        statement.step() != SQLITE_DONE) {
        return ConversationReadStatus::failed;
    }
    return sqlite::changedRows(connection) > 0 ? ConversationReadStatus::done : ConversationReadStatus::unchanged;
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
    return recordReportedRead(state_->connection, conversationId, *canonical, messageId, generation);
}

std::vector<ConversationReadStatus> SqliteRuntimeStore::recordReportedConversationReads(
    const std::vector<ConversationReadPoint>& points, std::uint64_t generation) {
    std::vector<ConversationReadStatus> answers(points.size(), ConversationReadStatus::failed);
    std::vector<std::optional<std::string>> canonical(points.size());
    for (std::size_t index = 0; index < points.size(); ++index) {
        const ConversationReadPoint& point = points[index];
        canonical[index] = parseUtcTimestamp(point.read_up_to_at);
        if (point.conversation_id.empty() || point.read_up_to_message_id.empty() || generation == 0 ||
            !canonical[index].has_value()) {
            answers[index] = ConversationReadStatus::invalid;
        }
    }
    // A point that fails changes nothing, so the others go on in the same transaction.
    const SelfContainedWrite outcome = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        for (std::size_t index = 0; index < points.size(); ++index) {
            if (answers[index] == ConversationReadStatus::invalid) continue;
            answers[index] = recordReportedRead(connection, points[index].conversation_id, *canonical[index],
                                                points[index].read_up_to_message_id, generation);
        }
        return true;
    });
    if (outcome != SelfContainedWrite::committed) {
        for (ConversationReadStatus& answer : answers) {
            if (answer == ConversationReadStatus::done) answer = ConversationReadStatus::failed;
        }
    }
    return answers;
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
        statement.step() != SQLITE_ROW) {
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

ConversationRemovalStatus SqliteRuntimeStore::presumeConversationRemoval(std::string_view conversationId,
                                                                         std::uint64_t generation) {
    if (conversationId.empty() || generation == 0) {
        return ConversationRemovalStatus::invalid;
    }
    const SelfContainedWrite outcome = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        std::string removedUpToAt = kRemovalEpoch;
        std::optional<std::string> messageId;
        {
            sqlite::Statement latest(connection, kLatestShownSql);
            latest.bindText(1, conversationId);
            latest.bindInt32(2, numberOf(ProjectionState::shown));
            const int step = latest.step();
            if (step == SQLITE_ROW) {
                // The point table keeps only canonical times, so the message's time is made one.
                const std::optional<std::string> canonical = parseUtcTimestamp(latest.columnText(0));
                if (!canonical.has_value() || latest.columnType(1) != SQLITE_TEXT) {
                    return false;
                }
                removedUpToAt = *canonical;
                messageId = latest.columnText(1);
            } else if (step != SQLITE_DONE) {
                return false;
            }
        }
        sqlite::Statement upsert(connection, kPresumeRemovalSql);
        upsert.bindText(1, conversationId);
        upsert.bindText(2, removedUpToAt);
        upsert.bindOptionalText(3, messageId);
        bindUnsignedGeneration(upsert, 4, generation);
        return upsert.step() == SQLITE_DONE;
    });
    return outcome == SelfContainedWrite::committed ? ConversationRemovalStatus::stored
                                                    : ConversationRemovalStatus::failed;
}

ConversationRemovalStatus SqliteRuntimeStore::dropConversationRemoval(std::string_view conversationId,
                                                                      std::string_view newerThan) {
    if (conversationId.empty()) {
        return ConversationRemovalStatus::invalid;
    }
    std::optional<std::string> canonical;
    if (!newerThan.empty()) {
        canonical = parseUtcTimestamp(newerThan);
        if (!canonical.has_value()) {
            return ConversationRemovalStatus::failed;
        }
    }
    std::lock_guard lock(state_->storeLock);
    if (state_->transactionOpen.load()) {
        return ConversationRemovalStatus::failed;
    }
    // One statement in autocommit.
    sqlite::Statement remove(state_->connection, kDropRemovalSql);
    remove.bindText(1, conversationId);
    remove.bindOptionalText(2, canonical);
    return remove.step() == SQLITE_DONE ? ConversationRemovalStatus::stored : ConversationRemovalStatus::failed;
}

ConversationRemovalResult SqliteRuntimeStore::loadConversationRemoval(std::string_view conversationId) {
    if (conversationId.empty()) {
        return removalAnswer(ConversationRemovalStatus::invalid, kRemovalInvalid);
    }
    std::lock_guard lock(state_->storeLock);
    if (state_->transactionOpen.load()) {
        return removalAnswer(ConversationRemovalStatus::failed, kRemovalTransactionOpen);
    }
    sqlite::Statement select(state_->connection, kLoadRemovalSql);
    select.bindText(1, conversationId);
    select.bindInt32(2, numberOf(ProjectionState::shown));
    const int first = select.step();
    if (first == SQLITE_DONE) {
        return removalAnswer(ConversationRemovalStatus::notRemoved);
    }
    if (first != SQLITE_ROW) {
        return removalAnswer(ConversationRemovalStatus::failed, kRemovalReadFailed);
    }
    ConversationRemoval removal;
    removal.conversation_id = std::string(conversationId);
    const bool wellFormed = select.columnType(0) == SQLITE_TEXT &&
                            readTextColumn(select, 0, removal.removed_up_to_at) &&
                            readTextColumn(select, 1, removal.removed_up_to_message_id) &&
                            select.columnIsInteger(2);
    const bool laterMessage = select.columnInt(2) != 0;
    if (!wellFormed || select.step() != SQLITE_DONE) {
        return removalAnswer(ConversationRemovalStatus::failed, kRemovalReadFailed);
    }
    if (laterMessage) {
        return removalAnswer(ConversationRemovalStatus::notRemoved);  // the conversation came back
    }
    return ConversationRemovalResult{ConversationRemovalStatus::stored, std::move(removal), {}};
}

ConversationReadStatus SqliteRuntimeStore::markConversationRead(std::string_view conversationId,
                                                                std::string_view messageId,
                                                                std::uint64_t generation) {
    // An id the reporting texts cannot carry would make the point unreportable, and as the oldest
    // unreported point it would hold back every later report.
    if (conversationId.empty() || messageId.empty() || generation == 0 ||
        conversationId.size() > kReadPointIdMaxBytes || messageId.size() > kReadPointIdMaxBytes) {
        return ConversationReadStatus::invalid;
    }
    ConversationReadStatus answer = ConversationReadStatus::failed;
    const SelfContainedWrite outcome = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        {
            sqlite::Statement named(connection, kNamedShownSql);
            named.bindText(1, conversationId);
            named.bindInt32(2, numberOf(ProjectionState::shown));
            named.bindText(3, messageId);
            const int step = named.step();
            if (step == SQLITE_DONE) {
                answer = ConversationReadStatus::none;
                return false;
            }
            if (step != SQLITE_ROW) {
                return false;
            }
        }
        sqlite::Statement upsert(connection, kMarkReadSql);
        upsert.bindText(1, conversationId);
        upsert.bindInt32(2, numberOf(ProjectionState::shown));
        bindUnsignedGeneration(upsert, 3, generation);
        upsert.bindText(4, messageId);
        if (upsert.step() != SQLITE_DONE) {
            return false;
        }
        answer = sqlite::changedRows(connection) > 0 ? ConversationReadStatus::done : ConversationReadStatus::unchanged;
        return true;
    });
    switch (outcome) {
        case SelfContainedWrite::committed:
            return answer;
        case SelfContainedWrite::rolledBack:
            return answer == ConversationReadStatus::none ? answer : ConversationReadStatus::failed;
        case SelfContainedWrite::refused:
        case SelfContainedWrite::commitFailed:
            break;
    }
    return ConversationReadStatus::failed;
}

ConversationReadStatus SqliteRuntimeStore::unreportedConversationReads(std::uint64_t limit,
                                                                       std::vector<ConversationReadPoint>& points) {
    points.clear();
    if (limit == 0 || limit > kUnreportedReadsMaxLimit) {
        return ConversationReadStatus::invalid;
    }
    std::lock_guard lock(state_->storeLock);
    sqlite::Statement select(state_->connection, kUnreportedReadsSql);
    select.bindInt64(1, static_cast<std::int64_t>(limit));
    for (;;) {
        const int step = select.step();
        if (step == SQLITE_DONE) {
            break;
        }
        ConversationReadPoint point;
        const std::optional<std::int64_t> generation =
            select.integerColumnIn(3, 0, std::numeric_limits<std::int64_t>::max());
        if (step != SQLITE_ROW || !readTextColumn(select, 0, point.conversation_id) ||
            !readTextColumn(select, 1, point.read_up_to_at) ||
            !readTextColumn(select, 2, point.read_up_to_message_id) || !generation.has_value()) {
            points.clear();  // a point out of shape is never handed out, nor the list in part
            return ConversationReadStatus::failed;
        }
        point.generation = *generation;
        point.reported = false;
        points.push_back(std::move(point));
    }
    return points.empty() ? ConversationReadStatus::none : ConversationReadStatus::done;
}

}  // namespace vesk::runtime
