// applyMessageMutation: records a hide, revoke or edit once under its id, leaves the tombstone of
// a hide or revoke, and brings the message's projection in line. It runs as a savepoint inside
// the explicit transaction of the calling thread (as long as that transaction has recorded no
// step), else in a transaction of its own; every failure after the start undoes the whole
// attempt, so a failed apply leaves neither mutation row nor tombstone.
#include "core/enum_number.h"
#include "message/message_mutation_decision.h"
#include "schema/sqlite_statement.h"
#include "store/projection_revision.h"
#include "store/revoked_message_erasure.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

namespace {

using ApplyStatus = MessageMutationApplyStatus;

// Leaves revision and targetShown at their defaults. Only resultOf fills them, so a duplicate or
// refused answer says nothing about the message's state.
MessageMutationApplyResult applyAnswer(ApplyStatus status, std::string_view reason = {}) {
    MessageMutationApplyResult result;
    result.status = status;
    result.reason = std::string(reason);
    return result;
}

// Runs before a transaction is begun, so an invalid command never touches the database. Generation
// 0 passes here, although advanceMutationResumeCursor refuses it before it calls the apply.
bool hasValidFields(const MessageMutationCommand& command) {
    return !command.mutationId.empty() && command.mutationId.size() <= kMessageMutationTextMaxBytes &&
           !command.conversationId.empty() && !command.messageId.empty() &&
           (command.authorDirection == 0 || command.authorDirection == 1) && !command.mutatedAt.empty() &&
           command.mutatedAt.size() <= kMessageMutationTextMaxBytes && command.generation >= 0 &&
           // The kind's own rules: what it must carry when nothing is stored of its message.
           decideMessageMutation(command, MutationTarget{}) != MessageMutationDecision::invalid;
}

// insertAppliedMutation stores an empty replacement as NULL, so an empty one matches NULL and
// nothing else, not even a blob of zero length.
bool sameAppliedReplacement(const sqlite::Statement& row, int column, const MessageMutationCommand& command) {
    if (command.replacementPlaintext.empty()) {
        return row.columnIsNull(column);
    }
    if (row.columnIsNull(column)) {
        return false;
    }
    const std::vector<std::uint8_t> stored = row.columnBytes(column);
    const std::span<const std::uint8_t> wanted = command.replacementPlaintext.bytes();
    // With both ends given, std::equal compares the lengths too: a stored text that is only the
    // beginning of the wanted one is unequal, and nothing is read past the shorter range.
    return std::equal(stored.begin(), stored.end(), wanted.begin(), wanted.end());
}

// `same` makes the command a repeat that changes nothing, `different` means the id is already
// taken by another mutation, and `failed` is a read error. More than one row under the id also
// counts as `different`.
enum class RecordedMutation { none, same, different, failed };

// The mutation stored under the command's id, compared with the command: the mutation time and
// the disposition are not part of its identity.
RecordedMutation readRecordedMutation(sqlite3* connection, const MessageMutationCommand& command) {
    sqlite::Statement select(connection,
                             "SELECT conversation_id, message_id, kind, author_direction, expected_revision,"
                             " replacement_plaintext, generation FROM runtime_message_mutations"
                             " WHERE mutation_id=?1;");
    if (!select.bindText(1, command.mutationId)) {
        return RecordedMutation::failed;
    }
    const int first = select.step();
    if (first == SQLITE_DONE) {
        return RecordedMutation::none;
    }
    if (first != SQLITE_ROW) {
        return RecordedMutation::failed;
    }
    // The bytes are compared first; the marker matters only when they differ. Say an edit is
    // recorded, a revoke replaces its text with the marker, and the edit arrives again: the bytes
    // differ, the marker is recognized, the message is revoked, so the replacement counts as the
    // same.
    bool replacementSame = sameAppliedReplacement(select, 5, command);
    if (!replacementSame && select.columnType(5) == SQLITE_BLOB &&
        isRevokedMessageMarker(select.columnBytes(5))) {
        // A repeat of an edit whose text a revoke erased is the same mutation.
        const std::optional<bool> revoked = isMessageRevoked(connection, command.messageId);
        // No value means the revoked state could not be read. Taking that for "not revoked" would
        // report a true repeat as an id conflict.
        if (!revoked) {
            return RecordedMutation::failed;
        }
        // A marker on a message that is not revoked proves no erasure, so the failed byte
        // comparison stands.
        replacementSame = *revoked;
    }
    // Each number is checked to be an integer before it is compared, because SQLite would convert
    // a text such as '1' to 1. The generation is part of the identity: the same id in another
    // generation is a different mutation.
    const bool same = select.columnText(0) == command.conversationId && select.columnText(1) == command.messageId &&
                      select.columnIsInteger(2) && select.columnInt(2) == command.kind && select.columnIsInteger(3) &&
                      select.columnInt(3) == command.authorDirection && select.columnIsInteger(4) &&
                      select.columnInt(4) == static_cast<std::int64_t>(command.expectedRevision) &&
                      replacementSame && select.columnIsInteger(6) && select.columnInt(6) == command.generation;
    // Stepped only after the columns are compared, since the step moves off the row they are read
    // from.
    const int next = select.step();
    if (next == SQLITE_ROW) {
        return RecordedMutation::different;
    }
    if (next != SQLITE_DONE) {
        return RecordedMutation::failed;
    }
    return same ? RecordedMutation::same : RecordedMutation::different;
}

// Fills the projection part of `target`; a refusal when the stored projection belongs elsewhere
// or is out of shape.
std::optional<MessageMutationApplyResult> readTargetProjection(sqlite3* connection,
                                                               const MessageMutationCommand& command,
                                                               MutationTarget& target) {
    sqlite::Statement select(connection,
                             "SELECT conversation_id, direction, generation, revision, kind"
                             " FROM runtime_projections WHERE message_id=?1;");
    if (!select.bindText(1, command.messageId)) {
        return applyAnswer(ApplyStatus::storageFailure, "message_mutation_projection_read_failed");
    }
    const int first = select.step();
    if (first == SQLITE_DONE) {
        // No projection is not a refusal. The target keeps `exists` at its default, and the
        // mutation can still be recorded for a message that is not stored.
        return std::nullopt;
    }
    if (first != SQLITE_ROW) {
        return applyAnswer(ApplyStatus::storageFailure, "message_mutation_projection_read_failed");
    }
    // The order of the checks decides the answer: first the conversation, then the generation, and
    // the shape last. A row of another conversation is thus a conflict even if its other columns
    // are damaged.
    if (select.columnText(0) != command.conversationId) {
        return applyAnswer(ApplyStatus::conflict, "message_mutation_conversation_conflict");
    }
    // An unreadable generation must not pass for a stale one, so it is only remembered here and
    // reported as corruption below.
    const bool generationReadable = select.columnIsInteger(2);
    if (generationReadable && select.columnInt(2) != command.generation) {
        return applyAnswer(ApplyStatus::staleGeneration, "message_mutation_stale_generation");
    }
    // A column that is not an integer gets a value that the range checks below reject. A text in
    // the revision column, for instance, becomes 0 and fails `revision < 1`, so one condition
    // covers wrong type and wrong range.
    const std::int64_t direction = select.columnIsInteger(1) ? select.columnInt(1) : -1;
    const std::int64_t revision = select.columnIsInteger(3) ? select.columnInt(3) : 0;
    const std::int64_t kind = select.columnIsInteger(4) ? select.columnInt(4) : 0;
    const int next = select.step();
    if (next != SQLITE_ROW && next != SQLITE_DONE) {
        return applyAnswer(ApplyStatus::storageFailure, "message_mutation_projection_read_failed");
    }
    if (!generationReadable || direction < numberOf(ProjectionDirection::outgoing) ||
        direction > numberOf(ProjectionDirection::incoming) || revision < 1 || revision > kMessageRevisionMax ||
        kind < numberOf(ProjectionKind::text) || kind > numberOf(ProjectionKind::attachment) || next == SQLITE_ROW) {
        return applyAnswer(ApplyStatus::storageFailure, "corrupt_message_mutation_projection");
    }
    // Filled in only after every check has passed, so a refusal leaves the target as it was. The
    // bounds tested above also make the narrowing casts lossless.
    target.exists = true;
    target.kind = static_cast<std::int32_t>(kind);
    target.direction = static_cast<std::int32_t>(direction);
    target.revision = static_cast<std::uint32_t>(revision);
    return std::nullopt;
}

// Fills the tombstone part of `target`.
std::optional<MessageMutationApplyResult> readTargetTombstone(sqlite3* connection,
                                                              const MessageMutationCommand& command,
                                                              MutationTarget& target) {
    sqlite::Statement select(connection,
                             "SELECT conversation_id, visibility, generation"
                             " FROM runtime_message_tombstones WHERE message_id=?1;");
    if (!select.bindText(1, command.messageId)) {
        return applyAnswer(ApplyStatus::storageFailure, "message_tombstone_read_failed");
    }
    const int first = select.step();
    if (first == SQLITE_DONE) {
        // Without a tombstone the target keeps its default visibility, and the message counts as
        // not hidden or revoked.
        return std::nullopt;
    }
    if (first != SQLITE_ROW) {
        return applyAnswer(ApplyStatus::storageFailure, "message_tombstone_read_failed");
    }
    // The same order as for the projection: conversation, generation, then shape. A tombstone can
    // exist without a projection, so it is checked on its own.
    if (select.columnText(0) != command.conversationId) {
        return applyAnswer(ApplyStatus::conflict, "message_tombstone_conversation_conflict");
    }
    const bool generationReadable = select.columnIsInteger(2);
    if (generationReadable && select.columnInt(2) != command.generation) {
        return applyAnswer(ApplyStatus::staleGeneration, "message_tombstone_stale_generation");
    }
    // Only hidden and revoked are valid in a stored tombstone, because a shown message has no row.
    // The 0 used for a non-integer is rejected by the range check below.
    const std::int64_t visibility = select.columnIsInteger(1) ? select.columnInt(1) : 0;
    const int next = select.step();
    if (next != SQLITE_ROW && next != SQLITE_DONE) {
        return applyAnswer(ApplyStatus::storageFailure, "message_tombstone_read_failed");
    }
    if (!generationReadable || visibility < numberOf(MessageVisibility::hidden) ||
        visibility > numberOf(MessageVisibility::revoked) || next == SQLITE_ROW) {
        return applyAnswer(ApplyStatus::storageFailure, "corrupt_message_tombstone");
    }
    target.visibility = static_cast<std::int32_t>(visibility);
    return std::nullopt;
}

// Picks what is stored in the mutation row, which is not always what the caller is told. An edit
// that applies now is stored as pending but answered as applied, since the reconciliation in the
// same write carries it out.
MessageMutationDisposition dispositionOf(MessageMutationDecision decision) {
    switch (decision) {
        case MessageMutationDecision::hideApplies:
        case MessageMutationDecision::revokeApplies:
            return MessageMutationDisposition::applied;
        case MessageMutationDecision::editAppliesNow:
        case MessageMutationDecision::editPending:
            return MessageMutationDisposition::pending;  // the reconciliation applies it once its revision is there
        case MessageMutationDecision::noEffect:
        case MessageMutationDecision::invalid:
            break;
    }
    // A mutation without effect and one with an author conflict are both stored as superseded: the
    // row is there to recognize a repeat, not to change the message.
    return MessageMutationDisposition::superseded;
}

// Writes the row that readRecordedMutation later compares with a repeat, so a field that is part
// of the identity has to be stored here in the form expected there.
bool insertAppliedMutation(sqlite3* connection, const MessageMutationCommand& command,
                           MessageMutationDisposition disposition) {
    sqlite::Statement insert(connection,
                             "INSERT INTO runtime_message_mutations(mutation_id, conversation_id, message_id, kind,"
                             " author_direction, expected_revision, replacement_plaintext, mutated_at, generation,"
                             " disposition) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10);");
    // An empty replacement becomes NULL and not an empty blob, because sameAppliedReplacement
    // recognizes only NULL as "no replacement".
    const bool replacementBound = command.replacementPlaintext.empty()
                                      ? insert.bindNull(7)
                                      : insert.bindBytes(7, command.replacementPlaintext.bytes());
    return insert.bindText(1, command.mutationId) && insert.bindText(2, command.conversationId) &&
           insert.bindText(3, command.messageId) && insert.bindInt32(4, command.kind) &&
           insert.bindInt32(5, command.authorDirection) &&
           insert.bindInt64(6, static_cast<std::int64_t>(command.expectedRevision)) && replacementBound &&
           insert.bindText(8, command.mutatedAt) && insert.bindInt64(9, command.generation) &&
           insert.bindInt32(10, numberOf(disposition)) && insert.step() == SQLITE_DONE;
}

// Called only when no tombstone was read for the message in this same write; a hidden message goes
// through promoteTombstone instead.
bool insertTombstone(sqlite3* connection, const MessageMutationCommand& command, std::int32_t visibility) {
    sqlite::Statement insert(connection,
                             "INSERT INTO runtime_message_tombstones(message_id, conversation_id, visibility,"
                             " mutation_id, generation) VALUES(?1, ?2, ?3, ?4, ?5);");
    return insert.bindText(1, command.messageId) && insert.bindText(2, command.conversationId) &&
           insert.bindInt32(3, visibility) && insert.bindText(4, command.mutationId) &&
           insert.bindInt64(5, command.generation) && insert.step() == SQLITE_DONE;
}

// A revoke of a hidden message: the tombstone becomes the revoke's.
bool promoteTombstone(sqlite3* connection, const MessageMutationCommand& command) {
    // Conversation and generation are not updated, because readTargetTombstone has already
    // required both to equal the command's. The condition on ?4 limits the change to a hidden
    // tombstone.
    sqlite::Statement update(connection,
                             "UPDATE runtime_message_tombstones SET visibility=?3, mutation_id=?2"
                             " WHERE message_id=?1 AND visibility=?4;");
    // An update that matches no row still ends in SQLITE_DONE. Asking for exactly one changed row
    // turns a tombstone that is missing or no longer hidden into a failure instead of a silent
    // loss of the revoke.
    return update.bindText(1, command.messageId) && update.bindText(2, command.mutationId) &&
           update.bindInt32(3, numberOf(MessageVisibility::revoked)) &&
           update.bindInt32(4, numberOf(MessageVisibility::hidden)) && update.step() == SQLITE_DONE &&
           sqlite::changedExactlyOneRow(connection);
}

// Tombstone visibility only grows: none, hidden, revoked.
std::optional<MessageMutationApplyResult> writeTombstone(sqlite3* connection, const MessageMutationCommand& command,
                                                         MessageMutationDecision decision,
                                                         std::int32_t visibilityBefore) {
    // The caller passes only decisions that apply a hide or a revoke, so whatever is not a revoke
    // is a hide.
    const bool revoke = decision == MessageMutationDecision::revokeApplies;
    // A shown message gets a new tombstone, hidden or revoked according to the decision. A hidden
    // one changes only for a revoke, and a revoked one not at all, so a late hide cannot weaken a
    // revoke.
    if (visibilityBefore == numberOf(MessageVisibility::shown)) {
        if (!insertTombstone(connection, command,
                             revoke ? numberOf(MessageVisibility::revoked) : numberOf(MessageVisibility::hidden))) {
            return applyAnswer(ApplyStatus::storageFailure, "message_tombstone_insert_failed");
        }
    } else if (revoke && visibilityBefore == numberOf(MessageVisibility::hidden)) {
        if (!promoteTombstone(connection, command)) {
            return applyAnswer(ApplyStatus::storageFailure, "message_tombstone_promote_failed");
        }
    }
    return std::nullopt;  // a hide of a hidden message changes nothing
}

// Builds the answer from what was read before the writes, so `target` describes the message as the
// mutation found it, not as it is afterwards.
MessageMutationApplyResult resultOf(const MessageMutationCommand& command, const MutationTarget& target,
                                    std::int32_t visibilityBefore, MessageMutationDecision decision) {
    MessageMutationApplyResult result;
    switch (decision) {
        case MessageMutationDecision::invalid:
            // Unlike the other conflicts, this one is answered after the write was finished and
            // the mutation row kept. Sent again once that row is committed, the same command is
            // found under its id and answered as a duplicate.
            result = applyAnswer(ApplyStatus::conflict, "message_mutation_author_conflict");  // recorded, no effect
            break;
        case MessageMutationDecision::noEffect:
            result = applyAnswer(ApplyStatus::superseded);
            break;
        case MessageMutationDecision::editPending:
            result = applyAnswer(ApplyStatus::pending);
            break;
        case MessageMutationDecision::hideApplies:
        case MessageMutationDecision::revokeApplies:
        case MessageMutationDecision::editAppliesNow:
            result = applyAnswer(ApplyStatus::applied);
            break;
    }
    // An edit that applies now raises the revision by one: expecting revision 3, it answers 4. For
    // the other decisions the answer is the revision read from the projection, or the target's
    // default if there was none.
    result.revision = decision == MessageMutationDecision::editAppliesNow ? command.expectedRevision + 1
                                                                          : target.revision;
    // This compares the numbers of the enumerators, so it depends on the order in which
    // MessageMutationDecision declares them. Moving an enumerator across editAppliesNow would
    // change targetShown without a compile error. The visibility is the one from before the write,
    // so a message this very mutation hides still counts as having been shown.
    result.targetShown =
        target.exists && visibilityBefore == numberOf(MessageVisibility::shown) &&
        static_cast<std::uint32_t>(decision) >= static_cast<std::uint32_t>(MessageMutationDecision::editAppliesNow);
    return result;
}

}  // namespace

// Goes from the dedupe check over reading the target and the decision to the mutation row, the
// tombstone and the reconciliation. Nothing is written before the decision is made, and a return
// without finish() or abandon() leaves it to `write` to undo the attempt.
MessageMutationApplyResult SqliteRuntimeStore::applyMessageMutation(const MessageMutationCommand& command) {
    if (!hasValidFields(command)) {
        return applyAnswer(ApplyStatus::invalid, "invalid_message_mutation");
    }
    // Holds the store lock until it goes; a started write that is not finished is undone then.
    NestableWrite write(*state_);
    if (!write.start()) {
        return applyAnswer(ApplyStatus::storageFailure, "message_mutation_transaction_begin_failed");
    }
    sqlite3* connection = state_->connection;

    // The id is checked before the target is read. A repeat is therefore answered as a duplicate
    // even if the message has since moved to another revision, where a fresh decision could come
    // out differently.
    switch (readRecordedMutation(connection, command)) {
        case RecordedMutation::none:
            break;
        case RecordedMutation::same:
            // Nothing was written: end without touching the caller's transaction.
            if (!write.abandon()) {
                return applyAnswer(ApplyStatus::storageFailure, "message_mutation_transaction_rollback_failed");
            }
            return applyAnswer(ApplyStatus::duplicate);
        // No abandon() is needed for a refusal: leaving the function destroys `write`, which
        // undoes the started write.
        case RecordedMutation::different:
            return applyAnswer(ApplyStatus::conflict, "message_mutation_id_conflict");
        case RecordedMutation::failed:
            return applyAnswer(ApplyStatus::storageFailure, "message_mutation_dedupe_read_failed");
    }

    MutationTarget target;
    // A value here is a refusal; an empty optional means go on, whether or not a projection was
    // found. The projection is checked before the tombstone, so its reason is reported when both
    // would refuse.
    if (std::optional<MessageMutationApplyResult> refused = readTargetProjection(connection, command, target)) {
        return *refused;
    }
    if (std::optional<MessageMutationApplyResult> refused = readTargetTombstone(connection, command, target)) {
        return *refused;
    }
    // Kept as the visibility before this mutation: writeTombstone chooses between insert and
    // promotion by it, and resultOf uses it to say whether the message was shown.
    const std::int32_t visibilityBefore = target.visibility;
    const MessageMutationDecision decision = decideMessageMutation(command, target);

    // Inserted for every decision, even one without effect or with an author conflict, so that the
    // id is taken and a repeat is recognized.
    if (!insertAppliedMutation(connection, command, dispositionOf(decision))) {
        return applyAnswer(ApplyStatus::storageFailure, "message_mutation_insert_failed");
    }
    // Only a hide or revoke that applies touches the tombstone. An edit takes effect through the
    // reconciliation alone.
    if (decision == MessageMutationDecision::hideApplies || decision == MessageMutationDecision::revokeApplies) {
        if (std::optional<MessageMutationApplyResult> failed =
                writeTombstone(connection, command, decision, visibilityBefore)) {
            return *failed;
        }
    }
    // Comes after the mutation row and the tombstone because it brings the projection in line with
    // what is stored; run earlier, it would miss this mutation. An edit stored as pending above
    // depends on it to take effect.
    if (!reconcileMessageProjection(connection, command.conversationId, command.messageId, command.generation)) {
        return applyAnswer(ApplyStatus::storageFailure, "message_mutation_reconcile_failed");
    }
    // Inside a caller's transaction this ends only a savepoint, so the result lasts only if the
    // caller commits; a rollback there takes the mutation row and tombstone with it.
    if (!write.finish()) {
        return applyAnswer(ApplyStatus::storageFailure, "message_mutation_transaction_commit_failed");
    }
    return resultOf(command, target, visibilityBefore, decision);
}

}  // namespace vesk::runtime
