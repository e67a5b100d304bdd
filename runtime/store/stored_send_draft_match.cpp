/*
 * Compares a draft with what the database holds for its two ids, using one joined query.
 * storedSendDraftMatches() binds the ids and hands the first row to rowMatches(), which compares
 * the plain columns itself and leaves the session key, projection and routes to their own checks.
 * A second step then makes sure that no other row was found. The checks share no state but the
 * current row, so they must run before that step.
 */
#include "store/stored_send_draft_match.h"

#include "core/text_values.h"
#include "schema/sqlite_statement.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

namespace vesk::runtime {
namespace {

// An outbox row without a projection gives no result, while a missing route or binding only leaves
// its columns NULL. The OR also finds rows that share just one id with the draft; rowMatches()
// then rejects them.
constexpr char kStoredDraftSql[] =
    "SELECT o.outbox_id,o.conversation_id,o.client_message_id,o.session_key,o.state,o.generation,"
    "p.body,p.created_at,p.direction,p.state,p.source_outbox_id,p.generation,p.reply_to_message_id,"
    "r.owner_user_number,r.recipient_user_number,r.recipient_device_id,"
    "pd.owner_user_number,pd.recipient_user_number,b.relation_revision"
    " FROM runtime_outbox AS o JOIN runtime_projections AS p ON p.source_outbox_id=o.outbox_id"
    " LEFT JOIN runtime_outbound_routes AS r ON r.outbox_id=o.outbox_id"
    " LEFT JOIN runtime_pending_direct_outbound_routes AS pd ON pd.outbox_id=o.outbox_id"
    " LEFT JOIN runtime_outbox_relation_bindings AS b ON b.outbox_id=o.outbox_id"
    " WHERE o.outbox_id=?1 OR o.client_message_id=?2;";

// The order must follow the SELECT list exactly, since SQLite numbers result columns from 0:
// p.body is the seventh column, so kDraftBody is 6.
enum DraftColumn : int {
    kDraftOutboxId, kDraftConversationId, kDraftClientMessageId, kDraftSessionKey, kDraftOutboxState,
    kDraftOutboxGeneration, kDraftBody, kDraftCreatedAt, kDraftDirection, kDraftProjectionState, kDraftSourceOutboxId,
    kDraftProjectionGeneration, kDraftReplyTo, kDraftRouteOwner, kDraftRouteRecipient, kDraftRouteDevice,
    kDraftPendingOwner, kDraftPendingRecipient, kDraftBindingRevision,
};

// States are checked for range only, not against the draft, so a row whose state has moved on
// since the save still matches.
constexpr std::int64_t kMaxOutboxState = 9;
constexpr std::int64_t kMaxProjectionState = 2;

bool integerIs(const sqlite::Statement& row, int column, std::uint64_t value) {
    // The sign is checked before the cast, because a stored -1 would otherwise turn into the
    // largest unsigned 64-bit value and could equal it.
    return row.columnIsInteger(column) && row.columnInt(column) >= 0 &&
           static_cast<std::uint64_t>(row.columnInt(column)) == value;
}

bool integerWithin(const sqlite::Statement& row, int column, std::int64_t low, std::int64_t high) {
    return row.integerColumnIn(column, low, high).has_value();
}

bool bytesEqual(const sqlite::Statement& row, int column, const std::vector<std::uint8_t>& bytes) {
    const sqlite::ColumnBytes stored = row.columnView(column);
    // Sizes are compared first, so std::equal never reads past the stored bytes, and for an empty
    // value the stored pointer is not used at all.
    return stored.size == bytes.size() && (bytes.empty() || std::equal(bytes.begin(), bytes.end(), stored.data));
}

bool sessionKeyMatches(const sqlite::Statement& row, const OutboxEntry& entry) {
    const bool stored = !row.columnIsNull(kDraftSessionKey);
    if (entry.sessionKey) {
        return stored && bytesEqual(row, kDraftSessionKey, *entry.sessionKey);
    }
    if (!stored) {
        return true;
    }
    // Sealed after it was saved: a pending direct route carries no key until then.
    return entry.ownerUserNumber && !entry.recipientDeviceId && row.columnView(kDraftSessionKey).size > 0;
}

bool projectionMatches(const sqlite::Statement& row, const OutboxEntry& entry,
                       const MessageProjectionRecord& projection) {
    // The stored time is compared as text, so the draft's time is parsed into its canonical form
    // first; a time that does not parse means no match.
    const std::optional<std::string> createdAt = parseUtcTimestamp(projection.createdAt);
    return createdAt && bytesEqual(row, kDraftBody, projection.body) && row.columnText(kDraftCreatedAt) == *createdAt &&
           integerIs(row, kDraftDirection, projection.direction) &&
           integerWithin(row, kDraftProjectionState, 0, kMaxProjectionState) &&
           row.columnText(kDraftSourceOutboxId) == entry.outboxId &&
           integerIs(row, kDraftProjectionGeneration, projection.generation) &&
           row.columnOptionalText(kDraftReplyTo) == projection.replyToMessageId;
}

bool routesMatch(const sqlite::Statement& row, const OutboxEntry& entry) {
    // One column stands for each route: it is NULL when the LEFT JOIN found no row in that route's
    // table.
    const bool deviceRoute = !row.columnIsNull(kDraftRouteDevice);
    const bool pendingRoute = !row.columnIsNull(kDraftPendingOwner);
    const bool deviceRouteOfDraft = deviceRoute && row.columnOptionalText(kDraftRouteOwner) == entry.ownerUserNumber &&
                                    row.columnOptionalText(kDraftRouteRecipient) == entry.recipientUserNumber;
    if (entry.recipientDeviceId) {
        return deviceRouteOfDraft && row.columnText(kDraftRouteDevice) == *entry.recipientDeviceId && !pendingRoute;
    }
    if (entry.ownerUserNumber) {
        const bool pendingOfDraft = pendingRoute &&
                                    row.columnOptionalText(kDraftPendingOwner) == entry.ownerUserNumber &&
                                    row.columnOptionalText(kDraftPendingRecipient) == entry.recipientUserNumber;
        // The pending route may have been resolved to a device of the same owner and recipient.
        return (pendingOfDraft && !deviceRoute) ||
               (deviceRouteOfDraft && !row.columnText(kDraftRouteDevice).empty() && !pendingRoute);
    }
    return !deviceRoute && !pendingRoute;
}

// A draft with an owner number also needs a binding revision of at least 1; without an owner
// number that column is not looked at.
bool rowMatches(const sqlite::Statement& row, const OutboxEntry& entry, const MessageProjectionRecord& projection) {
    return row.columnText(kDraftOutboxId) == entry.outboxId &&
           row.columnText(kDraftConversationId) == entry.conversationId &&
           row.columnText(kDraftClientMessageId) == entry.clientMessageId && sessionKeyMatches(row, entry) &&
           integerWithin(row, kDraftOutboxState, 0, kMaxOutboxState) &&
           integerIs(row, kDraftOutboxGeneration, entry.generation) && projectionMatches(row, entry, projection) &&
           routesMatch(row, entry) &&
           (!entry.ownerUserNumber ||
            integerWithin(row, kDraftBindingRevision, 1, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

bool storedSendDraftMatches(sqlite3* connection, const OutboxEntry& entry, const MessageProjectionRecord& projection) {
    sqlite::Statement row(connection, kStoredDraftSql);
    row.bindText(1, entry.outboxId);
    row.bindText(2, entry.clientMessageId);
    if (row.step() != SQLITE_ROW) {
        return false;
    }
    // The result is taken before the next step, which moves the statement off this row.
    const bool matches = rowMatches(row, entry, projection);
    // If the outbox id belongs to one row and the client message id to another, the query gives
    // two rows and the answer is false. An error in this step also gives false.
    return matches && row.step() == SQLITE_DONE;
}

}  // namespace vesk::runtime
