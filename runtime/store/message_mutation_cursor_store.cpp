// The mutation operations that carry a resume cursor: the step of an explicit transaction that
// applies a mutation and advances the recipient's cursor past its record, the account's local
// hide that runs the same step in a transaction of its own, and the replay check that tells a
// record already applied and covered by the stored cursor.
#include "schema/sqlite_statement.h"
#include "store/resume_cursor.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace vesk::runtime {

namespace {

using ApplyStatus = MessageMutationApplyStatus;

MessageMutationApplyResult cursorApplyAnswer(ApplyStatus status, std::string_view reason) {
    MessageMutationApplyResult result;
    result.status = status;
    result.reason = std::string(reason);
    return result;
}

bool isStatus(const MessageMutationApplyResult& result, ApplyStatus status) { return result.status == status; }

// Stale generation, invalid, conflict and storage failure: nothing may be committed with them.
bool isRefusal(const MessageMutationApplyResult& result) {
    return result.status < ApplyStatus::applied || result.status > ApplyStatus::superseded;
}

bool isCursorScope(const MessageMutationCursor& cursor) {
    return !cursor.recipientUserId.empty() && !cursor.recipientDeviceId.empty() &&
           isResumeCursorText(cursor.resumeCursor);
}

// Ends the local hide's own transaction unless it was committed: rolls back and clears the
// bookkeeping that made the transaction visible to the step.
class OwnHideTransaction {
public:
    explicit OwnHideTransaction(StoreState& state) noexcept : state_(state) {}
    ~OwnHideTransaction() {
        if (open_) {
            executeFixed(state_.connection, kRollbackSql);
            state_.resetTransactionState();
        }
    }
    OwnHideTransaction(const OwnHideTransaction&) = delete;
    OwnHideTransaction& operator=(const OwnHideTransaction&) = delete;

    void committed() noexcept {
        open_ = false;
        state_.resetTransactionState();
    }

private:
    StoreState& state_;
    bool open_ = true;
};

}  // namespace

MessageMutationApplyResult SqliteRuntimeStore::advanceMutationResumeCursor(const MessageMutationCommand& command,
                                                                           const MessageMutationCursor& cursor) {
    StoreState& state = *state_;
    // Only the owner passes the test, and the owner holds the store lock for its transaction.
    if (!state.stepAllowed() || !isCursorScope(cursor) || command.generation == 0) {
        return cursorApplyAnswer(ApplyStatus::storageFailure, "authenticated_message_mutation_transaction_missing");
    }
    MessageMutationApplyResult applied = applyMessageMutation(command);  // nested: a savepoint
    if (isRefusal(applied)) {
        return applied;  // no step recorded: the owner cannot commit and must roll back
    }
    std::string stored;
    bool write = true;
    switch (readStoredResumeCursor(state.connection, cursor.recipientUserId, cursor.recipientDeviceId, stored)) {
        case StoredResumeCursor::none:
            break;
        case StoredResumeCursor::found: {
            const int order = compareResumeCursors(cursor.resumeCursor, stored);
            if (order < 0 && !isStatus(applied, ApplyStatus::duplicate) &&
                !isStatus(applied, ApplyStatus::superseded)) {
                // A mutation that took effect may not move the stream back.
                return cursorApplyAnswer(ApplyStatus::conflict, "message_mutation_cursor_regression");
            }
            write = order > 0;
            break;
        }
        case StoredResumeCursor::unreadable:
            return cursorApplyAnswer(ApplyStatus::storageFailure, "message_mutation_cursor_read_failed");
    }
    if (write && !upsertResumeCursor(state.connection, cursor.recipientUserId, cursor.recipientDeviceId,
                                     cursor.resumeCursor, command.generation)) {
        return cursorApplyAnswer(ApplyStatus::storageFailure, "message_mutation_cursor_write_failed");
    }
    state.recordStep(TransactionStep::inbound);
    return applied;
}

MessageMutationApplyResult SqliteRuntimeStore::hideLocalMessage(const MessageMutationCommand& command,
                                                                const MessageMutationCursor& cursor) {
    if (command.kind != static_cast<std::int32_t>(MessageMutationKind::hide)) {
        return cursorApplyAnswer(ApplyStatus::invalid, "invalid_account_local_message_hide");
    }
    std::string label(kAccountLocalMessageHideLabel);  // allocated before anything is begun
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    if (state.transactionOpen.load() || !executeFixed(state.connection, kBeginImmediateSql)) {
        return cursorApplyAnswer(ApplyStatus::storageFailure, "message_hide_transaction_begin_failed");
    }
    // Marked as the calling thread's transaction so that the step below finds one to join.
    state.markTransactionOpen(std::move(label));
    OwnHideTransaction transaction(state);
    MessageMutationApplyResult result = advanceMutationResumeCursor(command, cursor);
    if (isRefusal(result)) {
        return result;  // rolled back
    }
    if (!executeFixed(state.connection, kCommitSql)) {
        return cursorApplyAnswer(ApplyStatus::storageFailure, "message_hide_transaction_commit_failed");  // rolled back
    }
    transaction.committed();
    return result;
}

MessageMutationReplayStatus SqliteRuntimeStore::loadMessageMutationReplay(const MessageMutationCommand& command,
                                                                          const MessageMutationCursor& cursor) {
    if (command.mutationId.empty() || command.conversationId.empty() || command.messageId.empty() ||
        command.mutatedAt.empty() || !isCursorScope(cursor) || command.generation < 0) {
        return MessageMutationReplayStatus::failed;
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    if (state.transactionOpen.load()) {
        return MessageMutationReplayStatus::failed;
    }
    {
        // The replacement is not compared: a revoke or edit record carries its body encrypted.
        sqlite::Statement select(state.connection,
                                 "SELECT conversation_id, message_id, kind, author_direction, expected_revision,"
                                 " mutated_at, generation FROM runtime_message_mutations WHERE mutation_id=?1;");
        if (!select.bindText(1, command.mutationId)) {
            return MessageMutationReplayStatus::failed;
        }
        const int first = select.step();
        if (first == SQLITE_DONE) {
            return MessageMutationReplayStatus::notCovered;
        }
        if (first != SQLITE_ROW) {
            return MessageMutationReplayStatus::failed;
        }
        const auto integerIs = [&select](int column, std::int64_t value) {
            return select.columnIsInteger(column) && select.columnInt(column) == value;
        };
        const bool same = select.columnText(0) == command.conversationId &&
                          select.columnText(1) == command.messageId && integerIs(2, command.kind) &&
                          integerIs(3, command.authorDirection) &&
                          integerIs(4, static_cast<std::int64_t>(command.expectedRevision)) &&
                          select.columnText(5) == command.mutatedAt && integerIs(6, command.generation);
        const int next = select.step();
        if (next != SQLITE_ROW && next != SQLITE_DONE) {
            return MessageMutationReplayStatus::failed;
        }
        if (!same || next == SQLITE_ROW) {
            return MessageMutationReplayStatus::conflict;
        }
    }
    std::string stored;
    switch (readStoredResumeCursor(state.connection, cursor.recipientUserId, cursor.recipientDeviceId, stored)) {
        case StoredResumeCursor::none:
            return MessageMutationReplayStatus::notCovered;
        case StoredResumeCursor::found:
            return compareResumeCursors(cursor.resumeCursor, stored) <= 0 ? MessageMutationReplayStatus::covered
                                                                           : MessageMutationReplayStatus::notCovered;
        case StoredResumeCursor::unreadable:
            break;
    }
    return MessageMutationReplayStatus::failed;
}

}  // namespace vesk::runtime
