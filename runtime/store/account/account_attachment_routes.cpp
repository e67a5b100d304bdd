/*
 * Keeps the account-level route of an outgoing attachment in step with its transfer, its message
 * and its outbox record. Admission stores an unbound route and an unsent message while the
 * transfer is at most uploaded. Pending routes are then paged out, and binding inserts the outbox
 * record, ties route and correlation to it and queues the descriptor. Later the state of the
 * outbox record is carried over to message and transfer. The methods share one connection and
 * profile, and several write more than one table before they can still fail, so a caller must not
 * commit after a status other than ok.
 */
#include "store/account/account_attachment_routes.h"

#include "account/account_attachment_route_rules.h"
#include "account/account_outbound_rules.h"
#include "attachment/attachment_transfer.h"
#include "core/enum_number.h"
#include "core/text_values.h"
#include "store/account/account_outbound_projection.h"
#include "store/account/account_transaction.h"
#include "store/attachment_transfer_rows.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vesk::runtime::account_store {
namespace {

// Part of the stored item_id values, so a change here would stop existing correlation rows from
// being found.
constexpr std::string_view kItemIdPrefix = "attachment:";

constexpr std::string_view kSelectRoute =
    "SELECT transfer_id,generation,submission_id,chat_id,sender_id,sender_security,sender_device,recipient_id,"
    "recipient_security,reply_id,created_at,metadata,outbox_id FROM account_attachment_routes "
    "WHERE profile=?1 AND transfer_id=?2";
// Only unbound routes whose transfer has state 5 and direction 0 are listed. Paging goes by
// transfer id and not by offset, so a route that is bound between two pages does not shift the
// ones after it.
constexpr std::string_view kSelectPendingRoutes =
    "SELECT r.transfer_id,r.generation,r.submission_id,r.chat_id,r.sender_id,r.sender_security,r.sender_device,"
    "r.recipient_id,r.recipient_security,r.reply_id,r.created_at,r.metadata,r.outbox_id "
    "FROM account_attachment_routes r JOIN runtime_attachment_transfers t ON t.transfer_id=r.transfer_id "
    "WHERE r.profile=?1 AND r.outbox_id IS NULL AND r.transfer_id>?2 AND t.state=5 AND t.direction=0 "
    "ORDER BY r.transfer_id LIMIT ?3";
// Any device route of the transfer, or an account route of the transfer (in any profile) or of
// the submission (in this one).
constexpr std::string_view kSelectExclusive =
    "SELECT 1 FROM runtime_attachment_descriptor_routes WHERE transfer_id=?1 UNION ALL "
    "SELECT 1 FROM account_attachment_routes WHERE transfer_id=?1 OR (profile=?2 AND submission_id=?3)";
// A route whose transfer is in state 12, 14 or 15 no longer counts towards the limit, even though
// its row is still there and unbound.
constexpr std::string_view kCountUnbound =
    "SELECT count(*) FROM account_attachment_routes r JOIN runtime_attachment_transfers t "
    "ON t.transfer_id=r.transfer_id WHERE r.profile=?1 AND r.outbox_id IS NULL AND t.state NOT IN(12,14,15)";
// The values are positional, so this text depends on the column order of the table. The closing
// NULL leaves the new route unbound.
constexpr std::string_view kInsertRoute =
    "INSERT INTO account_attachment_routes VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,NULL)";
// The outgoing message, unsent, with no body: its content is the transfer.
constexpr std::string_view kInsertMessage =
    "INSERT INTO runtime_projections(projection_id,message_id,conversation_id,client_message_id,body,created_at,"
    "direction,state,source_outbox_id,source_envelope_id,generation,source_history_message_id,reply_to_message_id,"
    "kind,attachment_transfer_id) VALUES(?1,?2,?3,?4,NULL,?5,0,0,NULL,NULL,?6,?2,?7,2,?8)";
// Passes only when the correlation and the outbox row of this profile agree on the outbox, client
// and message ids.
constexpr std::string_view kSelectBoundCorrelation =
    "SELECT 1 FROM runtime_attachment_message_correlations c JOIN account_security_outbox o "
    "ON o.profile=?1 AND o.outbox_id=?2 WHERE c.transfer_id=?3 AND c.item_id=?4 AND c.outbox_id=o.outbox_id "
    "AND c.client_message_id=o.client_id AND c.message_id=o.message_id";
// There is no LIMIT, so that findAttachmentMessage can notice a second row.
constexpr std::string_view kSelectMessage =
    "SELECT message_id,client_message_id FROM runtime_projections "
    "WHERE attachment_transfer_id=?1 AND kind=2 AND direction=0";
// The IS NULL test makes binding a one-time change: a route that is already bound matches no row,
// which the caller sees in the changed row count.
constexpr std::string_view kBindRoute =
    "UPDATE account_attachment_routes SET outbox_id=?3 WHERE profile=?1 AND transfer_id=?2 AND outbox_id IS NULL";
constexpr std::string_view kBindCorrelation =
    "UPDATE runtime_attachment_message_correlations SET outbox_id=?2,client_message_id=?3,message_id=?4 "
    "WHERE transfer_id=?1 AND item_id=?5 AND outbox_id IS NULL AND client_message_id IS NULL AND message_id IS NULL";
constexpr std::string_view kSelectBoundTransfer =
    "SELECT transfer_id FROM account_attachment_routes WHERE profile=?1 AND outbox_id=?2";
constexpr std::string_view kSelectRecordCorrelation =
    "SELECT 1 FROM runtime_attachment_message_correlations WHERE transfer_id=?1 AND item_id=?2 AND outbox_id=?3 "
    "AND client_message_id=?4 AND message_id=?5";
// A message already at state 1 does not match, so a repeated acceptance keeps the created_at
// written by the first one.
constexpr std::string_view kMarkRouteSent =
    "UPDATE runtime_projections SET state=1,created_at=?3 WHERE attachment_transfer_id=?1 AND message_id=?2 "
    "AND kind=2 AND state IN(0,2)";
// The expected old state is a parameter too, so a message that has moved on from it is not set
// back.
constexpr std::string_view kMarkRouteFailed =
    "UPDATE runtime_projections SET state=?2 WHERE message_id=?1 AND direction=?3 AND state=?4";

// Columns of every route select above.
enum RouteColumn : int {
    // The values start at 0, as SQLite result columns do. A column added to or moved in one of the
    // two route selects must be changed in the other and here as well.
    kRouteTransferId,
    kRouteGeneration,
    kRouteSubmissionId,
    kRouteChatId,
    kRouteSenderId,
    kRouteSenderSecurity,
    kRouteSenderDevice,
    kRouteRecipientId,
    kRouteRecipientSecurity,
    kRouteReplyId,
    kRouteCreatedAt,
    kRouteMetadata,
    kRouteOutboxId,
};

// Admission compares transfer states with `>`, so the numeric order of these enumerators matters,
// not just their being distinct.
constexpr auto kStateUploaded = numberOf(AttachmentTransferState::Uploaded);
constexpr auto kStateQueued = numberOf(AttachmentTransferState::DescriptorQueued);
constexpr auto kStateSent = numberOf(AttachmentTransferState::Sent);
constexpr auto kStateCompleted = numberOf(AttachmentTransferState::Completed);
constexpr auto kStateSourceStored = numberOf(AttachmentTransferState::SourceStored);

// An empty value is a zero-length BLOB, never NULL.
void bindMetadata(Query& query, int index, std::span<const std::uint8_t> metadata) {
    // The same bound is tested when a route is decoded, so metadata written here does not fail
    // that test on the way back.
    if (metadata.size() > kAttachmentRouteMetadataMaxBytes) raise("attachment metadata");
    query.bindBlob(index, metadata);
}

// Used for the reply id of the message, where none is stored as NULL. The route row keeps the same
// empty reply id as text.
void bindOptionalText(Query& query, int index, std::string_view text) {
    if (text.empty()) {
        query.bindNull(index);
    } else {
        query.bindText(index, text);
    }
}

// A text of at most `maxBytes` bytes of the current row, or nothing for any other value.
std::optional<std::string> textWithin(const Query& row, int column, std::size_t maxBytes) {
    // Asking for the type first matters, because SQLite would otherwise convert a number or BLOB
    // to text. Returning nothing lets the caller choose the status.
    if (row.columnType(column) != SQLITE_TEXT) return std::nullopt;
    const Query::Bytes bytes = row.bytes(column);
    if (bytes.size > maxBytes || bytes.data == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.size);
}

bool isTransferId(std::string_view id) {
    return !id.empty() && id.size() <= kAttachmentRouteTransferIdMaxBytes && id.find('\0') == std::string_view::npos;
}

// A transfer without metadata differs from one with empty metadata: the former matches no route,
// not even one whose metadata is empty.
bool sameMetadata(const std::optional<std::vector<std::uint8_t>>& stored, const std::vector<std::uint8_t>& route) {
    return stored.has_value() && *stored == route;
}

AttachmentTransferAdvanceCommand routeAdvanceCommand(const AccountAttachmentRoute& route, AttachmentTransferStep step) {
    AttachmentTransferAdvanceCommand command;
    command.transferId = route.transferId;
    command.generation = static_cast<std::uint64_t>(route.generation);
    command.step = static_cast<std::int32_t>(step);
    return command;
}

// The transfer is written as a whole from the caller's copy, so that copy must come from a read in
// the same transaction.
AccountSecurityStatus rewriteTransfer(sqlite3* db, const AttachmentTransfer& transfer) {
    return updateAttachmentTransferRow(db, transfer) ? AccountSecurityStatus::ok : AccountSecurityStatus::unavailable;
}

}  // namespace

// Transfer "abc" gives "attachment:abc". Binding and both correlation checks build the id here, so
// they look for the same row.
std::string attachmentItemId(std::string_view transferId) {
    std::string id(kItemIdPrefix);
    id.append(transferId);
    return id;
}

// Needs a query that stands on a row with the columns of RouteColumn. Stored values are checked
// again, and a bad one raises instead of giving a half-filled route.
AccountAttachmentRoute decodeAttachmentRoute(const Query& row) {
    AccountAttachmentRoute route;
    route.transferId = row.text(kRouteTransferId, kAttachmentRouteTransferIdMaxBytes);
    // SQLite would read the text '7' as the integer 7, so the storage type is tested before the
    // value.
    if (row.columnType(kRouteGeneration) != SQLITE_INTEGER) raise("attachment generation");
    // Caught and raised again so that a value below 1 is reported under the same name as a wrong
    // type.
    try {
        route.generation = row.integer(kRouteGeneration, 1, std::numeric_limits<std::int64_t>::max());
    } catch (const StoreFailure&) {
        raise("attachment generation");
    }
    AccountOutboundIntent& intent = route.intent;
    intent.submissionId = row.text(kRouteSubmissionId, kIdMaxBytes);
    intent.chatId = row.text(kRouteChatId, kIdMaxBytes);
    intent.senderUserId = row.text(kRouteSenderId, kIdMaxBytes);
    intent.senderSecurityAccountId = row.text(kRouteSenderSecurity, kSecurityIdMaxBytes);
    intent.senderDeviceId = row.text(kRouteSenderDevice, kIdMaxBytes);
    intent.recipientUserId = row.text(kRouteRecipientId, kIdMaxBytes);
    intent.recipientSecurityAccountId = row.text(kRouteRecipientSecurity, kSecurityIdMaxBytes);
    intent.replyToMessageId = row.text(kRouteReplyId, kIdMaxBytes);
    // The kind has no column of its own; it is the same for each row of this table.
    intent.kind = std::string(kOutboundKindAttachment);
    route.createdAt = row.text(kRouteCreatedAt, kAttachmentRouteCreatedAtMaxBytes);

    if (row.columnType(kRouteMetadata) != SQLITE_BLOB) raise("attachment metadata type");
    const Query::Bytes metadata = row.bytes(kRouteMetadata);
    if (metadata.size > kAttachmentRouteMetadataMaxBytes) raise("attachment metadata bound");
    // SQLite may hand out a null pointer for a zero-length BLOB, so the pointer is tested only
    // when there are bytes. Null with a size above zero means the value could not be provided.
    if (metadata.size != 0) {
        if (metadata.data == nullptr) raise("attachment metadata allocation");
        route.metadata.assign(metadata.data, metadata.data + metadata.size);
    }

    if (row.columnType(kRouteOutboxId) != SQLITE_NULL) {
        route.outboxId = row.text(kRouteOutboxId, kIdMaxBytes);
        // NULL is the only unbound form: an empty id would read as unbound while every
        // statement treats the row as bound.
        if (route.outboxId.empty()) raise("attachment route corrupt");
    }
    if (!route.isValid()) raise("attachment route corrupt");
    return route;
}

AccountSecurityStatus findAttachmentRoute(sqlite3* db, std::string_view profile, std::string_view transferId,
                                          AccountAttachmentRoute& out) {
    Query query(db, kSelectRoute);
    query.bindText(1, profile);
    query.bindText(2, transferId);
    // `out` keeps its old value when there is no such route.
    if (!query.step()) return AccountSecurityStatus::notFound;
    out = decodeAttachmentRoute(query);
    return AccountSecurityStatus::ok;
}

// Admission can be repeated: the same route again answers ok and writes nothing. The checks run
// before the first insert, so a refusal by any of them leaves the tables as they were.
AccountSecurityStatus Transaction::admitAttachmentRoute(const AccountAttachmentRoute& route,
                                                        std::string_view messageId,
                                                        std::string_view clientMessageId) {
    // A route is admitted unbound; its outbox id is set only by bindAttachmentRouteOutbox.
    if (!route.isValid() || !route.outboxId.empty() || !isLowercaseUuidText(messageId) ||
        !isLowercaseUuidText(clientMessageId)) {
        return AccountSecurityStatus::invalid;
    }
    {
        AccountAttachmentRoute stored;
        // This lookup must come before the exclusivity test below, which would find the route's
        // own row and turn a repeat into a conflict. The message ids play no part in the answer;
        // findAttachmentMessage returns the stored ones.
        if (findAttachmentRoute(connection_, profile_, route.transferId, stored) == AccountSecurityStatus::ok) {
            return stored == route ? AccountSecurityStatus::ok : AccountSecurityStatus::conflict;
        }
    }
    {
        // This profile has no route for the transfer at this point, so a hit is a device route, a
        // route in another profile, or the submission used for another transfer. If submission S
        // already sends transfer A, admitting transfer B under S is a conflict.
        Query probe(connection_, kSelectExclusive);
        probe.bindText(1, route.transferId);
        probe.bindText(2, profile_);
        probe.bindText(3, route.intent.submissionId);
        if (probe.step()) return AccountSecurityStatus::conflict;
    }
    AttachmentTransfer transfer;
    if (const AccountSecurityStatus found = lookupAttachmentTransferRow(connection_, route.transferId, transfer);
        found != AccountSecurityStatus::ok) {
        return found == AccountSecurityStatus::notFound ? AccountSecurityStatus::notFound
                                                        : AccountSecurityStatus::unavailable;
    }
    // Tested before state and metadata, so that a route made for generation 2 of a transfer now at
    // 3 is reported as stale and not as a conflict.
    if (transfer.generation != static_cast<std::uint64_t>(route.generation)) {
        return AccountSecurityStatus::staleGeneration;
    }
    // The upload need not be finished, but nothing later than uploaded is accepted. The metadata
    // must be equal because the route's copy may become the only one at the end of this method.
    if (transfer.direction != kAttachmentOutbound || transfer.state > kStateUploaded ||
        !sameMetadata(transfer.applicationMetadata, route.metadata)) {
        return AccountSecurityStatus::conflict;
    }
    {
        Query count(connection_, kCountUnbound);
        count.bindText(1, profile_);
        if (!count.step()) raise("attachment count");
        // The new route is not in the count yet, so `>=` keeps the total at or below the limit:
        // with a limit of 10, the tenth is admitted and the eleventh refused.
        if (count.integer(0, 0, std::numeric_limits<std::int64_t>::max()) >= kAttachmentRoutesMaxUnbound) {
            return AccountSecurityStatus::exhausted;
        }
    }
    const AccountOutboundIntent& intent = route.intent;
    {
        Query insert(connection_, kInsertRoute);
        insert.bindText(1, profile_);
        insert.bindText(2, route.transferId);
        insert.bindInt(3, route.generation);
        insert.bindText(4, intent.submissionId);
        insert.bindText(5, intent.chatId);
        insert.bindText(6, intent.senderUserId);
        insert.bindText(7, intent.senderSecurityAccountId);
        insert.bindText(8, intent.senderDeviceId);
        insert.bindText(9, intent.recipientUserId);
        insert.bindText(10, intent.recipientSecurityAccountId);
        insert.bindText(11, intent.replyToMessageId);
        insert.bindTimelineTime(12, route.createdAt);
        bindMetadata(insert, 13, route.metadata);
        insert.run();
    }
    {
        // Parameter 2 fills both message_id and source_history_message_id. The time is the one
        // bound for the route, so the two rows start out with the same created_at.
        Query insert(connection_, kInsertMessage);
        insert.bindText(1, accountProjectionId(messageId));
        insert.bindText(2, messageId);
        insert.bindText(3, intent.chatId);
        insert.bindText(4, clientMessageId);
        insert.bindTimelineTime(5, route.createdAt);
        insert.bindInt(6, route.generation);
        bindOptionalText(insert, 7, intent.replyToMessageId);
        insert.bindText(8, route.transferId);
        insert.run();
    }
    // From here on the route keeps the metadata. States 0 and 1 still need it on the transfer.
    if (transfer.state > kStateSourceStored) transfer.applicationMetadata.reset();
    // Runs even if the metadata was kept. If it fails, the two rows above are already inserted,
    // and only a rollback removes them.
    return rewriteTransfer(connection_, transfer);
}

AccountSecurityStatus Transaction::pendingAttachmentRoutes(std::uint64_t limit, std::string_view cursor,
                                                           std::vector<AccountAttachmentRoute>& out) {
    out.clear();
    // Unlike a transfer id, the cursor may be empty: it sorts before any non-empty id and so asks
    // for the first page.
    if (limit < 1 || limit > kAttachmentRoutePageMax || cursor.size() > kAttachmentRouteTransferIdMaxBytes ||
        cursor.find('\0') != std::string_view::npos) {
        return AccountSecurityStatus::invalid;
    }
    // With routes a, b and c and a limit of 2, cursor "" gives a and b, and cursor "b" gives c.
    // The caller passes the last transfer id of a page as the next cursor.
    Query query(connection_, kSelectPendingRoutes);
    query.bindText(1, profile_);
    query.bindText(2, cursor);
    query.bindInt(3, static_cast<std::int64_t>(limit));
    // Built aside, so a corrupt row never leaves a partial page behind.
    std::vector<AccountAttachmentRoute> page;
    while (query.step()) page.push_back(decodeAttachmentRoute(query));
    out = std::move(page);
    return AccountSecurityStatus::ok;
}

// Answers ok for an unbound route too, without looking for a correlation, so callers that care
// must test route.outboxId. The outputs are filled only on ok and are otherwise left empty, except
// that an invalid id returns before they are touched.
AccountSecurityStatus Transaction::hasAttachmentCorrelation(std::string_view transferId,
                                                            AccountAttachmentRoute& route,
                                                            AttachmentTransfer& transfer) {
    if (!isTransferId(transferId)) return AccountSecurityStatus::invalid;
    // A copy: the caller may pass an id that lives in one of the outputs.
    const std::string id(transferId);
    route = AccountAttachmentRoute{};
    transfer = AttachmentTransfer{};

    AccountAttachmentRoute stored;
    if (findAttachmentRoute(connection_, profile_, id, stored) != AccountSecurityStatus::ok) {
        return AccountSecurityStatus::notFound;
    }
    AttachmentTransfer storedTransfer;
    if (lookupAttachmentTransferRow(connection_, id, storedTransfer) != AccountSecurityStatus::ok) {
        // The route exists, so a transfer that cannot be read, even because it is missing, is not
        // reported as notFound.
        return AccountSecurityStatus::unavailable;
    }
    if (storedTransfer.generation != static_cast<std::uint64_t>(stored.generation) ||
        storedTransfer.direction != kAttachmentOutbound) {
        return AccountSecurityStatus::conflict;
    }
    // Binding queues the descriptor in the same transaction, so a bound route goes with a transfer
    // that is queued, sent or completed. An earlier state means that the two rows disagree.
    if (!stored.outboxId.empty()) {
        const std::uint32_t state = storedTransfer.state;
        if (state != kStateQueued && state != kStateSent && state != kStateCompleted) {
            return AccountSecurityStatus::conflict;
        }
        Query correlation(connection_, kSelectBoundCorrelation);
        correlation.bindText(1, profile_);
        correlation.bindText(2, stored.outboxId);
        correlation.bindText(3, id);
        correlation.bindText(4, attachmentItemId(id));
        // A bound route always has its correlation; its absence is damage, not a conflict.
        if (!correlation.step()) return AccountSecurityStatus::unavailable;
    }
    route = std::move(stored);
    transfer = std::move(storedTransfer);
    return AccountSecurityStatus::ok;
}

AccountSecurityStatus Transaction::findAttachmentMessage(const AccountAttachmentRoute& route, std::string& messageId,
                                                         std::string& clientMessageId) {
    // Copied before the outputs are cleared, because a caller may pass strings that belong to the
    // route itself.
    const std::string transferId = route.transferId;
    messageId.clear();
    clientMessageId.clear();
    if (transferId.empty() || transferId.size() > kAttachmentRouteTransferIdMaxBytes) {
        return AccountSecurityStatus::invalid;
    }
    Query query(connection_, kSelectMessage);
    query.bindText(1, transferId);
    if (!query.step()) return AccountSecurityStatus::notFound;
    const std::optional<std::string> message = textWithin(query, 0, kIdMaxBytes);
    const std::optional<std::string> client = textWithin(query, 1, kIdMaxBytes);
    // Admission writes only lowercase UUIDs, so any other stored value counts as damage and not as
    // a missing message.
    if (!message || !client || !isLowercaseUuidText(*message) || !isLowercaseUuidText(*client)) {
        return AccountSecurityStatus::unavailable;
    }
    // attachment_transfer_id is unique, so a second row is damage.
    if (query.step()) return AccountSecurityStatus::unavailable;
    messageId = *message;
    clientMessageId = *client;
    return AccountSecurityStatus::ok;
}

// The order is check, advance the transfer in memory, then write outbox, route, correlation and
// transfer. A conflict found by the checks therefore costs no write, while a failure from the
// outbox insert onwards needs a rollback.
AccountSecurityStatus Transaction::bindAttachmentRouteOutbox(const AccountAttachmentRoute& route,
                                                             const AccountOutboundRecord& record) {
    AccountAttachmentRoute stored;
    AttachmentTransfer transfer;
    if (const AccountSecurityStatus found = hasAttachmentCorrelation(route.transferId, stored, transfer);
        found != AccountSecurityStatus::ok) {
        return found;
    }
    // The lookup also accepts bound routes, so the outbox id is tested here: binding a second time
    // is a conflict, not a silent success.
    if (!(stored == route) || !stored.outboxId.empty() || !outboundRecordMatchesRoute(record, stored.intent)) {
        return AccountSecurityStatus::conflict;
    }
    if (record.intent.kind != kOutboundKindAttachment || record.intent.relationRevision == 0) {
        return AccountSecurityStatus::conflict;
    }
    {
        std::string messageId;
        std::string clientMessageId;
        const AccountSecurityStatus found = findAttachmentMessage(stored, messageId, clientMessageId);
        // Admission inserts the message together with the route, so a missing one is damage;
        // notFound is left to mean that there is no route.
        if (found == AccountSecurityStatus::notFound) return AccountSecurityStatus::unavailable;
        if (found != AccountSecurityStatus::ok) return found;
        if (messageId != record.messageId || clientMessageId != record.clientId) {
            return AccountSecurityStatus::conflict;
        }
    }
    // This changes only the local copy, which is written at the end. AlreadyApplied is refused as
    // well, because an unbound route must not have a queued descriptor yet.
    if (advanceTransfer(transfer, routeAdvanceCommand(stored, AttachmentTransferStep::QueueDescriptor)) !=
        AttachmentTransferTransitionStatus::Applied) {
        return AccountSecurityStatus::conflict;
    }
    // Admission leaves the metadata on a transfer that was still in an early state, so it is
    // dropped here at the latest. The route row has its own copy.
    transfer.applicationMetadata.reset();

    if (const AccountSecurityStatus inserted = insertOutbox(record); inserted != AccountSecurityStatus::ok) {
        return inserted;
    }
    {
        Query bind(connection_, kBindRoute);
        bind.bindText(1, profile_);
        bind.bindText(2, stored.transferId);
        bind.bindText(3, record.outboxId);
        bind.run();
        // With no row changed the new outbox record would belong to no route, so the method stops
        // before touching the correlation.
        if (changedRows(connection_) != 1) return AccountSecurityStatus::unavailable;
    }
    {
        // The correlation row must already exist with its three ids still NULL; it is filled in
        // here, not created.
        Query bind(connection_, kBindCorrelation);
        bind.bindText(1, stored.transferId);
        bind.bindText(2, record.outboxId);
        bind.bindText(3, record.clientId);
        bind.bindText(4, record.messageId);
        bind.bindText(5, attachmentItemId(stored.transferId));
        bind.run();
        if (changedRows(connection_) != 1) return AccountSecurityStatus::unavailable;
    }
    return rewriteTransfer(connection_, transfer);
}

AccountSecurityStatus Transaction::createOutboundAttachmentTransfer(const AttachmentTransfer& transfer) {
    return insertOutboundAttachmentTransfer(connection_, transfer);
}

// Carries the record's outcome to the attachment's message and transfer. An acceptance marks both
// as sent, a failed record marks only the message, and any other state passes the checks and
// writes nothing.
AccountSecurityStatus Transaction::saveAttachmentOutboundProjection(const AccountOutboundRecord& record) {
    if (!isValidOutboundRecord(record) || record.intent.kind != kOutboundKindAttachment) {
        return AccountSecurityStatus::invalid;
    }
    std::string transferId;
    {
        Query query(connection_, kSelectBoundTransfer);
        query.bindText(1, profile_);
        query.bindText(2, record.outboxId);
        // A record that no route of this profile is bound to cannot be saved this way, so binding
        // has to come first.
        if (!query.step()) return AccountSecurityStatus::invalid;
        transferId = query.text(0, kAttachmentRouteTransferIdMaxBytes);
    }
    AccountAttachmentRoute route;
    AttachmentTransfer transfer;
    if (const AccountSecurityStatus found = hasAttachmentCorrelation(transferId, route, transfer);
        found != AccountSecurityStatus::ok) {
        return found;
    }
    if (!outboundRecordMatchesRoute(record, route.intent)) return AccountSecurityStatus::conflict;
    {
        // hasAttachmentCorrelation compared the correlation with the stored outbox row. This query
        // compares it with the record passed in, whose client or message id could differ from the
        // stored ones.
        Query query(connection_, kSelectRecordCorrelation);
        query.bindText(1, transferId);
        query.bindText(2, attachmentItemId(transferId));
        query.bindText(3, record.outboxId);
        query.bindText(4, record.clientId);
        query.bindText(5, record.messageId);
        if (!query.step()) return AccountSecurityStatus::conflict;
    }

    // Tested before the record's state, so a record that carries an acceptance is treated as sent
    // whatever that state is.
    if (record.acceptance) {
        // A repeated acceptance finds the transfer already sent.
        const AttachmentTransferTransitionStatus marked =
            advanceTransfer(transfer, routeAdvanceCommand(route, AttachmentTransferStep::MarkSent));
        if (marked != AttachmentTransferTransitionStatus::Applied &&
            marked != AttachmentTransferTransitionStatus::AlreadyApplied) {
            return AccountSecurityStatus::conflict;
        }
        // The number of changed rows is not checked: on a repeated acceptance the message is
        // already at state 1 and none changes.
        Query update(connection_, kMarkRouteSent);
        update.bindText(1, transferId);
        update.bindText(2, record.messageId);
        update.bindTimelineTime(3, record.acceptance->createdAt);
        update.run();
        return rewriteTransfer(connection_, transfer);
    }

    // Without an acceptance the descriptor must still be queued, so a late failure cannot touch a
    // message whose transfer is already sent.
    if (transfer.state != kStateQueued) return AccountSecurityStatus::conflict;
    // The transfer stays queued after a failure, so an acceptance that arrives later can still
    // advance it to sent.
    if (record.state == AccountOutboxState::failed) {
        Query update(connection_, kMarkRouteFailed);
        update.bindText(1, record.messageId);
        update.bindInt(2, numberOf(ProjectionState::failed));
        update.bindInt(3, numberOf(ProjectionDirection::outgoing));
        update.bindInt(4, numberOf(ProjectionState::unsent));
        update.run();
    }
    return AccountSecurityStatus::ok;
}

}  // namespace vesk::runtime::account_store
