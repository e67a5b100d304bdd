// Upload attempts: numbered per transfer, begun only for an encrypted chunk of an uploading
// transfer, completed or failed only while they are the stored, open attempt.
#include "transfer_store_fixture.h"

#include "core/enum_number.h"

#include <string>

namespace vesk::runtime::testing {
namespace {

using TransferState = AttachmentTransferState;
using StoreStatus = AttachmentTransferStoreStatus;
using AttemptState = AttachmentUploadAttemptState;

// Every test starts from one uploading transfer "t". The helpers name the ciphertext of chunk n
// "cipher-n", so begin(1) and identity(2, 1) agree on "cipher-1" and a test can make exactly one
// field disagree.
class AttachmentUploadAttempts : public TransferStoreTest {
protected:
    // A fatal assertion in SetUp makes GoogleTest skip the test body, so no test runs against a
    // store that lacks the transfer.
    void SetUp() override {
        TransferStoreTest::SetUp();
        ASSERT_TRUE(insertTransfer(store(), outboundTransfer("t", TransferState::Uploading)));
    }

    // The 100 is the byte length of the attempt; it reappears as the uploaded length once the
    // attempt completes.
    static AttachmentUploadAttemptCommand begin(std::uint32_t chunk) {
        return {"t", kGeneration, chunk, "cipher-" + std::to_string(chunk), 100};
    }
    // Sequence and chunk are separate arguments so a test can pair a stale sequence with an
    // otherwise matching chunk.
    static AttachmentUploadAttemptIdentity identity(std::uint64_t sequence, std::uint32_t chunk) {
        return {"t", kGeneration, sequence, chunk, "cipher-" + std::to_string(chunk)};
    }
    // Reads as sequence:chunk:uploaded:state. "1:0:100:2" is attempt 1 for chunk 0 with 100 bytes
    // uploaded and completed; the last number is 0 while open, 1 after a failure and 2 after
    // completion. "none" means the query gave no value.
    static std::string storedAttempt() {
        return queryText(connection(), "SELECT attempt_sequence||':'||chunk_index||':'||uploaded_byte_length||':'||"
                                       "state FROM runtime_attachment_upload_attempts;")
            .value_or("none");
    }
    // quote() matters for chunks without a storage key: concatenating a NULL would make the whole
    // term NULL, and group_concat would drop that chunk from the text. The inner ORDER BY makes
    // two snapshots comparable as strings.
    static std::string storedChunks() {
        return queryText(connection(), "SELECT group_concat(state||quote(ciphertext_storage_key),',') FROM"
                                       " (SELECT * FROM runtime_attachment_chunks ORDER BY chunk_index);")
            .value_or("");
    }
};

TEST_F(AttachmentUploadAttempts, SequencesCountAcrossChunksAndCompletionsRepeatOnce) {
    const AttachmentUploadAttemptResult first = store().beginAttachmentUploadAttempt(begin(0));
    EXPECT_EQ(first.status, StoreStatus::Applied);
    ASSERT_TRUE(first.attempt.has_value());
    EXPECT_EQ(first.attempt->attemptSequence, 1U);
    EXPECT_EQ(storedAttempt(), "1:0:0:0");

    const AttachmentUploadCompletion done{identity(1, 0), "uploaded/0"};
    const AttachmentUploadAttemptResult completed = store().completeAttachmentUploadAttempt(done);
    EXPECT_EQ(completed.status, StoreStatus::Applied);
    ASSERT_TRUE(completed.transfer.has_value());
    EXPECT_EQ(completed.transfer->chunks[0].state, numberOf(AttachmentChunkState::Uploaded));
    ASSERT_TRUE(completed.attempt.has_value());
    EXPECT_EQ(completed.attempt->state, AttemptState::completed);
    // No progress was reported in between, so completion itself raises the uploaded length from 0
    // to the full 100.
    EXPECT_EQ(completed.attempt->uploadedByteLength, 100U);
    EXPECT_EQ(storedAttempt(), "1:0:100:2");

    // Repeating the identical completion is recognised as a repeat. The stored attempt is still
    // returned, so a caller that lost the first answer gets the same facts.
    const AttachmentUploadAttemptResult again = store().completeAttachmentUploadAttempt(done);
    EXPECT_EQ(again.status, StoreStatus::AlreadyApplied);
    ASSERT_TRUE(again.attempt.has_value());
    EXPECT_EQ(again.attempt->state, AttemptState::completed);

    // Chunk 0 is uploaded now: no attempt may begin for it again.
    const AttachmentUploadAttemptResult uploaded = store().beginAttachmentUploadAttempt(begin(0));
    EXPECT_EQ(uploaded.status, StoreStatus::NotAllowed);
    EXPECT_EQ(uploaded.reason, "attachment_upload_attempt_not_current");

    // The sequence belongs to the transfer and not to the chunk: the first attempt for chunk 1
    // gets 2, not 1, and takes the place of the completed attempt in the stored row.
    EXPECT_EQ(store().beginAttachmentUploadAttempt(begin(1)).attempt->attemptSequence, 2U);
    EXPECT_EQ(storedAttempt(), "2:1:0:0");

    // A late answer for the first attempt names a sequence that is no longer stored.
    const std::string chunks = storedChunks();
    // Chunk 1 and "cipher-1" match the open attempt, so the old sequence 1 is the only thing that
    // can cause the refusal. The unchanged chunk snapshot shows that the key "late" was not
    // written.
    const AttachmentUploadAttemptResult late = store().completeAttachmentUploadAttempt({identity(1, 1), "late"});
    EXPECT_EQ(late.status, StoreStatus::NotAllowed);
    EXPECT_EQ(late.reason, "attachment_upload_attempt_not_current");
    EXPECT_EQ(storedAttempt(), "2:1:0:0");
    EXPECT_EQ(storedChunks(), chunks);
}

// One retryable failure must change two records: the transfer goes to RetryPending and the attempt
// to failed. The calls after it check which later reports still count as the same failure.
TEST_F(AttachmentUploadAttempts, FailuresMoveTransferAndAttemptTogether) {
    ASSERT_EQ(store().beginAttachmentUploadAttempt(begin(0)).status, StoreStatus::Applied);
    const AttachmentUploadFailure retryable{identity(1, 0), "network_lost", true};
    const AttachmentUploadAttemptResult failed = store().failAttachmentUploadAttempt(retryable);
    EXPECT_EQ(failed.status, StoreStatus::Applied);
    ASSERT_TRUE(failed.transfer.has_value());
    EXPECT_EQ(failed.transfer->state, stateNumber(TransferState::RetryPending));
    EXPECT_EQ(failed.attempt->state, AttemptState::failed);
    // The uploaded length stays 0 and only the state moves to 1; a failure does not fill in the
    // byte length as a completion does.
    EXPECT_EQ(storedAttempt(), "1:0:0:1");

    EXPECT_EQ(store().failAttachmentUploadAttempt(retryable).status, StoreStatus::AlreadyApplied);
    // Only the retryable flag differs from the failure already recorded. That is enough to make it
    // a different report, so it is refused instead of being answered as a repeat.
    AttachmentUploadFailure terminal = retryable;
    terminal.retryable = false;
    const AttachmentUploadAttemptResult asTerminal = store().failAttachmentUploadAttempt(terminal);
    EXPECT_EQ(asTerminal.status, StoreStatus::NotAllowed);
    EXPECT_EQ(asTerminal.reason, "attachment_upload_attempt_not_current");
    // A failed attempt is closed for good: a completion that arrives afterwards, with the right
    // sequence and chunk, cannot turn it into a success.
    EXPECT_EQ(store().completeAttachmentUploadAttempt({identity(1, 0), "k"}).status, StoreStatus::NotAllowed);
}

TEST_F(AttachmentUploadAttempts, FailureTheTransferAlreadyHasRollsBackAndLeavesTheAttemptOpen) {
    ASSERT_EQ(store().beginAttachmentUploadAttempt(begin(0)).status, StoreStatus::Applied);
    // Ends the transfer with the code "gone" while attempt 1 is still open. The attempt failure
    // that follows carries the same code and is also terminal, so it has nothing to change on the
    // transfer.
    ASSERT_EQ(store().failAttachmentTransferTerminal({"t", kGeneration, "gone"}).status, StoreStatus::Applied);
    const AttachmentUploadAttemptResult result = store().failAttachmentUploadAttempt({identity(1, 0), "gone", false});
    EXPECT_EQ(result.status, StoreStatus::AlreadyApplied);
    EXPECT_TRUE(result.reason.empty());
    // AlreadyApplied does not mean the attempt was closed here: its row still reads state 0,
    // because the whole operation is undone when the transfer part changes nothing.
    EXPECT_EQ(storedAttempt(), "1:0:0:0");
}

TEST_F(AttachmentUploadAttempts, RefusalsBeforeAndAfterTheLock) {
    struct Case {
        const char* name;
        AttachmentUploadAttemptCommand command;
        StoreStatus status;
        const char* reason;
    };
    // The first three commands are malformed in themselves and give InvalidCommand; the others are
    // well formed and fail against what is stored. Chunk 8192 and chunk 5 show the difference: the
    // former is out of range, the latter is a possible index that this transfer lacks. A
    // generation mismatch carries no reason text.
    const Case cases[] = {
        {"empty id", {"", kGeneration, 0, "cipher-0", 100}, StoreStatus::InvalidCommand,
         "invalid_attachment_upload_attempt"},
        {"chunk 8192", {"t", kGeneration, 8192, "cipher-0", 100}, StoreStatus::InvalidCommand,
         "invalid_attachment_upload_attempt"},
        {"byte length past a chunk", {"t", kGeneration, 0, "cipher-0", 262174}, StoreStatus::InvalidCommand,
         "invalid_attachment_upload_attempt"},
        {"other generation", {"t", kGeneration + 1, 0, "cipher-0", 100}, StoreStatus::GenerationMismatch, ""},
        {"other ciphertext", {"t", kGeneration, 0, "cipher-9", 100}, StoreStatus::NotAllowed,
         "attachment_upload_attempt_not_current"},
        {"no such chunk", {"t", kGeneration, 5, "cipher-5", 100}, StoreStatus::NotAllowed,
         "attachment_upload_attempt_not_current"},
        {"no such transfer", {"x", kGeneration, 0, "cipher-0", 100}, StoreStatus::NotFound,
         "attachment_transfer_not_found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AttachmentUploadAttemptResult result = store().beginAttachmentUploadAttempt(c.command);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason, c.reason);
    }
    // None of the refused commands may leave a row behind, which also lets the cases share one
    // store without affecting each other.
    EXPECT_EQ(storedAttempt(), "none");
    // No attempt is stored at this point, so getting the invalid-argument reasons for the
    // 513-character key and the empty error code shows that arguments are checked before the
    // attempt is looked up. The same identity with the short key "k" passes that check and is
    // refused as NotAllowed.
    const std::string longKey(513, 'k');
    EXPECT_EQ(store().completeAttachmentUploadAttempt({identity(1, 0), longKey}).reason,
              "invalid_attachment_upload_completion");
    EXPECT_EQ(store().failAttachmentUploadAttempt({identity(1, 0), "", true}).reason,
              "invalid_attachment_upload_failure");
    const AttachmentUploadAttemptResult missing = store().completeAttachmentUploadAttempt({identity(1, 0), "k"});
    EXPECT_EQ(missing.status, StoreStatus::NotAllowed);  // no attempt stored: sequence 0 is never current
}

TEST_F(AttachmentUploadAttempts, ExhaustedSequenceAndUnreadableAttemptRefuseTheBegin) {
    // 9223372036854775807 is the largest signed 64-bit integer, the widest SQLite can store, so no
    // next sequence exists. The row's state is 1, a closed attempt, which leaves the sequence as
    // the obstacle to a new begin.
    ASSERT_EQ(execOnStore(store(), "INSERT INTO runtime_attachment_upload_attempts VALUES"
                                   "('t',7,9223372036854775807,0,'cipher-0',100,0,1);"),
              SQLITE_OK);
    const AttachmentUploadAttemptResult exhausted = store().beginAttachmentUploadAttempt(begin(0));
    EXPECT_EQ(exhausted.status, StoreStatus::StorageFailed);
    EXPECT_EQ(exhausted.reason, "attachment_upload_attempt_sequence_exhausted");
    // The transfer was read successfully before the sequence ran out, so it is still reported;
    // with the unreadable attempt below it is not.
    EXPECT_TRUE(exhausted.transfer.has_value());

    // The sequence is still at its maximum, yet the next begin reports corruption and not
    // exhaustion: the stored attempt has to be readable before its sequence is considered.
    ASSERT_EQ(execUnchecked(store(), "UPDATE runtime_attachment_upload_attempts SET state=9;"), SQLITE_OK);
    const AttachmentUploadAttemptResult corrupt = store().beginAttachmentUploadAttempt(begin(0));
    EXPECT_EQ(corrupt.reason, "corrupt_attachment_upload_attempt");
    EXPECT_FALSE(corrupt.transfer.has_value());
    // Completion meets the same unreadable row but answers with its own reason, so callers cannot
    // expect one shared corruption text from both operations.
    const AttachmentUploadAttemptResult owner = store().completeAttachmentUploadAttempt({identity(1, 0), "k"});
    EXPECT_EQ(owner.status, StoreStatus::StorageFailed);
    EXPECT_EQ(owner.reason, "attachment_upload_completion_owner_missing");
}

}  // namespace
}  // namespace vesk::runtime::testing
