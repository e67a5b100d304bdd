// The transition frame: one transaction per transition, written back only when Applied, and the
// retry operation built on it.
#include "attachment/attachment_transfer.h"
#include "store/attachment_transfer_rows.h"
#include "store/attachment_transfer_transition.h"
#include "store/store_state.h"
#include "transfer_store_fixture.h"

#include <stdexcept>
#include <string>

namespace vesk::runtime::testing {
namespace {

using TransferState = AttachmentTransferState;
using TransitionStatus = AttachmentTransferTransitionStatus;
using StoreStatus = AttachmentTransferStoreStatus;

// Checks a transition from three sides: the answer given to the caller, the row left in the store,
// and what the state triggers did to the message and the clean-up queue. The helpers read through
// the store's own connection, so they also see whether a transaction was left open there.
class AttachmentTransferStoreTransition : public TransferStoreTest {
protected:
    // Hands a test's own callable to the transition frame, so a test can pair any edit of the
    // transfer with any answer, including pairs the transfer model would not produce.
    static AttachmentTransferStoreResult commit(const AttachmentTransferTarget& target,
                                                const AttachmentTransferTransition& transition) {
        return commitAttachmentTransferTransition(store().state(), target, transition);
    }

    // The transfer must already be in the store, since the result is dereferenced directly.
    static AttachmentTransfer stored(const std::string& transferId) {
        return *readAttachmentTransfer(connection(), transferId).transfer;
    }

    // An unsent attachment message of the transfer: the state triggers move it when the send ends.
    static void insertAttachmentMessage(const std::string& transferId) {
        // The message starts in state 0, and its generation 7 equals kGeneration, so message and
        // transfer agree.
        ASSERT_EQ(execOnStore(store(), "INSERT INTO runtime_projections(projection_id, conversation_id, created_at,"
                                       " direction, state, source_outbox_id, generation, kind, attachment_transfer_id)"
                                       " VALUES('p-" + transferId + "', 'c', '2024-01-01T00:00:00.000000Z', 0, 0,"
                                       " 'o-" + transferId + "', 7, 2, '" + transferId + "');"),
                  SQLITE_OK);
    }

    // A missing result becomes -1, which no test expects, so it cannot pass for a real state.
    static std::int64_t messageState(const std::string& transferId) {
        return queryInt(connection(), "SELECT state FROM runtime_projections WHERE attachment_transfer_id='" +
                                          transferId + "';")
            .value_or(-1);
    }

    static std::int64_t cleanupRows() {
        return queryInt(connection(), "SELECT count(*) FROM runtime_attachment_artifact_cleanup;").value_or(-1);
    }

    // SQLite switches autocommit off at BEGIN and on again at COMMIT or ROLLBACK, so true means no
    // transaction is open.
    static bool autocommit() { return sqlite3_get_autocommit(connection()) != 0; }
};

// The fixture fails the transfer while it is still in AwaitingSource, so that is the state a retry
// has to restore, with the pending flag and the error code cleared.
TEST_F(AttachmentTransferStoreTransition, RetryReturnsToTheRememberedState) {
    const AttachmentTransfer waiting = outboundTransfer("t", TransferState::RetryPending);
    ASSERT_TRUE(insertTransfer(store(), waiting));

    const AttachmentTransferStoreResult retried = store().retryAttachmentTransfer({"t", kGeneration});
    ASSERT_EQ(retried.status, StoreStatus::Applied);
    EXPECT_TRUE(retried.reason.empty());
    ASSERT_TRUE(retried.transfer.has_value());
    EXPECT_EQ(retried.transfer->state, stateNumber(TransferState::AwaitingSource));
    EXPECT_FALSE(retried.transfer->retryPending);
    EXPECT_FALSE(retried.transfer->lastErrorCode.has_value());
    EXPECT_TRUE(stored("t") == *retried.transfer);

    // The first retry used up the pending state, so the second is refused, yet it still carries
    // the transfer as the first one left it.
    const AttachmentTransferStoreResult again = store().retryAttachmentTransfer({"t", kGeneration});
    EXPECT_EQ(again.status, StoreStatus::NotAllowed);
    EXPECT_TRUE(again.reason.empty());
    EXPECT_TRUE(again.transfer == retried.transfer);
}

// Whatever a transition did to its copy, an answer other than Applied rewrites nothing, so no
// state trigger runs: the attachment message stays unsent and no clean-up is queued.
TEST_F(AttachmentTransferStoreTransition, AnswerOtherThanAppliedWritesNothing) {
    const AttachmentTransfer original = outboundTransfer("t", TransferState::Uploading);
    ASSERT_TRUE(insertTransfer(store(), original));
    insertAttachmentMessage("t");
    struct Case {
        const char* name;
        TransitionStatus answer;
        StoreStatus expected;
    };
    // The four named answers map to the store status of the same name. The value 42 lies outside
    // those the frame knows and becomes StorageFailed, still with the stored transfer attached.
    const Case cases[] = {
        {"already applied", TransitionStatus::AlreadyApplied, StoreStatus::AlreadyApplied},
        {"not allowed", TransitionStatus::NotAllowed, StoreStatus::NotAllowed},
        {"conflict", TransitionStatus::Conflict, StoreStatus::Conflict},
        {"generation mismatch", TransitionStatus::GenerationMismatch, StoreStatus::GenerationMismatch},
        {"outside the transition statuses", static_cast<TransitionStatus>(42), StoreStatus::StorageFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This counter includes rows changed by triggers, so an unchanged value rules out even a
        // rewrite with identical contents.
        const std::int64_t changesBefore = sqlite3_total_changes64(connection());
        // The edit is one that would show if it were written: moving an uploading transfer to
        // Cancelled sets off the state triggers, as the next test demonstrates.
        const AttachmentTransferStoreResult result = commit({"t", kGeneration}, [&](AttachmentTransfer& transfer) {
            transfer.state = stateNumber(TransferState::Cancelled);
            transfer.applicationMetadata.reset();
            return c.answer;
        });
        EXPECT_EQ(result.status, c.expected);
        EXPECT_TRUE(result.reason.empty());
        ASSERT_TRUE(result.transfer.has_value());
        // The caller gets the transfer as stored, not the copy the lambda edited.
        EXPECT_TRUE(*result.transfer == original);
        EXPECT_EQ(sqlite3_total_changes64(connection()), changesBefore);
        EXPECT_TRUE(autocommit());
    }
    EXPECT_TRUE(stored("t") == original);
    EXPECT_EQ(messageState("t"), 0);
    EXPECT_EQ(cleanupRows(), 0);
}

// The counterpart to the test above: the model's own cancelTransfer answers Applied, so the row is
// written and the triggers run. The message moves from 0 to 3 and a clean-up row appears for the
// transfer.
TEST_F(AttachmentTransferStoreTransition, AppliedTransitionIsWrittenAndRunsTheStateTriggers) {
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("t", TransferState::Uploading)));
    insertAttachmentMessage("t");
    const AttachmentTransferTarget target{"t", kGeneration};
    const AttachmentTransferStoreResult result =
        commit(target, [&](AttachmentTransfer& transfer) { return cancelTransfer(transfer, target); });
    ASSERT_EQ(result.status, StoreStatus::Applied);
    EXPECT_EQ(result.transfer->state, stateNumber(TransferState::Cancelled));
    EXPECT_TRUE(stored("t") == *result.transfer);
    EXPECT_EQ(messageState("t"), 3);  // a cancelled send is no message
    EXPECT_EQ(queryInt(connection(), "SELECT terminal_state FROM runtime_attachment_artifact_cleanup"
                                     " WHERE transfer_id='t';"),
              15);
}

// The stored transfer is waiting for a retry, so a matching target would succeed and each refusal
// comes from the target alone.
TEST_F(AttachmentTransferStoreTransition, TargetAndStoredTransferDecideTheAnswer) {
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("t", TransferState::RetryPending)));
    struct Case {
        const char* name;
        AttachmentTransferTarget target;
        StoreStatus status;
        const char* reason;
        bool carriesTransfer;
    };
    // A transfer comes back only when a row was found. Generation 8 against the stored 7 finds the
    // row and returns it with an empty reason; the first three cases find none and explain
    // themselves in the reason.
    const Case cases[] = {
        {"empty id", {"", kGeneration}, StoreStatus::InvalidCommand, "invalid_attachment_transfer_target", false},
        {"generation 0", {"t", 0}, StoreStatus::InvalidCommand, "invalid_attachment_transfer_target", false},
        {"no such transfer", {"absent", kGeneration}, StoreStatus::NotFound, "attachment_transfer_not_found", false},
        {"other generation", {"t", kGeneration + 1}, StoreStatus::GenerationMismatch, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AttachmentTransferStoreResult result = store().retryAttachmentTransfer(c.target);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(result.transfer.has_value(), c.carriesTransfer);
        EXPECT_TRUE(autocommit());
    }
    EXPECT_EQ(stored("t").state, stateNumber(TransferState::RetryPending));
}

// The transition claims Applied but leaves a chunk list that no longer fits chunkCount, so the
// write is refused. The result carries no transfer, because the edited copy was never stored.
TEST_F(AttachmentTransferStoreTransition, AppliedTransferThatCannotBeWrittenRollsBack) {
    const AttachmentTransfer original = outboundTransfer("t", TransferState::Uploading);
    ASSERT_TRUE(insertTransfer(store(), original));
    const AttachmentTransferStoreResult result = commit({"t", kGeneration}, [](AttachmentTransfer& transfer) {
        transfer.chunks.pop_back();  // breaks the invariant
        return TransitionStatus::Applied;
    });
    EXPECT_EQ(result.status, StoreStatus::StorageFailed);
    EXPECT_EQ(result.reason, "attachment_transfer_commit_failed");
    EXPECT_FALSE(result.transfer.has_value());
    EXPECT_TRUE(autocommit());
    EXPECT_TRUE(stored("t") == original);
}

// The exception must reach the caller unchanged, and the transaction must be closed on the way
// out, or the next one on this connection could not begin.
TEST_F(AttachmentTransferStoreTransition, ThrowingTransitionLeavesNoTransactionOpen) {
    const AttachmentTransfer original = outboundTransfer("t", TransferState::Uploading);
    ASSERT_TRUE(insertTransfer(store(), original));
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit a transition.
    EXPECT_THROW(commit({"t", kGeneration},
                        [](AttachmentTransfer&) -> TransitionStatus { throw std::runtime_error("transition failed"); }),
                 std::runtime_error);
    EXPECT_TRUE(autocommit());
    EXPECT_TRUE(stored("t") == original);
}

TEST_F(AttachmentTransferStoreTransition, RefusedWhileAnExplicitTransactionIsOpen) {
    ASSERT_TRUE(insertTransfer(store(), outboundTransfer("t", TransferState::RetryPending)));
    // The row is inserted first, in its own committed transaction, so the rollback below does not
    // remove it.
    ASSERT_TRUE(store().beginTransaction("session"));
    // SQLite does not nest BEGIN, so the retry fails at its own begin instead of joining the open
    // transaction.
    const AttachmentTransferStoreResult result = store().retryAttachmentTransfer({"t", kGeneration});
    EXPECT_EQ(result.status, StoreStatus::StorageFailed);
    EXPECT_EQ(result.reason, "attachment_transfer_transaction_begin_failed");
    EXPECT_FALSE(result.transfer.has_value());
    EXPECT_TRUE(store().state().ownedByCallingThread());
    EXPECT_FALSE(autocommit());  // the explicit transaction is still there, untouched
    store().rollbackTransaction();
    // The same retry now succeeds, which shows that the refusal left the transfer in RetryPending
    // and that only the open transaction stood in the way.
    EXPECT_EQ(store().retryAttachmentTransfer({"t", kGeneration}).status, StoreStatus::Applied);
}

}  // namespace
}  // namespace vesk::runtime::testing
