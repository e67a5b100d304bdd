// The life of an outbound message mutation after its creation: the walks that hand out the
// oldest mutation waiting for a session, the oldest pending one and the prepared ones in creation
// order; the prepare step of the explicit transaction; a failure before preparation; and the
// resolution by the service's answer, which applies an accepted mutation to the local message in
// the same transaction that marks it completed.
#include "core/enum_number.h"
#include "ports/message_limits.h"
#include "schema/sqlite_statement.h"
#include "store/outbound_mutation_rows.h"
#include "store/revoked_message_erasure.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"
#include "store/store_transaction_forms.h"

#include <limits>
#include <mutex>
#include <string>
#include <utility>

namespace vesk::runtime {
namespace {

using MutationState = OutboundMessageMutationState;
using ResolveStatus = OutboundMessageMutationResolveStatus;

// Largest generation the signed 64-bit column can hold. Callers pass unsigned values, and one
// above this, such as 9223372036854775808, would turn negative in the cast before binding.
constexpr std::uint64_t kMaxMutationGeneration = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Marks the resolution's own transaction as the calling thread's while the local application
// runs in it, so that the application joins it as a savepoint.
constexpr std::string_view kCompletionLabel = "outbound-message-mutation-completion";

// A recipient with the three session columns NULL is the shape of a mutation still waiting for a
// session. pendingMessageMutationRoutes reads the four columns by position, so their order
// matters.
constexpr char kPendingRouteSql[] =
    "SELECT mutation_id,conversation_id,recipient_user_number,generation FROM runtime_outbound_message_mutations"
    " WHERE state=0 AND recipient_user_number IS NOT NULL AND sender_device_id IS NULL"
    " AND recipient_device_id IS NULL AND session_key IS NULL ORDER BY rowid LIMIT 1;";
constexpr char kOldestPendingMutationSql[] =
    HALVO_OUTBOUND_MUTATION_COLUMNS " FROM runtime_outbound_message_mutations WHERE state=0 ORDER BY rowid LIMIT 1;";
// A NULL cursor starts at the oldest prepared row. Otherwise the inner SELECT finds the cursor's
// rowid whatever state that row is in now, so a walk can go on after the mutation it stopped at
// was completed or failed. If the cursor's row no longer exists, the comparison is with NULL,
// matches nothing, and the walk ends.
constexpr char kNextPreparedSql[] =
    HALVO_OUTBOUND_MUTATION_COLUMNS " FROM runtime_outbound_message_mutations WHERE state=1 AND (?1 IS NULL OR"
    " rowid>(SELECT rowid FROM runtime_outbound_message_mutations WHERE mutation_id=?1)) ORDER BY rowid LIMIT 1;";
constexpr char kByIdSql[] =
    HALVO_OUTBOUND_MUTATION_COLUMNS " FROM runtime_outbound_message_mutations WHERE mutation_id=?1;";
// The state and artifact conditions make preparation a one-time step: a second call, or one with
// another generation, changes no row, which markOutboundMessageMutationPrepared reports as false.
// The error code and retry flag of an earlier passing failure are cleared here.
constexpr char kMarkPreparedSql[] =
    "UPDATE runtime_outbound_message_mutations SET state=1,retry_pending=0,last_error_code=NULL,"
    "authenticated_artifact=?3 WHERE mutation_id=?1 AND generation=?2 AND state=0 AND authenticated_artifact IS NULL;";
constexpr char kFailSql[] =
    "UPDATE runtime_outbound_message_mutations SET state=?3,retry_pending=?4,last_error_code=?5"
    " WHERE mutation_id=?1 AND generation=?2 AND state=0;";
constexpr char kRefusedSql[] =
    "UPDATE runtime_outbound_message_mutations SET state=?2,retry_pending=?3,last_error_code=?4"
    " WHERE mutation_id=?1 AND state=1;";
// Clears retry flag and error code together: a code left beside retry_pending 0 would stop the
// completed row from decoding, as that pair is allowed for failed rows alone.
constexpr char kCompletedSql[] =
    "UPDATE runtime_outbound_message_mutations SET state=2,retry_pending=0,last_error_code=NULL,"
    "server_revision=?2,server_edited_at=?3 WHERE mutation_id=?1 AND state=1;";

OutboundMessageMutationLoadResult mutationLoadFailure(std::string reason) {
    return {RecordLoadStatus::failed, std::nullopt, std::move(reason)};
}

// One mutation by a walk's statement: found (the only row, decoded), none, or corrupt.
OutboundMessageMutationLoadResult readOne(sqlite::Statement& row) {
    const int step = row.step();
    if (step == SQLITE_DONE) {
        return {RecordLoadStatus::none, std::nullopt, {}};
    }
    if (step != SQLITE_ROW) {
        return mutationLoadFailure("corrupt_outbound_message_mutation");
    }
    // Decoding comes before the next step, because stepping gives up the current row's values. The
    // second step must then end the statement; a further row or an error is answered as corrupt.
    std::optional<OutboundMessageMutation> mutation = readOutboundMessageMutationRow(row);
    if (!mutation || row.step() != SQLITE_DONE) {
        return mutationLoadFailure("corrupt_outbound_message_mutation");
    }
    return {RecordLoadStatus::found, std::move(mutation), {}};
}

OutboundMessageMutationResolveResult resolved(ResolveStatus status, std::string reason = {}) {
    return {status, std::move(reason)};
}

bool isValidRefusal(const OutboundMessageMutationResolution& resolution) {
    return !resolution.errorCode.empty() && resolution.errorCode.size() <= kOutboundMutationErrorCodeMaxBytes &&
           resolution.serverRevision == 0 && resolution.serverEditedAt.empty();
}

// An edit raises the revision by exactly one: expected revision 3 is accepted with server revision
// 4 and an edit time, and with no other number. The largest stored expectation, 4294967294, gives
// 4294967295, which still fits 32 bits. For the other kinds both server values must be absent.
bool isValidMutationAcceptance(const OutboundMessageMutation& mutation,
                               const OutboundMessageMutationResolution& resolution) {
    if (mutation.command.kind == numberOf(MessageMutationKind::edit)) {
        return resolution.serverRevision == mutation.command.expectedRevision + 1 &&
               !resolution.serverEditedAt.empty();
    }
    return resolution.serverRevision == 0 && resolution.serverEditedAt.empty();
}

// The stored mutation read inside the resolution's transaction, with the server's values.
struct StoredMutation {
    OutboundMessageMutation mutation;
    std::int64_t serverRevision = 0;  // NULL reads as 0
    std::string serverEditedAt;       // NULL reads as empty
};

// The returned value reads the other way round from usual: nothing means success, with stored
// filled, and a value is the answer the caller must hand back as it is. On that path stored is
// left untouched.
std::optional<OutboundMessageMutationResolveResult> readForResolution(sqlite3* connection, std::string_view mutationId,
                                                                      std::optional<StoredMutation>& stored) {
    sqlite::Statement row(connection, kByIdSql);
    if (row.get() == nullptr) {
        return resolved(ResolveStatus::kStorageFailure, "outbound_message_mutation_resolution_read_failed");
    }
    row.bindText(1, mutationId);
    const int step = row.step();
    if (step == SQLITE_DONE) {
        return resolved(ResolveStatus::kNotFound, "outbound_message_mutation_not_found");
    }
    std::optional<OutboundMessageMutation> mutation;
    if (step == SQLITE_ROW) {
        mutation = readOutboundMessageMutationRow(row);
    }
    const int revisionType = row.columnType(kOutboundMutationServerRevisionColumn);
    const std::optional<std::int64_t> revision =
        row.integerColumnIn(kOutboundMutationServerRevisionColumn, 0, std::numeric_limits<std::uint32_t>::max());
    const int editedType = row.columnType(kOutboundMutationServerEditedAtColumn);
    // The decoder does not look at these two columns, so their types are checked here. NULL is
    // what writeCompleted leaves for a hide or revoke.
    const bool serverShape = (revisionType == SQLITE_NULL || revision) &&
                             (editedType == SQLITE_NULL || editedType == SQLITE_TEXT);
    std::string editedAt = row.columnText(kOutboundMutationServerEditedAtColumn);
    if (!mutation || !serverShape || row.step() != SQLITE_DONE) {
        return resolved(ResolveStatus::kStorageFailure, "corrupt_outbound_message_mutation");
    }
    stored = StoredMutation{std::move(*mutation), revision.value_or(0), std::move(editedAt)};
    return std::nullopt;
}

// A passing refusal keeps the mutation prepared with retry_pending 1, so the walk over prepared
// rows can return it again and a later answer can still complete it. A final one moves it to
// failed with retry_pending 0, where no later answer is accepted.
bool writeRefusal(sqlite3* connection, std::string_view mutationId, bool passing, std::string_view errorCode) {
    sqlite::Statement update(connection, kRefusedSql);
    update.bindText(1, mutationId);
    update.bindInt32(2, numberOf(passing ? MutationState::kPrepared : MutationState::kFailed));
    update.bindInt32(3, passing ? 1 : 0);
    update.bindText(4, errorCode);
    return update.step() == SQLITE_DONE && sqlite::changedExactlyOneRow(connection);
}

// The server values are stored for an edit and NULL otherwise. They are what a repeated answer is
// compared with: NULL reads back as 0 and an empty text, just what an acceptance of a hide or
// revoke must carry.
bool writeCompleted(sqlite3* connection, const OutboundMessageMutation& mutation,
                    const OutboundMessageMutationResolution& resolution) {
    sqlite::Statement update(connection, kCompletedSql);
    update.bindText(1, mutation.command.mutationId);
    if (mutation.command.kind == numberOf(MessageMutationKind::edit)) {
        update.bindInt64(2, resolution.serverRevision);
        update.bindText(3, resolution.serverEditedAt);
    } else {
        update.bindNull(2);
        update.bindNull(3);
    }
    return update.step() == SQLITE_DONE && sqlite::changedExactlyOneRow(connection);
}

// Clears the transaction mark when it goes, however the scope is left.
class CompletionMark {
public:
    // Does not set the mark itself; markTransactionOpen has to run first. Copying is ruled out
    // because a second object would clear the mark twice.
    explicit CompletionMark(StoreState& state) noexcept : state_(state) {}
    ~CompletionMark() { state_.resetTransactionState(); }
    CompletionMark(const CompletionMark&) = delete;
    CompletionMark& operator=(const CompletionMark&) = delete;

private:
    StoreState& state_;
};

// These statuses let the resolution go on to completion. Any other ends it, and the rollback
// leaves the mutation prepared, so the same answer can be given again.
bool isAcceptingApply(MessageMutationApplyStatus status) {
    return status == MessageMutationApplyStatus::applied || status == MessageMutationApplyStatus::pending ||
           status == MessageMutationApplyStatus::duplicate || status == MessageMutationApplyStatus::superseded;
}

}  // namespace

PendingMessageMutationRouteResult SqliteRuntimeStore::pendingMessageMutationRoutes() {
    PendingMessageMutationRouteResult result{RecordLoadStatus::failed, std::nullopt, {}};
    const bool ran = runReadOutsideTransaction(*state_, [&](sqlite3* connection) {
        sqlite::Statement row(connection, kPendingRouteSql);
        const int step = row.step();
        if (step == SQLITE_DONE) {
            result.status = RecordLoadStatus::none;
            return;
        }
        if (step != SQLITE_ROW) {
            result.reason = "pending_message_mutation_route_read_failed";
            return;
        }
        const std::optional<std::int64_t> generation =
            row.integerColumnIn(3, 0, std::numeric_limits<std::int64_t>::max());
        PendingMessageMutationRoute route{row.columnText(0), row.columnText(1), row.columnText(2), 0};
        // This read does not go through the row decoder, so it checks types and emptiness on its
        // own.
        const bool texts = row.columnType(0) == SQLITE_TEXT && row.columnType(1) == SQLITE_TEXT &&
                           row.columnType(2) == SQLITE_TEXT && !route.mutationId.empty() &&
                           !route.conversationId.empty() && !route.recipientUserNumber.empty();
        const int next = row.step();
        if (next != SQLITE_ROW && next != SQLITE_DONE) {
            result.reason = "pending_message_mutation_route_read_failed";
            return;
        }
        if (!texts || !generation || next == SQLITE_ROW) {
            result.reason = "corrupt_pending_message_mutation_route";
            return;
        }
        route.generation = static_cast<std::uint64_t>(*generation);
        result.status = RecordLoadStatus::found;
        result.route = std::move(route);
    });
    if (!ran) {
        return {RecordLoadStatus::failed, std::nullopt, "outbound_message_mutation_transaction_open"};
    }
    return result;
}

OutboundMessageMutationLoadResult SqliteRuntimeStore::loadOutboundMessageMutation() {
    // This reason stands if the read is not run because of an open transaction; otherwise the
    // lambda replaces the whole result.
    OutboundMessageMutationLoadResult result = mutationLoadFailure("outbound_message_mutation_transaction_open");
    runReadOutsideTransaction(*state_, [&](sqlite3* connection) {
        sqlite::Statement row(connection, kOldestPendingMutationSql);
        result = row.get() == nullptr ? mutationLoadFailure("outbound_message_mutation_read_failed") : readOne(row);
    });
    return result;
}

// Hands out one prepared mutation per call; the caller walks on by passing the last mutation's id
// as the cursor, until the status is none.
OutboundMessageMutationLoadResult SqliteRuntimeStore::listOutboundMessageMutations(
    const std::optional<std::string>& cursor) {
    if (cursor && cursor->empty()) {
        return mutationLoadFailure("invalid_outbound_message_mutation_cursor");
    }
    OutboundMessageMutationLoadResult result = mutationLoadFailure("outbound_message_mutation_transaction_open");
    runReadOutsideTransaction(*state_, [&](sqlite3* connection) {
        sqlite::Statement row(connection, kNextPreparedSql);
        if (!row.bindOptionalText(1, cursor)) {
            result = mutationLoadFailure("outbound_message_mutation_read_failed");
            return;
        }
        result = readOne(row);
        // readOne names a failed step and an undecodable row alike as corrupt. The statement's own
        // error state separates them here.
        if (result.status == RecordLoadStatus::failed && !row.ok()) {
            result.reason = "outbound_message_mutation_read_failed";
        }
    });
    return result;
}

// Runs as one step of a transaction that is already open: it neither begins nor commits, and the
// change lasts only if that transaction commits.
bool SqliteRuntimeStore::markOutboundMessageMutationPrepared(std::string_view mutationId, std::uint64_t generation,
                                                             std::span<const std::uint8_t> artifact) {
    StoreState& state = *state_;
    if (!state.stepAllowed() || mutationId.empty() || generation == 0 || generation > kMaxMutationGeneration ||
        artifact.empty()) {
        return false;
    }
    sqlite3* connection = state.connection;
    sqlite::Statement update(connection, kMarkPreparedSql);
    update.bindText(1, mutationId);
    update.bindInt64(2, static_cast<std::int64_t>(generation));
    update.bindBytes(3, artifact);
    if (update.step() != SQLITE_DONE || !sqlite::changedExactlyOneRow(connection)) {
        return false;
    }
    return state.recordStep(TransactionStep::outbound);
}

// Records a failure before preparation in a write of its own. A terminal failure gives state 3
// with retry_pending 0; otherwise the mutation stays in state 0 with retry_pending 1, so the
// pending walk can find it again. The error code is required in both cases, and true means the
// write was committed.
bool SqliteRuntimeStore::failOutboundMessageMutation(std::string_view mutationId, std::uint64_t generation,
                                                     bool terminal, std::string_view errorCode) {
    if (mutationId.empty() || generation == 0 || generation > kMaxMutationGeneration || errorCode.empty() ||
        errorCode.size() > kOutboundMutationErrorCodeMaxBytes) {
        return false;
    }
    const SelfContainedWrite end = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        sqlite::Statement update(connection, kFailSql);
        update.bindText(1, mutationId);
        update.bindInt64(2, static_cast<std::int64_t>(generation));
        update.bindInt32(3, numberOf(terminal ? MutationState::kFailed : MutationState::kPending));
        update.bindInt32(4, terminal ? 0 : 1);
        update.bindText(5, errorCode);
        return update.step() == SQLITE_DONE && sqlite::changedExactlyOneRow(connection);
    });
    return end == SelfContainedWrite::committed;
}

// Answers in a fixed order: the row must exist and decode, then generation and message id must
// match, then the state decides. Stale and conflicting answers are thus sorted out before anything
// is written. A completed mutation can only confirm the same answer, and a prepared one takes a
// refusal or an acceptance. Local application, completion and erasure share one commit, so a
// failure in any of them leaves the row prepared.
OutboundMessageMutationResolveResult SqliteRuntimeStore::resolveOutboundMessageMutation(
    const OutboundMessageMutationResolution& resolution) {
    if (resolution.mutationId.empty() || resolution.messageId.empty() || resolution.generation == 0) {
        return resolved(ResolveStatus::kInvalid, "invalid_outbound_message_mutation_resolution");
    }
    std::string label(kCompletionLabel);  // allocated before anything is begun
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    sqlite3* connection = state.connection;
    // Starting with the write lock held keeps the row read below unchanged until it is updated,
    // which is why kRefusedSql and kCompletedSql need not compare the generation again.
    if (state.transactionOpen.load() || !executeFixed(connection, kBeginImmediateSql)) {
        return resolved(ResolveStatus::kStorageFailure, "outbound_message_mutation_resolution_begin_failed");
    }
    sqlite::RollbackGuard transaction(connection);  // every answer but a commit rolls back

    std::optional<StoredMutation> stored;
    if (std::optional<OutboundMessageMutationResolveResult> refused =
            readForResolution(connection, resolution.mutationId, stored)) {
        return *refused;
    }
    const OutboundMessageMutation& mutation = stored->mutation;
    // Testing the generation before the state means an answer to an old generation is called stale
    // even if the mutation is completed by now.
    if (static_cast<std::uint64_t>(mutation.command.generation) != resolution.generation) {
        return resolved(ResolveStatus::kStaleGeneration, "outbound_message_mutation_stale_generation");
    }
    if (mutation.command.messageId != resolution.messageId) {
        return resolved(ResolveStatus::kConflict, "outbound_message_mutation_message_conflict");
    }
    const bool accepted = resolution.outcome == numberOf(OutboundMessageMutationOutcome::kAccepted);
    // A repeat of the same answer succeeds without a write: an edit completed at revision 4
    // confirms revision 4 with the same edit time. Revision 5, another time or a refusal is a
    // conflict.
    if (mutation.state == numberOf(MutationState::kCompleted)) {
        const bool same = accepted && stored->serverRevision == resolution.serverRevision &&
                          stored->serverEditedAt == resolution.serverEditedAt;
        return same ? resolved(ResolveStatus::kAlreadyCompleted)
                    : resolved(ResolveStatus::kConflict, "outbound_message_mutation_completion_conflict");
    }
    if (mutation.state != numberOf(MutationState::kPrepared)) {
        return resolved(ResolveStatus::kConflict, "outbound_message_mutation_not_prepared");
    }

    if (!accepted) {
        if (!isValidRefusal(resolution)) {
            return resolved(ResolveStatus::kInvalid, "invalid_outbound_message_mutation_failure");
        }
        // Any refusal that is not for now ends the mutation, and only then is the erasure check
        // made; a passing one keeps its row for the retry.
        const bool passing = resolution.outcome == numberOf(OutboundMessageMutationOutcome::kRefusedForNow);
        // A mutation that ends after its message was revoked keeps nothing of it.
        if (!writeRefusal(connection, mutation.command.mutationId, passing, resolution.errorCode) ||
            (!passing && !eraseResolvedMutationIfRevoked(connection, mutation.command)) ||
            !executeFixed(connection, kCommitSql)) {
            return resolved(ResolveStatus::kStorageFailure, "outbound_message_mutation_failure_commit_failed");
        }
        transaction.dismiss();
        return resolved(passing ? ResolveStatus::kRetryRecorded : ResolveStatus::kFailureRecorded);
    }

    if (!isValidMutationAcceptance(mutation, resolution)) {
        return resolved(ResolveStatus::kInvalid, "invalid_outbound_message_mutation_success");
    }
    MessageMutationApplyResult applied;
    {
        // The mark is set just for the call to applyMessageMutation. The block's end clears it,
        // also when the call throws, before the completion is written and before the guard can
        // roll back.
        state.markTransactionOpen(std::move(label));
        const CompletionMark mark(state);
        MessageMutationCommand command = mutation.command;
        if (command.kind == numberOf(MessageMutationKind::edit)) {
            command.mutatedAt = resolution.serverEditedAt;  // the server's edit time is the edit's
        }
        applied = applyMessageMutation(command);
    }
    if (!isAcceptingApply(applied.status)) {
        const ResolveStatus status = applied.status == MessageMutationApplyStatus::conflict
                                         ? ResolveStatus::kConflict
                                         : ResolveStatus::kStorageFailure;
        return resolved(status, applied.reason.empty() ? "outbound_message_mutation_apply_failed" : applied.reason);
    }
    if (!writeCompleted(connection, mutation, resolution) ||
        !eraseResolvedMutationIfRevoked(connection, mutation.command) || !executeFixed(connection, kCommitSql)) {
        return resolved(ResolveStatus::kStorageFailure, "outbound_message_mutation_completion_commit_failed");
    }
    // Disarms the rollback once the commit has succeeded; an earlier call would leave the
    // transaction open if the commit failed.
    transaction.dismiss();
    return resolved(ResolveStatus::kCompleted);
}

}  // namespace vesk::runtime
