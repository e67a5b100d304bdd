// Download and assembly of a received attachment over the real store and crypto core and the
// in-memory storage.
#include "attachment_service_fixture.h"

#include "core/enum_number.h"

namespace vesk::runtime::testing {
namespace {

using DownloadStep = AttachmentDownloadStepStatus;
using Inbound = AttachmentInboundStatus;
using Operation = MemoryAttachmentStorage::Operation;
using StorageStatus = AttachmentLocalStorageStatus;

// storeDownloadedChunk takes the fetch outcome as a plain number, so the case tables can mix these
// two named values with raw ones such as 9, which ends the download for good.
constexpr std::uint32_t kFetchReceived = numberOf(AttachmentFetchOutcome::kReceived);
constexpr std::uint32_t kFetchPassing = numberOf(AttachmentFetchOutcome::kPassing);

// The tests drive the service in a fixed rhythm: resumeNext names a due chunk,
// storeDownloadedChunk reports its body, and once resumeNext has answered kAllDownloaded,
// assembleNext is called until the file is whole.
class DownloadService : public AttachmentServiceTest {
protected:
    // The chunk resumeNext hands out; fails the test when none is due.
    AttachmentChunkDownload nextDue() {
        const AttachmentDownloadStepResult step = downloads.resumeNext();
        // EXPECT rather than ASSERT, because the ASSERT macros need a void function; the fallback
        // on the next line then lets the test go on without reading an empty optional.
        EXPECT_EQ(step.status, DownloadStep::kChunkDue) << step.reason;
        return step.download.value_or(AttachmentChunkDownload{});
    }
};

TEST_F(DownloadService, ChunksAreFetchedInOrderThenAuthenticationBegins) {
    const Download download = storedDownload("env", 2 * kChunkBytes);
    const AttachmentChunkDownload first = nextDue();
    EXPECT_EQ(first.transferId, "inbound-envelope:env");
    EXPECT_EQ(first.attachmentId, *download.transfer.attachmentId);
    EXPECT_EQ(first.chunkIndex, 0U);
    // Handing out the chunk is what starts the download: the stored state is Downloading before a
    // body has been reported.
    EXPECT_EQ(load(first.transferId).state, stateOf(AttachmentTransferState::Downloading));

    // A full chunk's body of 262173 bytes is stored.
    const std::vector<std::uint8_t> body = encryptedChunk(download, 0);
    ASSERT_EQ(body.size(), kAttachmentEncryptedChunkMaxBytes);
    const AttachmentInboundResult stored = downloads.storeDownloadedChunk(first, kFetchReceived, body, {});
    EXPECT_EQ(stored.status, Inbound::kChunkStored);
    EXPECT_EQ(stored.chunkIndex, 0U);

    const AttachmentChunkDownload last = nextDue();
    EXPECT_EQ(last.chunkIndex, 1U);
    EXPECT_EQ(downloads.storeDownloadedChunk(last, kFetchReceived, encryptedChunk(download, 1), {}).status,
              Inbound::kChunkStored);
    // Storing the last chunk answers a plain kChunkStored. The end is noticed by the following
    // resumeNext, which moves the transfer to Authenticating and says so once; the call after that
    // finds nothing.
    const AttachmentDownloadStepResult done = downloads.resumeNext();
    EXPECT_EQ(done.status, DownloadStep::kAllDownloaded);
    EXPECT_EQ(load(last.transferId).state, stateOf(AttachmentTransferState::Authenticating));
    EXPECT_EQ(downloads.resumeNext().status, DownloadStep::kNothingToDownload);
}

TEST_F(DownloadService, ReportsThatAreNotCurrentChangeNothing) {
    // Two chunks, so that chunk 1 is still wanted after chunk 0 is stored and the reports below
    // are judged against an open download.
    storedDownload("env", 2 * kChunkBytes);
    const Download download = storedDownload("env2", 10);  // a second download, to tell reports apart
    const AttachmentChunkDownload due = nextDue();
    // A made-up body of 100 bytes is accepted. Storing checks the size of a body but does not
    // decrypt it, which is left to assembleNext.
    ASSERT_EQ(downloads.storeDownloadedChunk(due, kFetchReceived, std::vector<std::uint8_t>(100, 1), {}).status,
              Inbound::kChunkStored);
    const AttachmentTransfer before = load(due.transferId);

    AttachmentChunkDownload otherAttachment = due;
    otherAttachment.attachmentId[15] ^= 1;
    AttachmentChunkDownload otherGeneration = due;
    ++otherGeneration.generation;
    AttachmentChunkDownload missing = due;
    missing.transferId = "inbound-envelope:none";
    AttachmentChunkDownload pastTheEnd = due;
    // Chunks 0 and 1 exist, so 2 is the first index out of range.
    pastTheEnd.chunkIndex = 2;
    struct Case {
        const char* name;
        AttachmentChunkDownload download;
        std::uint32_t outcome;
        Inbound status;
        const char* reason;
    };
    // The answers show which check wins: a chunk already stored outweighs a reported failure, so a
    // late failure report can't undo it, and a wrong generation is told apart from a wrong
    // attachment id or index.
    const Case cases[] = {
        {"duplicate", due, kFetchReceived, Inbound::kAlreadyStored, ""},
        {"duplicate reporting a failure", due, 2, Inbound::kAlreadyStored, ""},
        {"attachment id one byte off", otherAttachment, kFetchReceived, Inbound::kNotCurrent,
         "attachment_download_attempt_not_current"},
        {"chunk past the end", pastTheEnd, kFetchReceived, Inbound::kNotCurrent,
         "attachment_download_attempt_not_current"},
        {"other generation", otherGeneration, kFetchReceived, Inbound::kStaleGeneration, ""},
        {"missing transfer", missing, kFetchReceived, Inbound::kNotFound, "attachment_transfer_not_found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sends 50 bytes of 2, while chunk 0 was stored as 100 bytes of 1. The
        // duplicates still answer kAlreadyStored, so they are recognised by chunk and not by
        // content, and the client's reason "lost" is dropped.
        const AttachmentInboundResult result =
            downloads.storeDownloadedChunk(c.download, c.outcome, std::vector<std::uint8_t>(50, 2), "lost");
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(load(due.transferId), before);
    }
    // A download not yet begun takes no report.
    AttachmentChunkDownload early{download.transfer.transferId, kServiceGeneration, *download.transfer.attachmentId, 0};
    // The transfer id, generation, attachment id and index all fit env2; the report is refused
    // because resumeNext has not handed out a chunk of it yet.
    EXPECT_EQ(downloads.storeDownloadedChunk(early, kFetchReceived, std::vector<std::uint8_t>(50, 2), {}).status,
              Inbound::kNotCurrent);
}

TEST_F(DownloadService, FailedFetchesAndBadBodies) {
    struct Case {
        const char* name;
        std::uint32_t outcome;
        std::size_t bodySize;
        const char* clientReason;
        std::optional<StorageStatus> storage;
        Inbound status;
        const char* reason;
    };
    // The outcome is judged before the body: a passing failure with 0 bytes is retryable, while 0
    // bytes reported as received are terminal. A client reason is passed on as given and an empty
    // one is replaced by the service's own, as in "timeout" against
    // "attachment_download_retryable". Of the three storage answers, failed alone is retryable.
    const Case cases[] = {
        {"body one byte too long", kFetchReceived, kAttachmentEncryptedChunkMaxBytes + 1, "", {},
         Inbound::kFailedTerminal, "attachment_download_body_invalid"},
        {"empty body", kFetchReceived, 0, "", {}, Inbound::kFailedTerminal, "attachment_download_body_invalid"},
        {"passing fetch failure", kFetchPassing, 0, "", {}, Inbound::kFailedRetryable, "attachment_download_retryable"},
        {"passing failure with reason", kFetchPassing, 0, "timeout", {}, Inbound::kFailedRetryable, "timeout"},
        {"server refusal", 9, 0, "", {}, Inbound::kFailedTerminal, "attachment_download_rejected"},
        {"storage input/output failure", kFetchReceived, 40, "", StorageStatus::failed, Inbound::kFailedRetryable,
         "attachment_download_local_write_failed"},
        {"other bytes stored", kFetchReceived, 40, "", StorageStatus::mismatch, Inbound::kFailedTerminal,
         "attachment_download_ciphertext_conflict"},
        {"storage refused", kFetchReceived, 40, "", StorageStatus::changed, Inbound::kFailedTerminal,
         "attachment_download_ciphertext_conflict"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand because gtest runs it once per test, not per case. Without it, the
        // transfer that a retryable case leaves behind would still be due, and nextDue could
        // return it for the next case.
        SetUp();
        storedDownload("env" + std::to_string(++n), 10);
        const AttachmentChunkDownload due = nextDue();
        if (c.storage) storage.failNext[Operation::storeChunk] = *c.storage;
        const AttachmentInboundResult result =
            downloads.storeDownloadedChunk(due, c.outcome, std::vector<std::uint8_t>(c.bodySize, 3), c.clientReason);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason, c.reason);
        ASSERT_TRUE(result.transfer);
        const bool retryable = c.status == Inbound::kFailedRetryable;
        EXPECT_EQ(result.transfer->state, retryable ? stateOf(AttachmentTransferState::RetryPending)
                                                    : stateOf(AttachmentTransferState::TerminalFailed));
        // A retryable failure is retried by the next step, at the same chunk.
        const AttachmentDownloadStepResult next = downloads.resumeNext();
        EXPECT_EQ(next.status, retryable ? DownloadStep::kChunkDue : DownloadStep::kNothingToDownload);
        if (retryable) {
            EXPECT_EQ(next.download->chunkIndex, 0U);
        }
    }
}

TEST_F(DownloadService, AssemblyAuthenticatesEachChunkThenRecordsTheFile) {
    // 2 * kChunkBytes + 5 bytes make three chunks, the last holding 5 bytes, so a short tail is
    // covered.
    const Download download = storedDownload("env", 2 * kChunkBytes + 5);
    ASSERT_TRUE(downloadAll(download));
    // Five calls for three chunks: each of the first three authenticates one chunk, the fourth
    // finds none left and reports kAllAuthenticated, and the fifth joins them into the file.
    const std::vector<Inbound> expected{Inbound::kChunkAuthenticated, Inbound::kChunkAuthenticated,
                                        Inbound::kChunkAuthenticated, Inbound::kAllAuthenticated, Inbound::kAssembled};
    for (std::size_t call = 0; call < expected.size(); ++call) {
        SCOPED_TRACE(call);
        const AttachmentInboundResult result = downloads.assembleNext();
        EXPECT_EQ(result.status, expected[call]) << result.reason;
        if (call < 3) {
            EXPECT_EQ(result.chunkIndex, call);
        }
    }
    EXPECT_EQ(downloads.assembleNext().status, Inbound::kNothingToAssemble);
    const AttachmentTransfer completed = load(download.transfer.transferId);
    EXPECT_EQ(completed.state, stateOf(AttachmentTransferState::Completed));
    // The pattern shifts every 4096 bytes, so chunks joined in the wrong order would not equal the
    // plaintext.
    EXPECT_EQ(storage.files.at(MemoryAttachmentStorage::assembledKey(download.target())).bytes, download.plaintext);
}

TEST_F(DownloadService, CiphertextThatChangedOrDoesNotVerifyFailsForGood) {
    struct Case {
        const char* name;
        bool swapFile;  // else the body was tampered with before it was stored
        const char* reason;
    };
    int n = 0;
    for (const Case& c : {Case{"swapped file", true, "attachment_ciphertext_durable_mismatch"},
                          Case{"bad tag", false, "attachment_decrypt_rejected"}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        const Download download = storedDownload("env" + std::to_string(++n), 100);
        const AttachmentChunkDownload due = nextDue();
        std::vector<std::uint8_t> body = encryptedChunk(download, 0);
        // Altered before storing, so the stored file agrees with what the service recorded and the
        // change is found only when the chunk is decrypted.
        if (!c.swapFile) body.back() ^= 1;
        ASSERT_EQ(downloads.storeDownloadedChunk(due, kFetchReceived, body, {}).status, Inbound::kChunkStored);
        ASSERT_EQ(downloads.resumeNext().status, DownloadStep::kAllDownloaded);
        if (c.swapFile) {
            body.back() ^= 1;
            // Swapped after the download has ended: the same length with one bit changed. These
            // bytes would fail decryption too, so the durable mismatch reason shows that the file
            // is compared with its record before it is decrypted.
            storage.replaceFile(MemoryAttachmentStorage::chunkKey(download.target(), 0), body);
        }
        const AttachmentInboundResult result = downloads.assembleNext();
        EXPECT_EQ(result.status, Inbound::kFailedTerminal);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(load(download.transfer.transferId).state, stateOf(AttachmentTransferState::TerminalFailed));
    }
}

TEST_F(DownloadService, PassingStorageFailuresAreRetriedWhereTheyStopped) {
    const Download download = storedDownload("env", 100);
    ASSERT_TRUE(downloadAll(download));
    // The forced failure applies once, so the second assembleNext succeeds on chunk 0 with no new
    // download.
    storage.failNext[Operation::storeAuthenticatedChunk] = StorageStatus::failed;
    const AttachmentInboundResult failed = downloads.assembleNext();
    EXPECT_EQ(failed.status, Inbound::kFailedRetryable);
    EXPECT_EQ(failed.reason, "attachment_plaintext_write_retryable");
    const AttachmentInboundResult retried = downloads.assembleNext();
    EXPECT_EQ(retried.status, Inbound::kChunkAuthenticated);
    EXPECT_EQ(retried.chunkIndex, 0U);
    EXPECT_EQ(downloads.assembleNext().status, Inbound::kAllAuthenticated);

    struct Case {
        StorageStatus storage;
        Inbound status;
        const char* reason;
    };
    // The cases share one transfer and run without SetUp, so their order matters: the two
    // retryable answers leave it ready to assemble again, and mismatch, which ends it, must come
    // last.
    for (const Case& c : {Case{StorageStatus::missing, Inbound::kFailedRetryable, "attachment_assembly_retryable"},
                          Case{StorageStatus::failed, Inbound::kFailedRetryable, "attachment_assembly_retryable"},
                          Case{StorageStatus::mismatch, Inbound::kFailedTerminal, "attachment_assembly_conflict"}}) {
        SCOPED_TRACE(numberOf(c.storage));
        storage.failNext[Operation::assembleAuthenticatedChunks] = c.storage;
        const AttachmentInboundResult result = downloads.assembleNext();
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason, c.reason);
    }
    EXPECT_EQ(load(download.transfer.transferId).state, stateOf(AttachmentTransferState::TerminalFailed));
}

}  // namespace
}  // namespace vesk::runtime::testing
