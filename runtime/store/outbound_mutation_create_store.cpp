// Creating an outbound message mutation after checking the message it targets, and binding the
// direct session that will carry a recipient-only mutation. Creation changes only the mutation
// table; the message is changed when the service accepts the mutation.
#include "core/enum_number.h"
#include "ports/message_limits.h"
#include "ports/runtime_read_model_records.h"
#include "schema/sqlite_statement.h"
#include "store/decided_write.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <string>

namespace vesk::runtime {
namespace {

using OutboundMutationStatus = OutboundMessageMutationStatus;
using OutboundBindStatus = OutboundMessageMutationBindStatus;

// Stores outbound message mutations and later attaches a device session to those created with only
// a recipient. A create checks the record's form, then in one write transaction looks for a row
// under the same mutation id, checks the target's projection and tombstone, and inserts; only
// kCreated asks for a commit. A bind reads the mutation again and fills both device ids and the
// key together, provided the row is pending and wholly unbound. Repeats have answers of their own,
// kDuplicate and kAlreadyBound, so a caller can retry when it does not know how the first attempt
// ended.
constexpr std::uint64_t kMaxCreateGeneration = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

constexpr char kStoredMutationSql[] =
    "SELECT conversation_id,message_id,kind,expected_revision,replacement_plaintext,recipient_user_number,"
    "sender_device_id,recipient_device_id,session_key FROM runtime_outbound_message_mutations WHERE mutation_id=?1;";
constexpr char kTargetSql[] =
    "SELECT conversation_id,direction,revision,state,generation,kind FROM runtime_projections WHERE message_id=?1;";
constexpr char kTombstoneSql[] = "SELECT visibility FROM runtime_message_tombstones WHERE message_id=?1;";
// The fixed 0 and NULLs lose no retry flag, error code or artifact from the caller, because
// isValidCreation refuses a record that sets one of them.
constexpr char kInsertSql[] =
    "INSERT INTO runtime_outbound_message_mutations(mutation_id,conversation_id,message_id,kind,expected_revision,"
    "replacement_plaintext,recipient_user_number,sender_device_id,recipient_device_id,session_key,used_at,"
    "generation,state,retry_pending,last_error_code,authenticated_artifact,server_revision,server_edited_at)"
    " VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,0,NULL,NULL,NULL,NULL);";
constexpr char kBindReadSql[] =
    "SELECT conversation_id,recipient_user_number,generation,state,sender_device_id,recipient_device_id,session_key"
    " FROM runtime_outbound_message_mutations WHERE mutation_id=?1;";
// The WHERE repeats the unbound condition already checked by bindMutationInTransaction, so the
// statement by itself cannot overwrite an existing device id or key.
constexpr char kBindSql[] =
    "UPDATE runtime_outbound_message_mutations SET sender_device_id=?2,recipient_device_id=?3,session_key=?4"
    " WHERE mutation_id=?1 AND state=0 AND sender_device_id IS NULL AND recipient_device_id IS NULL"
    " AND session_key IS NULL;";

// Accepts a record only in the starting shape of its kind. A hide starts as kPrepared and carries
// no recipient, device or key; a revoke or an edit starts as kPending and must be bound or
// recipient-only. Fields that do not belong to the kind cause a refusal instead of being ignored.
bool isValidCreation(const OutboundMessageMutation& mutation) {
    const MessageMutationCommand& command = mutation.command;
    const bool hide = command.kind == numberOf(MessageMutationKind::hide);
    const bool revoke = command.kind == numberOf(MessageMutationKind::revoke);
    const bool edit = command.kind == numberOf(MessageMutationKind::edit);
    const std::int32_t state = numberOf(hide ? OutboundMessageMutationState::kPrepared
                                             : OutboundMessageMutationState::kPending);
    if (command.mutationId.empty() || command.conversationId.empty() || command.messageId.empty() ||
        command.generation < 1 || mutation.usedAt.empty() || mutation.usedAt.size() > kMessageMutationTextMaxBytes ||
        mutation.state != state || mutation.retryPending || mutation.lastErrorCode ||
        !mutation.authenticatedArtifact.empty()) {
        return false;
    }
    if (hide) {
        return command.expectedRevision == 0 && command.replacementPlaintext.empty() && !mutation.recipientUserNumber &&
               !mutation.senderDeviceId && !mutation.recipientDeviceId && !mutation.sessionKey;
    }
    // A revoke must carry revision 0 and no text, while an edit must name a revision of at least 1
    // and a replacement within the byte limit. For a kind that is none of the three, revoke and
    // edit are both false, so the record is refused here.
    const bool form = revoke ? command.expectedRevision == 0 && command.replacementPlaintext.empty()
                             : edit && command.expectedRevision >= 1 && command.expectedRevision <= kMessageRevisionMax &&
                                   !command.replacementPlaintext.empty() &&
                                   command.replacementPlaintext.size() <= kMessageEditReplacementMaxBytes;
    return form && (mutation.isBound() || mutation.isRecipientOnly());
}

// Optional equality makes two absent values equal, but keeps an absent value apart from an empty
// string.
bool sameOptionalText(const sqlite::Statement& row, int column, const std::optional<std::string>& text) {
    return row.columnOptionalText(column) == text;
}

// When either side is absent, they match only if both are. Settling that first also keeps an empty
// optional from being dereferenced below.
bool sameOptionalBytes(const sqlite::Statement& row, int column, const std::optional<std::vector<std::uint8_t>>& bytes) {
    if (row.columnIsNull(column) || !bytes) {
        return row.columnIsNull(column) && !bytes;
    }
    return row.columnBytes(column) == *bytes;
}

// insertOutboundMutation stores an empty replacement as NULL, so an empty one is compared with
// NULL and not with a zero-length blob.
bool sameOutboundReplacement(const sqlite::Statement& row, int column, const SensitiveBytes& replacement) {
    if (replacement.empty()) {
        return row.columnIsNull(column);
    }
    const sqlite::ColumnBytes stored = row.columnView(column);
    // The size has to be compared first: std::equal reads as many stored bytes as the replacement
    // has and would run past a shorter blob.
    return !row.columnIsNull(column) && stored.size == replacement.size() &&
           std::equal(replacement.bytes().begin(), replacement.bytes().end(), stored.data);
}

// A mutation stored under the id: none, the same record, or another (nullopt: the read failed).
enum class Stored { none, duplicate, conflict };

// Tells a repeated create from a reused id. The stored generation, state and time of use are not
// compared, so a retry with a new usedAt, or one made after the row has changed state, is still a
// duplicate. The same id with another message, kind, revision or text is a conflict.
std::optional<Stored> readStoredMutation(sqlite3* connection, const OutboundMessageMutation& mutation) {
    const MessageMutationCommand& command = mutation.command;
    sqlite::Statement row(connection, kStoredMutationSql);
    row.bindText(1, command.mutationId);
    const int step = row.step();
    if (step == SQLITE_DONE) {
        return Stored::none;
    }
    if (step != SQLITE_ROW) {
        return std::nullopt;
    }
    bool same = row.columnType(0) == SQLITE_TEXT && row.columnText(0) == command.conversationId &&
                row.columnText(1) == command.messageId && row.columnIsInteger(2) &&
                row.columnInt(2) == command.kind && row.columnIsInteger(3) &&
                row.columnInt(3) == static_cast<std::int64_t>(command.expectedRevision) &&
                sameOutboundReplacement(row, 4, command.replacementPlaintext);
    if (mutation.isRecipientOnly()) {
        // Binding may have filled the devices and key since.
        same = same && isPresentNonEmpty(row.columnOptionalText(5)) && sameOptionalText(row, 5, mutation.recipientUserNumber);
    } else {
        // A record that already names its session must match it in full, so a retry of the same id
        // through another device or key is a conflict.
        same = same && sameOptionalText(row, 5, mutation.recipientUserNumber) &&
               sameOptionalText(row, 6, mutation.senderDeviceId) && sameOptionalText(row, 7, mutation.recipientDeviceId) &&
               sameOptionalBytes(row, 8, mutation.sessionKey);
    }
    const int next = row.step();
    if (next != SQLITE_ROW && next != SQLITE_DONE) {
        return std::nullopt;
    }
    // A second row under the id makes the answer a conflict even when the first row matched.
    return same && next == SQLITE_DONE ? Stored::duplicate : Stored::conflict;
}

OutboundMessageMutationResult createAnswer(OutboundMutationStatus status, std::string reason = {}) {
    return {status, std::move(reason)};
}

// The target message's projection; nullopt when it allows the mutation.
std::optional<OutboundMessageMutationResult> checkTarget(sqlite3* connection, const MessageMutationCommand& command) {
    sqlite::Statement row(connection, kTargetSql);
    row.bindText(1, command.messageId);
    const int step = row.step();
    if (step == SQLITE_DONE) {
        return createAnswer(OutboundMutationStatus::kConflict, "outbound_message_mutation_target_not_found");
    }
    if (step != SQLITE_ROW) {
        return createAnswer(OutboundMutationStatus::kStorageFailure, "outbound_message_mutation_target_read_failed");
    }
    // The row's values are all taken before the next step, which leaves the row; the verdicts are
    // drawn from these copies.
    const std::optional<std::int64_t> revision = row.integerColumnIn(2, 1, kMessageRevisionMax);
    const bool sameConversation = row.columnText(0) == command.conversationId;
    const bool outgoing = row.columnIsInteger(1) && row.columnInt(1) == numberOf(ProjectionDirection::outgoing);
    // A state that is not an integer counts as removed, so an unreadable state blocks the
    // mutation.
    const bool removed = !row.columnIsInteger(3) || row.columnInt(3) == numberOf(ProjectionState::deleted);
    const bool text = row.columnIsInteger(5) && row.columnInt(5) == numberOf(ProjectionKind::text);
    const bool sameGeneration = row.columnIsInteger(4) && row.columnInt(4) == command.generation;
    const int next = row.step();
    if (next != SQLITE_ROW && next != SQLITE_DONE) {
        return createAnswer(OutboundMutationStatus::kStorageFailure, "outbound_message_mutation_target_read_failed");
    }
    const bool hide = command.kind == numberOf(MessageMutationKind::hide);
    const bool edit = command.kind == numberOf(MessageMutationKind::edit);
    // A hide may target an incoming message and any kind of content. A revoke needs an outgoing
    // message but does not compare its revision. An edit needs an outgoing text at exactly the
    // expected revision: one that expects 2 conflicts when the projection is at 3.
    if (!sameConversation || next == SQLITE_ROW || !revision || removed ||
        (edit && (!text || *revision != static_cast<std::int64_t>(command.expectedRevision))) ||
        (!hide && !outgoing)) {
        return createAnswer(OutboundMutationStatus::kConflict, "outbound_message_mutation_target_conflict");
    }
    // This comes after the conflict checks, so a target that is both removed and of another
    // generation is reported as a conflict, not as stale.
    if (!sameGeneration) {
        return createAnswer(OutboundMutationStatus::kStaleGeneration, "outbound_message_mutation_stale_generation");
    }
    sqlite::Statement tombstone(connection, kTombstoneSql);
    tombstone.bindText(1, command.messageId);
    const int found = tombstone.step();
    if (found != SQLITE_ROW && found != SQLITE_DONE) {
        return createAnswer(OutboundMutationStatus::kStorageFailure, "outbound_message_mutation_tombstone_read_failed");
    }
    // A missing tombstone is normal, and one with another integer visibility does not stop the
    // mutation either.
    if (found == SQLITE_ROW && tombstone.columnIsInteger(0) &&
        tombstone.columnInt(0) == numberOf(MessageVisibility::revoked)) {
        return createAnswer(OutboundMutationStatus::kConflict, "outbound_message_mutation_target_revoked");
    }
    return std::nullopt;
}

// Writes the record as validated, with absent optional fields as NULL. For a recipient-only
// mutation this leaves both device ids and the key open for a later bind.
bool insertOutboundMutation(sqlite3* connection, const OutboundMessageMutation& mutation) {
    const MessageMutationCommand& command = mutation.command;
    sqlite::Statement insert(connection, kInsertSql);
    insert.bindText(1, command.mutationId);
    insert.bindText(2, command.conversationId);
    insert.bindText(3, command.messageId);
    insert.bindInt32(4, command.kind);
    insert.bindInt64(5, command.expectedRevision);
    // NULL is the form sameOutboundReplacement expects. With a zero-length blob here, repeating a
    // revoke or a hide would be answered as a conflict instead of a duplicate.
    if (command.replacementPlaintext.empty()) {
        insert.bindNull(6);
    } else {
        insert.bindBytes(6, command.replacementPlaintext.bytes());
    }
    insert.bindOptionalText(7, mutation.recipientUserNumber);
    insert.bindOptionalText(8, mutation.senderDeviceId);
    insert.bindOptionalText(9, mutation.recipientDeviceId);
    if (mutation.sessionKey) {
        insert.bindBytes(10, *mutation.sessionKey);
    } else {
        // An unset key has to be NULL, because kBindSql matches only rows whose session_key is
        // NULL.
        insert.bindNull(10);
    }
    insert.bindText(11, mutation.usedAt);
    insert.bindInt64(12, command.generation);
    insert.bindInt32(13, mutation.state);
    return insert.step() == SQLITE_DONE;
}

// The stored mutation is looked up before the target is checked, and that order matters for
// retries. Suppose an edit expecting revision 2 was stored and the message has since reached 3:
// the retry is still a duplicate, whereas checking the target first would call it a conflict.
OutboundMessageMutationResult createInTransaction(sqlite3* connection, const OutboundMessageMutation& mutation) {
    const std::optional<Stored> stored = readStoredMutation(connection, mutation);
    if (!stored) {
        return createAnswer(OutboundMutationStatus::kStorageFailure, "outbound_message_mutation_dedupe_read_failed");
    }
    if (*stored == Stored::duplicate) {
        return createAnswer(OutboundMutationStatus::kDuplicate);
    }
    if (*stored == Stored::conflict) {
        return createAnswer(OutboundMutationStatus::kConflict, "outbound_message_mutation_id_conflict");
    }
    if (std::optional<OutboundMessageMutationResult> refused = checkTarget(connection, mutation.command)) {
        return *refused;
    }
    if (!insertOutboundMutation(connection, mutation)) {
        return createAnswer(OutboundMutationStatus::kStorageFailure, "outbound_message_mutation_insert_failed");
    }
    return createAnswer(OutboundMutationStatus::kCreated);
}

// Expects arguments already checked by bindOutboundMessageMutationSession. An unbound row is
// filled, the same session again gives kAlreadyBound, and a different one gives kConflict without
// touching the row.
OutboundBindStatus bindMutationInTransaction(sqlite3* connection, const OutboundMessageMutationRoute& route,
                                             std::string_view senderDeviceId, std::string_view recipientDeviceId,
                                             std::span<const std::uint8_t> sessionKey) {
    {
        // The read statement lives in its own block, so it ends before the update is prepared.
        sqlite::Statement row(connection, kBindReadSql);
        row.bindText(1, route.mutationId);
        const int step = row.step();
        if (step == SQLITE_DONE) {
            return OutboundBindStatus::kNotFound;
        }
        if (step != SQLITE_ROW) {
            return OutboundBindStatus::kFailed;
        }
        // The stored recipient must be present as well as equal. A hide is stored without one, so
        // it cannot be bound.
        const bool routeMatches = row.columnText(0) == route.conversationId && !row.columnIsNull(1) &&
                                  row.columnText(1) == route.recipientUserNumber && row.columnIsInteger(2) &&
                                  row.columnInt(2) == static_cast<std::int64_t>(route.generation) &&
                                  row.columnIsInteger(3) &&
                                  row.columnInt(3) == numberOf(OutboundMessageMutationState::kPending);
        // One filled column is enough to count as bound. A row holding just a sender device
        // therefore ends as a conflict and is not completed with the new values.
        const bool anyBound = !row.columnIsNull(4) || !row.columnIsNull(5) || !row.columnIsNull(6);
        // This view refers to the current row's memory, so the key comparison has to finish before
        // the next step.
        const sqlite::ColumnBytes storedKey = row.columnView(6);
        const bool sameBinding = !row.columnIsNull(4) && !row.columnIsNull(5) && !row.columnIsNull(6) &&
                                 row.columnText(4) == senderDeviceId && row.columnText(5) == recipientDeviceId &&
                                 storedKey.size == sessionKey.size() &&
                                 std::equal(sessionKey.begin(), sessionKey.end(), storedKey.data);
        const int next = row.step();
        if (next != SQLITE_ROW && next != SQLITE_DONE) {
            return OutboundBindStatus::kFailed;
        }
        // The route check includes the pending state and comes before the binding check. Repeating
        // a successful bind after the mutation has left kPending therefore gives kConflict, not
        // kAlreadyBound.
        if (!routeMatches || next == SQLITE_ROW) {
            return OutboundBindStatus::kConflict;
        }
        if (anyBound) {
            return sameBinding ? OutboundBindStatus::kAlreadyBound : OutboundBindStatus::kConflict;
        }
    }
    sqlite::Statement update(connection, kBindSql);
    update.bindText(1, route.mutationId);
    update.bindText(2, senderDeviceId);
    update.bindText(3, recipientDeviceId);
    update.bindBytes(4, sessionKey);
    // The row was just read as unbound, so anything but one changed row is a failure and not a
    // conflict.
    return update.step() == SQLITE_DONE && sqlite::changedExactlyOneRow(connection) ? OutboundBindStatus::kBound
                                                                                    : OutboundBindStatus::kFailed;
}

}  // namespace

OutboundMessageMutationResult SqliteRuntimeStore::createOutboundMessageMutation(
    const OutboundMessageMutation& mutation) {
    if (!isValidCreation(mutation)) {
        return createAnswer(OutboundMutationStatus::kInvalid, "invalid_outbound_message_mutation");
    }
    // This value stands only until the callback assigns its own answer.
    OutboundMessageMutationResult result = createAnswer(OutboundMutationStatus::kStorageFailure);
    const SelfContainedWrite end = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        result = createInTransaction(connection, mutation);
        // Just a new row is worth committing; a duplicate, a conflict or a failure has nothing to
        // keep, and returning false rolls back.
        return result.status == OutboundMutationStatus::kCreated;
    });
    // After a commit or a rollback the callback's answer holds, including its reason. The other
    // two endings replace it: when the commit fails, result still says kCreated although no row
    // was kept.
    switch (end) {
    case SelfContainedWrite::committed:
    case SelfContainedWrite::rolledBack:
        return result;
    case SelfContainedWrite::refused:
        return createAnswer(OutboundMutationStatus::kStorageFailure,
                            "outbound_message_mutation_transaction_begin_failed");
    case SelfContainedWrite::commitFailed:
        break;
    }
    return createAnswer(OutboundMutationStatus::kStorageFailure, "outbound_message_mutation_commit_failed");
}

OutboundMessageMutationBindStatus SqliteRuntimeStore::bindOutboundMessageMutationSession(
    const OutboundMessageMutationRoute& route, std::string_view senderDeviceId, std::string_view recipientDeviceId,
    std::span<const std::uint8_t> sessionKey) {
    // Invalid arguments share kFailed with storage errors, so the status does not tell them apart.
    // A generation above 9223372036854775807 is refused because it does not fit SQLite's signed
    // integers, and the later cast for the comparison would change its value.
    if (route.mutationId.empty() || route.conversationId.empty() || route.recipientUserNumber.empty() ||
        route.generation > kMaxCreateGeneration || senderDeviceId.empty() || recipientDeviceId.empty() ||
        senderDeviceId == recipientDeviceId || sessionKey.empty()) {
        return OutboundBindStatus::kFailed;
    }
    // Of the callback's answers only kBound has changed the row, so it is the one named here as
    // the outcome to commit.
    return runDecidedWrite(*state_, OutboundBindStatus::kBound, OutboundBindStatus::kFailed, [&](sqlite3* connection) {
        return bindMutationInTransaction(connection, route, senderDeviceId, recipientDeviceId, sessionKey);
    });
}

}  // namespace vesk::runtime
