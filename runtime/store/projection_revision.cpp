#include "store/projection_revision.h"

#include "core/enum_number.h"
#include "core/sensitive_bytes.h"
#include "message/message_mutation_decision.h"
#include "ports/runtime_read_model_records.h"
#include "schema/sqlite_statement.h"
#include "store/revoked_message_erasure.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vesk::runtime {

namespace {

// A pending edit, written as the partial index runtime_message_mutations_pending states it. With
// bound values in its place SQLite cannot prove at prepare time that the index applies, so it
// would plan against the bound values and prepare the statement again on every run.
#define HALVO_PENDING_EDIT "kind=2 AND disposition=0"
static_assert(numberOf(MessageMutationKind::edit) == 2 && numberOf(MessageMutationDisposition::pending) == 0);

// Binds message ?1, conversation ?2 and generation ?3, the scope of every statement here.
bool bindScope(sqlite::Statement& statement, std::string_view conversationId, std::string_view messageId,
               std::int64_t generation) {
    return statement.bindText(1, messageId) && statement.bindText(2, conversationId) &&
           statement.bindInt64(3, generation);
}

// The text projection as read in step one of the reconciliation. Its body is the message's words:
// wiped when the reconciliation lets it go.
struct TextProjection {
    std::int64_t direction = 0;
    std::int64_t revision = 0;
    SensitiveBytes body;
    std::string time;  // the edit time, or the creation time of an unedited message
};

bool markProjectionRemoved(sqlite3* connection, std::string_view conversationId, std::string_view messageId,
                           std::int64_t generation) {
    sqlite::Statement update(connection,
                             "UPDATE runtime_projections SET state=?4"
                             " WHERE message_id=?1 AND conversation_id=?2 AND generation=?3;");
    return bindScope(update, conversationId, messageId, generation) &&
           update.bindInt32(4, kProjectionStateRemoved) && update.step() == SQLITE_DONE &&
           sqlite::changedExactlyOneRow(connection);
}

bool supersedePendingEdits(sqlite3* connection, std::string_view conversationId, std::string_view messageId,
                           std::int64_t generation) {
    sqlite::Statement update(connection,
                             "UPDATE runtime_message_mutations SET disposition=?4"
                             " WHERE message_id=?1 AND conversation_id=?2 AND generation=?3"
                             " AND " HALVO_PENDING_EDIT ";");
    return bindScope(update, conversationId, messageId, generation) &&
           update.bindInt32(4, numberOf(MessageMutationDisposition::superseded)) && update.step() == SQLITE_DONE;
}

// Records the current revision in the history (an existing row is left alone) and checks that
// the history agrees with the projection.
bool recordCurrentRevision(sqlite3* connection, std::string_view conversationId, std::string_view messageId,
                           std::int64_t generation, const TextProjection& projection) {
    {
        sqlite::Statement insert(connection,
                                 "INSERT INTO runtime_message_projection_revisions("
                                 "message_id, revision, conversation_id, body, applied_at, generation)"
                                 " VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(message_id,revision) DO NOTHING;");
        if (!insert.bindText(1, messageId) || !insert.bindInt64(2, projection.revision) ||
            !insert.bindText(3, conversationId) || !insert.bindBytes(4, projection.body.bytes()) ||
            !insert.bindText(5, projection.time) || !insert.bindInt64(6, generation) ||
            insert.step() != SQLITE_DONE) {
            return false;
        }
    }
    sqlite::Statement check(connection,
                            "SELECT conversation_id,body,generation"
                            " FROM runtime_message_projection_revisions"
                            " WHERE message_id=?1 AND revision=?2;");
    if (!check.bindText(1, messageId) || !check.bindInt64(2, projection.revision) ||
        check.step() != SQLITE_ROW) {
        return false;
    }
    // The stored body is compared where it lies: a copy would be one more of the words to wipe.
    const sqlite::ColumnBytes stored = check.columnView(1);
    const std::span<const std::uint8_t> body = projection.body.bytes();
    const bool sameBody = stored.size == body.size() &&
                          (stored.size == 0 ||
                           (stored.data != nullptr && std::equal(body.begin(), body.end(), stored.data)));
    const bool agrees = check.columnText(0) == conversationId && sameBody && check.columnIsInteger(2) &&
                        check.columnInt(2) == generation;
    return agrees && check.step() == SQLITE_DONE;
}

// The revoke of the message, when its tombstone is a revoke's: its mutation's id and fields.
constexpr char kStoredRevokeSql[] =
    "SELECT m.mutation_id,m.kind,m.author_direction,m.expected_revision FROM runtime_message_tombstones t"
    " JOIN runtime_message_mutations m ON m.mutation_id=t.mutation_id"
    " WHERE t.message_id=?1 AND t.conversation_id=?2 AND t.generation=?3 AND t.visibility=?4;";
constexpr char kAppliedHideSql[] =
    "SELECT mutation_id FROM runtime_message_mutations"
    " WHERE message_id=?1 AND conversation_id=?2 AND generation=?3 AND kind=?4 AND disposition=?5"
    " ORDER BY mutated_at,mutation_id LIMIT 1;";

// The visibility of the message's tombstone in its conversation and generation, 0 when it has none;
// nothing when the read failed.
std::optional<std::int64_t> readTombstoneVisibility(sqlite3* connection, std::string_view conversationId,
                                                    std::string_view messageId, std::int64_t generation) {
    sqlite::Statement select(connection,
                             "SELECT visibility FROM runtime_message_tombstones"
                             " WHERE message_id=?1 AND conversation_id=?2 AND generation=?3;");
    if (!bindScope(select, conversationId, messageId, generation)) return std::nullopt;
    const int first = select.step();
    if (first == SQLITE_DONE) return 0;
    if (first != SQLITE_ROW) return std::nullopt;
    const std::int64_t visibility = select.columnIsInteger(0) ? select.columnInt(0) : 0;
    if (select.step() != SQLITE_DONE) return std::nullopt;
    return visibility;
}

// A revoke stored before its message applies to it only when its author wrote the message, as
// decideMessageMutation would have had it had the message come first. One of the other author is
// dropped as invalid: it is recorded superseded, the tombstone becomes again that of the hide the
// revoke replaced, or goes when there was none, and the message shows with its edits. Reads
// nothing unless `visibility` (the tombstone's, as readTombstoneVisibility gives it) is a
// revoke's, and sets it to what the tombstone is after the drop. True when nothing was to drop or
// the drop is written.
bool dropRevokeOfAnotherAuthor(sqlite3* connection, std::string_view conversationId, std::string_view messageId,
                               std::int64_t generation, const MutationTarget& message, std::int64_t& visibility) {
    if (visibility != numberOf(MessageVisibility::revoked)) return true;
    MessageMutationCommand revoke;
    {
        sqlite::Statement select(connection, kStoredRevokeSql);
        if (!bindScope(select, conversationId, messageId, generation) ||
            !select.bindInt32(4, numberOf(MessageVisibility::revoked))) {
            return false;
        }
        const int step = select.step();
        if (step == SQLITE_DONE) return true;
        if (step != SQLITE_ROW || !select.columnIsInteger(1) || !select.columnIsInteger(2) ||
            !select.columnIsInteger(3)) {
            return false;
        }
        revoke.mutationId = select.columnText(0);
        revoke.kind = static_cast<std::int32_t>(select.columnInt(1));
        revoke.authorDirection = static_cast<std::int32_t>(select.columnInt(2));
        revoke.expectedRevision = static_cast<std::uint32_t>(select.columnInt(3));
    }
    if (decideMessageMutation(revoke, message) == MessageMutationDecision::revokeApplies) return true;
    {
        sqlite::Statement update(connection, "UPDATE runtime_message_mutations SET disposition=?2 WHERE mutation_id=?1;");
        if (!update.bindText(1, revoke.mutationId) ||
            !update.bindInt32(2, numberOf(MessageMutationDisposition::superseded)) || update.step() != SQLITE_DONE ||
            !sqlite::changedExactlyOneRow(connection)) {
            return false;
        }
    }
    std::optional<std::string> hide;
    {
        sqlite::Statement select(connection, kAppliedHideSql);
        if (!bindScope(select, conversationId, messageId, generation) ||
            !select.bindInt32(4, numberOf(MessageMutationKind::hide)) ||
            !select.bindInt32(5, numberOf(MessageMutationDisposition::applied))) {
            return false;
        }
        const int step = select.step();
        if (step == SQLITE_ROW) hide = select.columnText(0);
        else if (step != SQLITE_DONE) return false;
    }
    sqlite::Statement tombstone(connection,
                                hide ? "UPDATE runtime_message_tombstones SET visibility=?2,mutation_id=?3"
                                       " WHERE message_id=?1;"
                                     : "DELETE FROM runtime_message_tombstones WHERE message_id=?1;");
    if (!tombstone.bindText(1, messageId) ||
        (hide && (!tombstone.bindInt32(2, numberOf(MessageVisibility::hidden)) || !tombstone.bindText(3, *hide)))) {
        return false;
    }
    visibility = hide ? numberOf(MessageVisibility::hidden) : 0;
    return tombstone.step() == SQLITE_DONE && sqlite::changedExactlyOneRow(connection);
}

enum class TombstoneStep { none, removed, revoked, failed };

// Applies the message's tombstone, of visibility `visibility` (readTombstoneVisibility), to its
// text projection.
TombstoneStep applyTombstone(sqlite3* connection, std::string_view conversationId, std::string_view messageId,
                             std::int64_t generation, std::int64_t visibility) {
    if (visibility != numberOf(MessageVisibility::hidden) && visibility != numberOf(MessageVisibility::revoked)) {
        return TombstoneStep::none;  // not a removal this function knows; the projection stays
    }
    if (!markProjectionRemoved(connection, conversationId, messageId, generation)) {
        return TombstoneStep::failed;
    }
    if (visibility == numberOf(MessageVisibility::hidden)) {
        return TombstoneStep::removed;
    }
    return supersedePendingEdits(connection, conversationId, messageId, generation) ? TombstoneStep::revoked
                                                                                    : TombstoneStep::failed;
}

// Erases the message when it has a revoke tombstone of its own conversation and generation.
bool eraseIfRevoked(sqlite3* connection, std::string_view conversationId, std::string_view messageId,
                    std::int64_t generation) {
    sqlite::Statement select(connection,
                             "SELECT 1 FROM runtime_message_tombstones"
                             " WHERE message_id=?1 AND conversation_id=?2 AND generation=?3 AND visibility=?4;");
    if (!bindScope(select, conversationId, messageId, generation) ||
        !select.bindInt32(4, numberOf(MessageVisibility::revoked))) {
        return false;
    }
    const int step = select.step();
    if (step == SQLITE_DONE) {
        return true;
    }
    return step == SQLITE_ROW && eraseRevokedMessage(connection, conversationId, messageId, generation);
}

struct PendingEdit {
    std::string mutationId;
    std::int64_t authorDirection = 0;
    std::int64_t expectedRevision = 0;
    SensitiveBytes replacement;  // the edit's words
    std::string mutatedAt;
};

enum class PendingRead { none, found, failed };

PendingRead readFirstPendingEdit(sqlite3* connection, std::string_view conversationId, std::string_view messageId,
                                 std::int64_t generation, PendingEdit& edit) {
    sqlite::Statement select(connection,
                             "SELECT mutation_id,author_direction,expected_revision,replacement_plaintext,mutated_at"
                             " FROM runtime_message_mutations"
                             " WHERE message_id=?1 AND conversation_id=?2 AND generation=?3"
                             " AND " HALVO_PENDING_EDIT
                             " ORDER BY expected_revision,mutated_at,mutation_id LIMIT 1;");
    if (!bindScope(select, conversationId, messageId, generation)) {
        return PendingRead::failed;
    }
    const int first = select.step();
    if (first == SQLITE_DONE) {
        return PendingRead::none;
    }
    if (first != SQLITE_ROW || !select.columnIsInteger(1) || !select.columnIsInteger(2)) {
        return PendingRead::failed;
    }
    edit.mutationId = select.columnText(0);
    edit.authorDirection = select.columnInt(1);
    edit.expectedRevision = select.columnInt(2);
    edit.replacement = SensitiveBytes(select.columnBytes(3));
    edit.mutatedAt = select.columnText(4);
    const bool wellFormed = !edit.mutationId.empty() && edit.expectedRevision >= 1 &&
                            edit.expectedRevision <= kMessageRevisionMax && !edit.replacement.empty() &&
                            edit.replacement.size() <= kMessageEditReplacementMaxBytes && !edit.mutatedAt.empty();
    return wellFormed && select.step() == SQLITE_DONE ? PendingRead::found : PendingRead::failed;
}

// Writes revision r + 1 from the edit and moves the projection to it.
bool applyEdit(sqlite3* connection, std::string_view conversationId, std::string_view messageId,
               std::int64_t generation, std::int64_t revision, const PendingEdit& edit) {
    {
        // No conflict clause: a revision r + 1 already in the history fails the reconciliation.
        sqlite::Statement insert(connection,
                                 "INSERT INTO runtime_message_projection_revisions("
                                 "message_id, revision, conversation_id, body, applied_at, generation)"
                                 " VALUES(?1, ?2, ?3, ?4, ?5, ?6);");
        if (!insert.bindText(1, messageId) || !insert.bindInt64(2, revision + 1) ||
            !insert.bindText(3, conversationId) || !insert.bindBytes(4, edit.replacement.bytes()) ||
            !insert.bindText(5, edit.mutatedAt) || !insert.bindInt64(6, generation) ||
            insert.step() != SQLITE_DONE) {
            return false;
        }
    }
    sqlite::Statement update(connection,
                             "UPDATE runtime_projections"
                             " SET body=?4,revision=?5,edited_at=?6"
                             " WHERE message_id=?1 AND conversation_id=?2 AND generation=?3 AND revision=?7;");
    return bindScope(update, conversationId, messageId, generation) &&
           update.bindBytes(4, edit.replacement.bytes()) && update.bindInt64(5, revision + 1) &&
           update.bindText(6, edit.mutatedAt) && update.bindInt64(7, revision) &&
           update.step() == SQLITE_DONE && sqlite::changedExactlyOneRow(connection);
}

bool settlePendingEdit(sqlite3* connection, std::string_view mutationId, MessageMutationDisposition disposition) {
    sqlite::Statement update(connection,
                             "UPDATE runtime_message_mutations SET disposition=?2"
                             " WHERE mutation_id=?1 AND disposition=?3;");
    return update.bindText(1, mutationId) && update.bindInt32(2, numberOf(disposition)) &&
           update.bindInt32(3, numberOf(MessageMutationDisposition::pending)) &&
           update.step() == SQLITE_DONE && sqlite::changedExactlyOneRow(connection);
}

// Applies the pending edits that fit, one revision at a time. Every pass settles one pending edit
// or returns, so the loop ends.
bool applyPendingEdits(sqlite3* connection, std::string_view conversationId, std::string_view messageId,
                       std::int64_t generation, TextProjection& projection) {
    for (;;) {
        PendingEdit edit;
        switch (readFirstPendingEdit(connection, conversationId, messageId, generation, edit)) {
            case PendingRead::none:
                return true;
            case PendingRead::failed:
                return false;
            case PendingRead::found:
                break;
        }
        if (edit.expectedRevision > projection.revision) {
            return true;  // waits for the revisions before it, and so does every later edit
        }
        MessageMutationDisposition disposition = MessageMutationDisposition::superseded;
        if (edit.expectedRevision == projection.revision && edit.authorDirection == projection.direction) {
            if (!applyEdit(connection, conversationId, messageId, generation, projection.revision, edit)) {
                return false;
            }
            projection.revision += 1;
            disposition = MessageMutationDisposition::applied;
        }
        if (!settlePendingEdit(connection, edit.mutationId, disposition)) {
            return false;
        }
    }
}

}  // namespace

bool applyTombstoneToAttachmentProjection(sqlite3* connection, std::string_view conversationId,
                                          std::string_view messageId, std::int64_t generation) {
    {
        sqlite::Statement update(connection,
                                 "UPDATE runtime_projections SET state=?4"
                                 " WHERE message_id=?1 AND conversation_id=?2 AND generation=?3"
                                 " AND EXISTS(SELECT 1 FROM runtime_message_tombstones"
                                 " WHERE message_id=?1 AND conversation_id=?2 AND generation=?3);");
        if (!bindScope(update, conversationId, messageId, generation) ||
            !update.bindInt32(4, kProjectionStateRemoved) || update.step() != SQLITE_DONE) {
            return false;
        }
    }
    return supersedePendingEdits(connection, conversationId, messageId, generation) &&
           eraseIfRevoked(connection, conversationId, messageId, generation);
}

bool reconcileMessageProjection(sqlite3* connection, std::string_view conversationId, std::string_view messageId,
                                std::int64_t generation) {
    TextProjection projection;
    {
        sqlite::Statement select(connection,
                                 "SELECT direction,revision,body,COALESCE(edited_at,created_at),kind"
                                 " FROM runtime_projections"
                                 " WHERE message_id=?1 AND conversation_id=?2 AND generation=?3;");
        if (!bindScope(select, conversationId, messageId, generation)) {
            return false;
        }
        const int first = select.step();
        if (first == SQLITE_DONE) {
            // Nothing to reconcile yet: it runs again when the projection is written. Edits that
            // a revoke overtook lose their words now, whether or not the message ever arrives.
            return eraseIfRevoked(connection, conversationId, messageId, generation);
        }
        if (first != SQLITE_ROW || !select.columnIsInteger(0) || !select.columnIsInteger(1) || !select.columnIsInteger(4)) {
            return false;
        }
        const std::int64_t kind = select.columnInt(4);
        if (kind == numberOf(ProjectionKind::attachment)) {
            const MutationTarget message{true, numberOf(ProjectionKind::attachment),
                                         static_cast<std::int32_t>(select.columnInt(0)),
                                         static_cast<std::uint32_t>(select.columnInt(1)),
                                         numberOf(MessageVisibility::shown)};
            if (select.step() != SQLITE_DONE) return false;
            std::optional<std::int64_t> visibility =
                readTombstoneVisibility(connection, conversationId, messageId, generation);
            return visibility &&
                   dropRevokeOfAnotherAuthor(connection, conversationId, messageId, generation, message, *visibility) &&
                   applyTombstoneToAttachmentProjection(connection, conversationId, messageId, generation);
        }
        projection.direction = select.columnInt(0);
        projection.revision = select.columnInt(1);
        projection.body = SensitiveBytes(select.columnBytes(2));
        projection.time = select.columnText(3);
        const bool wellFormed = kind == numberOf(ProjectionKind::text) &&
                                (projection.direction == numberOf(ProjectionDirection::outgoing) ||
                                 projection.direction == numberOf(ProjectionDirection::incoming)) &&
                                projection.revision >= 1 && projection.revision <= kMessageRevisionMax &&
                                !projection.body.empty() && !projection.time.empty();
        if (!wellFormed || select.step() != SQLITE_DONE) {
            return false;
        }
    }
    const MutationTarget message{true, numberOf(ProjectionKind::text), static_cast<std::int32_t>(projection.direction),
                                 static_cast<std::uint32_t>(projection.revision), numberOf(MessageVisibility::shown)};
    // The tombstone is read once: recording the revision leaves it as it is.
    std::optional<std::int64_t> visibility = readTombstoneVisibility(connection, conversationId, messageId, generation);
    if (!visibility ||
        !dropRevokeOfAnotherAuthor(connection, conversationId, messageId, generation, message, *visibility)) {
        return false;
    }
    if (!recordCurrentRevision(connection, conversationId, messageId, generation, projection)) {
        return false;
    }
    switch (applyTombstone(connection, conversationId, messageId, generation, *visibility)) {
        case TombstoneStep::none:
        case TombstoneStep::removed:
            break;
        case TombstoneStep::revoked:
            // No edit applies to a revoked message, and nothing of its words stays.
            return eraseRevokedMessage(connection, conversationId, messageId, generation);
        case TombstoneStep::failed:
            return false;
    }
    return applyPendingEdits(connection, conversationId, messageId, generation, projection);
}

#undef HALVO_PENDING_EDIT

}  // namespace vesk::runtime
