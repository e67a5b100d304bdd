// Upload progress: recorded only for the open attempt of an uploading transfer, never backwards,
// never past the attempt's byte length.
#include "transfer_store_fixture.h"

#include <string>

namespace vesk::runtime::testing {
namespace {

using TransferState = AttachmentTransferState;
using StoreStatus = AttachmentTransferStoreStatus;

// These two constants must agree with the literals 3 and 100 in the SQL of SetUp; changing one
// side alone makes every report refer to a different attempt or limit.
constexpr std::uint64_t kSequence = 3;
constexpr std::uint64_t kByteLength = 100;

// Tests start from a report that would be accepted and then alter either the report or the stored
// rows, so each refusal can be traced to one difference.
class AttachmentTransferStoreUploadProgress : public TransferStoreTest {
protected:
    // An uploading transfer whose chunk 0 ("cipher-0") has an open attempt of 100 bytes.
    void SetUp() override {
        TransferStoreTest::SetUp();
        ASSERT_TRUE(insertTransfer(store(), outboundTransfer("t", TransferState::Uploading)));
        // The attempt is written directly instead of through beginAttachmentUploadAttempt, which
        // lets the fixture choose sequence 3. Generation 7 in the row has to equal kGeneration, or
        // the default report would not match.
        ASSERT_EQ(execOnStore(store(), "INSERT INTO runtime_attachment_upload_attempts(transfer_id, generation,"
                                       " attempt_sequence, chunk_index, ciphertext_identity, byte_length,"
                                       " uploaded_byte_length, state) VALUES('t', 7, 3, 0, 'cipher-0', 100, 0, 0);"),
                  SQLITE_OK);
    }

    // Matches the stored attempt in every identifying field; the argument is the total uploaded so
    // far, not the bytes added since the last report.
    static AttachmentUploadProgress progress(std::uint64_t uploaded) {
        return AttachmentUploadProgress{"t", kGeneration, kSequence, 0, "cipher-0", uploaded};
    }

    // The fallback -1 cannot be a stored length, so a missing row is not mistaken for an attempt
    // with 0 bytes uploaded.
    static std::int64_t storedUploaded() {
        return queryInt(connection(), "SELECT uploaded_byte_length FROM runtime_attachment_upload_attempts;")
            .value_or(-1);
    }
};

TEST_F(AttachmentTransferStoreUploadProgress, MovesForwardUpToTheByteLengthOnce) {
    struct Case {
        std::uint64_t uploaded;
        StoreStatus status;
        const char* reason;
        std::int64_t storedAfter;
    };
    // The steps build on one another and must keep their order. After 40 is stored, reporting 30
    // is answered as already applied and leaves 40. 100 is accepted as the exact limit, while 101
    // is refused and leaves 100.
    const Case steps[] = {
        {40, StoreStatus::Applied, "", 40},
        {40, StoreStatus::AlreadyApplied, "", 40},  // equal: nothing to record
        {30, StoreStatus::AlreadyApplied, "", 40},  // never backwards
        {kByteLength, StoreStatus::Applied, "", 100},
        {kByteLength, StoreStatus::AlreadyApplied, "", 100},
        {kByteLength + 1, StoreStatus::InvalidCommand, "attachment_upload_progress_exceeds_attempt", 100},
    };
    for (const Case& step : steps) {
        SCOPED_TRACE(step.uploaded);
        const AttachmentUploadAttemptResult result = store().recordAttachmentUploadProgress(progress(step.uploaded));
        EXPECT_EQ(result.status, step.status);
        EXPECT_EQ(result.reason, step.reason);
        // Transfer and attempt come back for the refused step too, since exceeding the limit can
        // only be judged after the attempt has been read. Callers thus see the stored length and
        // not the rejected one.
        ASSERT_TRUE(result.transfer.has_value());
        EXPECT_EQ(result.transfer->transferId, "t");
        ASSERT_TRUE(result.attempt.has_value());
        EXPECT_EQ(result.attempt->attemptSequence, kSequence);
        EXPECT_EQ(result.attempt->uploadedByteLength, static_cast<std::uint64_t>(step.storedAfter));
        EXPECT_EQ(storedUploaded(), step.storedAfter);
        // A nonzero autocommit flag means no transaction is open on the connection. It is checked
        // after each step because the no-change and refused paths must end their transaction as
        // well, or the next report could not begin one.
        EXPECT_NE(sqlite3_get_autocommit(connection()), 0);
    }
}

TEST_F(AttachmentTransferStoreUploadProgress, StaleGenerationIsRefusedEvenForAMatchingAttempt) {
    AttachmentUploadProgress stale = progress(10);
    stale.generation = kGeneration + 1;
    // Moves the attempt to generation 8 to match the stale report while the transfer stays at 7.
    // Only the comparison with the transfer can now refuse it; a check against the attempt alone
    // would let the report through.
    ASSERT_EQ(execOnStore(store(), "UPDATE runtime_attachment_upload_attempts SET generation=8;"), SQLITE_OK);
    const AttachmentUploadAttemptResult result = store().recordAttachmentUploadProgress(stale);
    EXPECT_EQ(result.status, StoreStatus::GenerationMismatch);
    EXPECT_TRUE(result.reason.empty());
    EXPECT_TRUE(result.transfer.has_value());
    EXPECT_TRUE(result.attempt.has_value());
    EXPECT_EQ(storedUploaded(), 0);
}

TEST_F(AttachmentTransferStoreUploadProgress, OnlyTheOpenAttemptOfAnUploadingTransferIsCurrent) {
    struct Case {
        const char* name;
        const char* sql;  // applied before the report
        AttachmentUploadProgress progress;
    };
    // These three reports each differ from the accepted one in a single field, so sequence, chunk
    // index and ciphertext identity are shown to be compared independently.
    AttachmentUploadProgress otherSequence = progress(10);
    otherSequence.attemptSequence = kSequence + 1;
    AttachmentUploadProgress otherChunk = progress(10);
    otherChunk.chunkIndex = 1;
    AttachmentUploadProgress otherIdentity = progress(10);
    otherIdentity.ciphertextIdentity = "cipher-1";
    // The other cases keep the report valid and change the stored state instead. The last one
    // leaves the attempt open and takes only the transfer out of uploading, so an open attempt is
    // not sufficient by itself.
    const Case cases[] = {
        {"attempt completed", "UPDATE runtime_attachment_upload_attempts SET state=2, uploaded_byte_length=100;",
         progress(10)},
        {"attempt failed", "UPDATE runtime_attachment_upload_attempts SET state=1;", progress(10)},
        {"another attempt sequence", "", otherSequence},
        {"another chunk", "", otherChunk},
        {"another ciphertext", "", otherIdentity},
        {"no attempt", "DELETE FROM runtime_attachment_upload_attempts;", progress(10)},
        {"transfer no longer uploading",
         "UPDATE runtime_attachment_transfers SET state=13, retry_pending=1, retry_state=4,"
         " last_error_code='network_lost';",
         progress(10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest has already run SetUp once for this test; running it again gives each case a
        // fresh transfer and attempt, so the SQL of one case does not carry over into the next.
        SetUp();
        ASSERT_EQ(execOnStore(store(), c.sql), SQLITE_OK);
        // Taken after the case's SQL because the expected value varies: 100 for the completed
        // attempt, -1 where the row was deleted, and 0 otherwise.
        const std::int64_t before = queryInt(connection(), "SELECT uploaded_byte_length FROM"
                                                           " runtime_attachment_upload_attempts;")
                                        .value_or(-1);
        const AttachmentUploadAttemptResult result = store().recordAttachmentUploadProgress(c.progress);
        EXPECT_EQ(result.status, StoreStatus::NotAllowed);
        EXPECT_EQ(result.reason, "attachment_upload_attempt_not_current");
        EXPECT_TRUE(result.transfer.has_value());
        // Holds even where the attempt row was deleted: the result then still carries an attempt
        // value, so its presence alone does not tell a caller that a row exists.
        EXPECT_TRUE(result.attempt.has_value());
        EXPECT_EQ(queryInt(connection(), "SELECT uploaded_byte_length FROM runtime_attachment_upload_attempts;")
                      .value_or(-1),
                  before);
    }
}

TEST_F(AttachmentTransferStoreUploadProgress, MalformedReportIsRefusedBeforeAnythingElse) {
    AttachmentUploadProgress emptyId = progress(1);
    emptyId.transferId.clear();
    AttachmentUploadProgress noGeneration = progress(1);
    noGeneration.generation = 0;
    AttachmentUploadProgress noSequence = progress(1);
    noSequence.attemptSequence = 0;
    AttachmentUploadProgress noIdentity = progress(1);
    noIdentity.ciphertextIdentity.clear();
    // The arguments are checked first: an open transaction does not change their answer.
    ASSERT_TRUE(store().beginTransaction("session"));
    // Each report has one empty or zero field. With a transaction already open, the argument error
    // can only come back if validation happens before the store tries to begin its own.
    for (const AttachmentUploadProgress& report : {emptyId, noGeneration, noSequence, noIdentity}) {
        const AttachmentUploadAttemptResult result = store().recordAttachmentUploadProgress(report);
        EXPECT_EQ(result.status, StoreStatus::InvalidCommand);
        EXPECT_EQ(result.reason, "invalid_attachment_upload_progress");
        EXPECT_FALSE(result.transfer.has_value());
    }
    // The same call with valid arguments gets past validation and fails at the next step, because
    // the store cannot begin its transaction while this one is open.
    const AttachmentUploadAttemptResult refused = store().recordAttachmentUploadProgress(progress(1));
    EXPECT_EQ(refused.status, StoreStatus::StorageFailed);
    EXPECT_EQ(refused.reason, "attachment_upload_progress_transaction_begin_failed");
    store().rollbackTransaction();
}

TEST_F(AttachmentTransferStoreUploadProgress, MissingOrUnreadableOwner) {
    AttachmentUploadProgress absent = progress(1);
    absent.transferId = "absent";
    // A transfer that does not exist and an attempt that cannot be read give the same reason text;
    // only the status separates NotFound here from StorageFailed below.
    const AttachmentUploadAttemptResult missing = store().recordAttachmentUploadProgress(absent);
    EXPECT_EQ(missing.status, StoreStatus::NotFound);
    EXPECT_EQ(missing.reason, "attachment_upload_progress_owner_missing");

    // An attempt row outside its bounds makes the attempt unreadable.
    ASSERT_EQ(execUnchecked(store(), "UPDATE runtime_attachment_upload_attempts SET uploaded_byte_length=101;"),
              SQLITE_OK);
    // The stored 101 exceeds the attempt's byte length of 100. The report of 1 byte is valid, so
    // the failure comes from the row, and neither record is returned even though the transfer
    // itself was not altered.
    const AttachmentUploadAttemptResult unreadable = store().recordAttachmentUploadProgress(progress(1));
    EXPECT_EQ(unreadable.status, StoreStatus::StorageFailed);
    EXPECT_EQ(unreadable.reason, "attachment_upload_progress_owner_missing");
    EXPECT_FALSE(unreadable.transfer.has_value());
    EXPECT_FALSE(unreadable.attempt.has_value());
    EXPECT_NE(sqlite3_get_autocommit(connection()), 0);
}

}  // namespace
}  // namespace vesk::runtime::testing
