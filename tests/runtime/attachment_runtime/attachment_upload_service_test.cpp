// The upload service over the real store and crypto core and the in-memory storage.
#include "attachment_service_fixture.h"

#include "attachment_runtime/attachment_upload_service.h"
#include "core/enum_number.h"

#include <functional>

namespace vesk::runtime::testing {
namespace {

using UploadStep = AttachmentUploadStepStatus;
using ServiceStatus = AttachmentServiceStatus;
using TransferState = AttachmentTransferState;
using Kind = AttachmentChunkUploadKind;

// Drives an upload from encrypted chunks to its end through two calls: nextChunkToUpload hands out
// a chunk with its attempt number, and applyChunkUploadResult takes the report on that attempt.
// The tests play the network in between, so they decide what the report says and when it arrives.
class UploadService : public AttachmentServiceTest {
protected:
    // An upload of `size` bytes with every chunk encrypted, in Uploading.
    void uploading(const std::string& id, std::uint64_t size) {
        materialReadyUpload(id, size);
        // Each recoverNext call does one step, and the phase change after the last chunk ends the
        // loop. The call takes no id, so `id` has to be the one transfer with encryption left; any
        // other status stops the helper with its reason.
        for (;;) {
            const AttachmentServiceResult step = recovery.recoverNext();
            ASSERT_TRUE(step.status == ServiceStatus::kChunkDone || step.status == ServiceStatus::kPhaseAdvanced)
                << step.reason;
            if (step.status == ServiceStatus::kPhaseAdvanced) break;
        }
        ASSERT_EQ(load(id).state, numberOf(TransferState::Uploading));
    }

    // Uses EXPECT because a function that returns a value cannot use ASSERT. If no chunk is due
    // the caller gets an empty upload, so its own checks fail instead of an empty optional being
    // read.
    AttachmentChunkUpload due() {
        AttachmentUploadStepResult next = uploads.nextChunkToUpload();
        EXPECT_EQ(next.status, UploadStep::kChunkDue) << next.reason;
        return next.upload.value_or(AttachmentChunkUpload{});
    }

    // The receipt repeats the identity and length of the ciphertext that was handed out. Tests
    // start from this matching outcome and spoil one field at a time.
    static AttachmentChunkUploadOutcome accepted(const AttachmentChunkUpload& upload) {
        return {numberOf(Kind::kAccepted), upload.ciphertextIdentity, upload.ciphertext.size()};
    }

    AttachmentUploadService uploads{store(), storage};
};

TEST_F(UploadService, EveryChunkUploadedThenTheTransferIsUploaded) {
    // One byte more than a chunk gives two chunks, a full one and one of a single byte. Encryption
    // adds 29 bytes to each, hence the expected sizes kChunkBytes + 29 and 1 + 29 = 30.
    uploading("up", kChunkBytes + 1);
    ASSERT_FALSE(HasFatalFailure());
    const AttachmentTransfer before = load("up");
    for (std::uint32_t index = 0; index < 2; ++index) {
        const AttachmentChunkUpload upload = due();
        EXPECT_EQ(upload.chunkIndex, index);
        // Attempts are numbered across the transfer and do not restart with each chunk: chunk 0
        // goes out as attempt 1 and chunk 1 as attempt 2.
        EXPECT_EQ(upload.attemptSequence, index + 1u);
        EXPECT_EQ(upload.attachmentId, before.attachmentId);
        EXPECT_EQ(upload.ciphertext.size(), index == 0 ? kChunkBytes + 29 : 30u);
        const AttachmentServiceResult applied = uploads.applyChunkUploadResult(upload, accepted(upload));
        EXPECT_EQ(applied.status, ServiceStatus::kDone) << applied.reason;
        // A late repeat of the same report, even with another receipt, changes nothing.
        AttachmentChunkUploadOutcome wrong = accepted(upload);
        // For a chunk still waiting for its report, a receipt length one off would end the
        // transfer in TerminalFailed, as the case table below shows. Here the chunk is already
        // done, and that decides the answer first.
        wrong.receiptByteLength += 1;
        EXPECT_EQ(uploads.applyChunkUploadResult(upload, wrong).status, ServiceStatus::kChunkDone);
    }
    // With no chunk left the service answers kAllUploaded once. From then on the transfer is
    // Uploaded and no longer offered, so the call after it finds nothing.
    const AttachmentUploadStepResult last = uploads.nextChunkToUpload();
    EXPECT_EQ(last.status, UploadStep::kAllUploaded) << last.reason;
    EXPECT_EQ(load("up").state, numberOf(TransferState::Uploaded));
    EXPECT_EQ(uploads.nextChunkToUpload().status, UploadStep::kNothingToUpload);
}

TEST_F(UploadService, ReportsThatAreNotCurrentOrFail) {
    struct Case {
        const char* name;
        // Edits a matching pair of upload and outcome just before it is reported, so one changed
        // field explains the result.
        std::function<void(AttachmentChunkUpload&, AttachmentChunkUploadOutcome&)> change;
        ServiceStatus status;
        const char* reason;
        TransferState state;
    };
    // An upload that does not match the chunk handed out is turned away and leaves the transfer in
    // Uploading. Once the upload matches, the outcome counts: a receipt for other bytes, a
    // refusal, a failure or an unknown kind ends the transfer, and a passing failure alone leaves
    // it waiting for a retry.
    const std::vector<Case> cases = {
        {"a ciphertext one byte short", [](auto& upload, auto&) { upload.ciphertext.pop_back(); },
         ServiceStatus::kNotAllowed, "attachment_upload_attempt_not_current", TransferState::Uploading},
        {"another attachment id", [](auto& upload, auto&) { (*upload.attachmentId)[0] ^= 1; },
         ServiceStatus::kNotAllowed, "attachment_upload_attempt_not_current", TransferState::Uploading},
        {"an older attempt", [](auto& upload, auto&) { upload.attemptSequence += 1; }, ServiceStatus::kNotAllowed, "",
         TransferState::Uploading},
        {"a receipt length one off", [](auto&, auto& outcome) { outcome.receiptByteLength -= 1; },
         ServiceStatus::kFailedTerminal, "attachment_chunk_upload_receipt_conflict", TransferState::TerminalFailed},
        {"a receipt of other bytes", [](auto&, auto& outcome) { outcome.receiptIdentity[0] ^= 1; },
         ServiceStatus::kFailedTerminal, "attachment_chunk_upload_receipt_conflict", TransferState::TerminalFailed},
        {"a refusal", [](auto&, auto& outcome) { outcome.kind = numberOf(Kind::kRefusedOther); },
         ServiceStatus::kFailedTerminal, "attachment_chunk_upload_rejected", TransferState::TerminalFailed},
        {"an unknown kind", [](auto&, auto& outcome) { outcome.kind = 77; }, ServiceStatus::kFailedTerminal,
         "attachment_chunk_upload_rejected", TransferState::TerminalFailed},
        {"a failed upload", [](auto&, auto& outcome) { outcome.kind = numberOf(Kind::kFailed); },
         ServiceStatus::kFailedTerminal, "attachment_chunk_upload_failed", TransferState::TerminalFailed},
        {"a passing failure", [](auto&, auto& outcome) { outcome.kind = numberOf(Kind::kPassingFailure); },
         ServiceStatus::kFailedRetryable, "attachment_chunk_upload_retryable", TransferState::RetryPending},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest runs SetUp once per test, not per case. Calling it again clears the transfers
        // and the storage, so every case can use the id "up" afresh.
        SetUp();
        uploading("up", 1000);
        // A failed ASSERT inside uploading() leaves that helper alone, so the test has to stop
        // itself here.
        ASSERT_FALSE(HasFatalFailure());
        AttachmentChunkUpload upload = due();
        AttachmentChunkUploadOutcome outcome = accepted(upload);
        c.change(upload, outcome);
        const AttachmentServiceResult result = uploads.applyChunkUploadResult(upload, outcome);
        EXPECT_EQ(result.status, c.status) << result.reason;
        // An empty reason in this table means that the text is not checked.
        if (*c.reason != '\0') {
            EXPECT_EQ(result.reason, c.reason);
        }
        EXPECT_EQ(result.chunkIndex, 0u);
        const AttachmentTransfer stored = load("up");
        EXPECT_EQ(stored.state, numberOf(c.state));
        // Whatever the report said, the chunk must not count as uploaded.
        EXPECT_EQ(stored.chunks[0].state, numberOf(AttachmentChunkState::Encrypted));
    }
}

TEST_F(UploadService, PassingFailureRetriesTheSameChunkWithTheNextAttempt) {
    uploading("up", 1000);
    ASSERT_FALSE(HasFatalFailure());
    const AttachmentChunkUpload first = due();
    const AttachmentServiceResult failed = uploads.applyChunkUploadResult(
        first, {numberOf(Kind::kPassingFailure), first.ciphertextIdentity, first.ciphertext.size()});
    ASSERT_EQ(failed.status, ServiceStatus::kFailedRetryable);
    // The transfer itself is now in RetryPending; retryState keeps the state that the retry goes
    // back to.
    EXPECT_EQ(load("up").retryState, numberOf(TransferState::Uploading));
    // The old attempt's report no longer counts while the transfer waits.
    EXPECT_EQ(uploads.applyChunkUploadResult(first, accepted(first)).status, ServiceStatus::kRetryPending);
    // Asking for the next chunk is enough to take up the waiting transfer again, with no separate
    // resume call. Chunk 0 comes back as attempt 2.
    const AttachmentChunkUpload second = due();
    EXPECT_EQ(second.chunkIndex, first.chunkIndex);
    EXPECT_EQ(second.attemptSequence, first.attemptSequence + 1);
    // Attempt 2 is now the current one, so a late success for attempt 1 is refused although it
    // names the same chunk and the same bytes.
    EXPECT_EQ(uploads.applyChunkUploadResult(first, accepted(first)).status, ServiceStatus::kNotAllowed);
    EXPECT_EQ(uploads.applyChunkUploadResult(second, accepted(second)).status, ServiceStatus::kDone);
}

TEST_F(UploadService, StepFailuresAreRecordedOnTheTransfer) {
    struct Case {
        const char* name;
        std::function<void()> change;
        UploadStep status;
        const char* reason;
        TransferState state;
    };
    // A ciphertext that is gone or altered cannot be sent on any later try, so it ends the
    // transfer. A read that merely failed says nothing about the file and leads to a retry.
    const std::vector<Case> cases = {
        {"a missing ciphertext file",
         [this] { this->storage.files.erase(MemoryAttachmentStorage::chunkKey({"up", kServiceGeneration}, 0)); },
         UploadStep::kFailedTerminal, "attachment_upload_ciphertext_unavailable", TransferState::TerminalFailed},
        {"a changed ciphertext file",
         [this] {
             const std::string key = MemoryAttachmentStorage::chunkKey({"up", kServiceGeneration}, 0);
             // Keeps the length of the old file, so the change shows in the bytes and not in the
             // size.
             this->storage.replaceFile(key, std::vector<std::uint8_t>(this->storage.files.at(key).bytes.size(), 1));
         },
         UploadStep::kFailedTerminal, "attachment_upload_ciphertext_unavailable", TransferState::TerminalFailed},
        {"an input/output failure",
         [this] {
             this->storage.failNext[MemoryAttachmentStorage::Operation::readStoredChunk] =
                 AttachmentLocalStorageStatus::failed;
         },
         UploadStep::kFailedRetryable, "attachment_upload_local_read_failed", TransferState::RetryPending},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        uploading("up", 1000);
        ASSERT_FALSE(HasFatalFailure());
        // The damage is done after encryption has finished and before the first chunk is asked
        // for, so nextChunkToUpload is the call that meets it.
        c.change();
        const AttachmentUploadStepResult result = uploads.nextChunkToUpload();
        EXPECT_EQ(result.status, c.status) << result.reason;
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(load("up").state, numberOf(c.state));
    }
}

}  // namespace
}  // namespace vesk::runtime::testing
