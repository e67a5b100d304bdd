// Outbound chunk recovery over the real store and crypto core and the in-memory storage.
#include "attachment_service_fixture.h"

#include "core/enum_number.h"

namespace vesk::runtime::testing {
namespace {

using ServiceStatus = AttachmentServiceStatus;
using Operation = MemoryAttachmentStorage::Operation;

// Drives outbound chunk recovery one step at a time and checks the returned status, the stored
// transfer state and the calls made to storage. A successful recoverNext either finishes one chunk
// or, once the chunks are done, moves the transfer on to uploading, so an upload of n chunks takes
// n + 1 calls. The tests also cover chunks already in storage, retryable and terminal failures,
// and the choice between several waiting uploads. Transfers share one store and storage within a
// test, so the order in which they are created matters.
class ChunkRecovery : public AttachmentServiceTest {};

TEST_F(ChunkRecovery, EncryptsEachMissingChunkThenMovesToUploading) {
    struct Case {
        std::uint64_t size;
        std::uint32_t chunks;
        std::uint64_t lastCiphertext;
    };
    // Sealing adds 29 bytes to a chunk. A file of exactly kChunkBytes is one full chunk, while one
    // byte more gives a second chunk holding a single byte, which is 1 + 29 = 30 bytes sealed.
    for (const Case& c : {Case{kChunkBytes, 1, kChunkBytes + 29}, Case{kChunkBytes + 1, 2, 30}}) {
        SCOPED_TRACE(c.size);
        // GoogleTest has already run SetUp once before the body. Running it again for each size
        // lets both cases use the transfer id "up".
        SetUp();
        const AttachmentTransfer upload = materialReadyUpload("up", c.size);
        ASSERT_EQ(upload.chunkCount, c.chunks);
        for (std::uint32_t index = 0; index < c.chunks; ++index) {
            const AttachmentServiceResult chunk = recovery.recoverNext();
            ASSERT_EQ(chunk.status, ServiceStatus::kChunkDone) << chunk.reason;
            EXPECT_EQ(chunk.chunkIndex, index);
        }
        const AttachmentServiceResult done = recovery.recoverNext();
        EXPECT_EQ(done.status, ServiceStatus::kPhaseAdvanced);
        ASSERT_TRUE(done.transfer);
        EXPECT_EQ(done.transfer->state, stateOf(AttachmentTransferState::Uploading));
        // An upload that has reached Uploading is no longer work for recovery.
        EXPECT_EQ(recovery.recoverNext().status, ServiceStatus::kNothingToDo);
        const auto& last = storage.files.at(MemoryAttachmentStorage::chunkKey({"up", kServiceGeneration}, c.chunks - 1));
        EXPECT_EQ(last.bytes.size(), c.lastCiphertext);
        // The identity recorded for the last chunk must equal the digest of the file in storage,
        // which ties the transfer record to the bytes written.
        EXPECT_EQ(done.transfer->chunks.back().ciphertextIdentity, last.digest);
    }
}

// The first test shows that this size makes two chunks, whereas this upload is set up with 3 as
// its last argument. The mismatch ends in a terminal state, so the next call does not pick the
// upload up again.
TEST_F(ChunkRecovery, SourceOfAnotherShapeFailsForGood) {
    materialReadyUpload("up", kChunkBytes + 1, 3);
    const AttachmentServiceResult result = recovery.recoverNext();
    EXPECT_EQ(result.status, ServiceStatus::kFailedTerminal);
    EXPECT_EQ(result.reason, "attachment_source_shape_invalid");
    EXPECT_EQ(load("up").state, stateOf(AttachmentTransferState::TerminalFailed));
    EXPECT_EQ(recovery.recoverNext().status, ServiceStatus::kNothingToDo);
}

TEST_F(ChunkRecovery, ChunksStoredBeforeTheInterruptionAreOnlyRecorded) {
    const AttachmentTransfer upload = materialReadyUpload("up", 2 * kChunkBytes);
    const AttachmentTransferTarget target{"up", kServiceGeneration};
    const std::vector<std::uint8_t> source = storage.hostFiles.at("host/up");
    for (std::uint32_t index = 0; index < 2; ++index) {
        // Chunk index covers the bytes from index * kChunkBytes on, so index 1 starts at
        // kChunkBytes. The size is an exact multiple, so both slices are full.
        const std::span<const std::uint8_t> plaintext(source.data() + index * kChunkBytes, kChunkBytes);
        const AttachmentCryptoBytesResult sealed =
            encryptor.encryptChunk(upload.opaqueCryptoRecord.bytes(), index, plaintext);
        // The sealed chunk goes straight into storage and the transfer record is not told, which
        // is the state left by a stop between storing and recording.
        ASSERT_TRUE(storage.storeChunk(target, index, sealed.bytes.bytes()).succeeded());
    }
    EXPECT_EQ(recovery.recoverNext().status, ServiceStatus::kChunkDone);
    EXPECT_EQ(recovery.recoverNext().status, ServiceStatus::kChunkDone);
    EXPECT_EQ(recovery.recoverNext().status, ServiceStatus::kPhaseAdvanced);
    // No read of the source means nothing was encrypted again. The two readChunk calls are one for
    // each chunk found in storage.
    EXPECT_EQ(storage.calls[Operation::chunkSource], 0);
    EXPECT_EQ(storage.calls[Operation::readChunk], 2);
}

TEST_F(ChunkRecovery, RetryPendingUploadsAreRetriedOnlyWhileEncrypting) {
    // "uploading" failed while uploading, "encrypting" while encrypting; the first is older.
    materialReadyUpload("uploading", 10);
    // Ten bytes make one chunk, so one chunk step and one phase step bring this upload to
    // uploading before it is made to fail.
    ASSERT_EQ(recovery.recoverNext().status, ServiceStatus::kChunkDone);
    ASSERT_EQ(recovery.recoverNext().status, ServiceStatus::kPhaseAdvanced);
    ASSERT_EQ(store().failAttachmentTransferRetryable({"uploading", kServiceGeneration, "upload_lost"}).status,
              AttachmentTransferStoreStatus::Applied);
    materialReadyUpload("encrypting", 10);
    // Only begins encryption and stores no chunk, so the failure that follows hits an upload that
    // is still encrypting.
    ASSERT_EQ(store()
                  .advanceAttachmentTransfer({"encrypting", kServiceGeneration,
                                              numberOf(AttachmentTransferStep::BeginEncryption), {}, {}, {}})
                  .status,
              AttachmentTransferStoreStatus::Applied);
    ASSERT_EQ(store().failAttachmentTransferRetryable({"encrypting", kServiceGeneration, "disk_busy"}).status,
              AttachmentTransferStoreStatus::Applied);

    const AttachmentServiceResult result = recovery.recoverNext();
    EXPECT_EQ(result.status, ServiceStatus::kChunkDone);
    ASSERT_TRUE(result.transfer);
    // The older upload is passed over, so age alone does not decide which one is taken.
    EXPECT_EQ(result.transfer->transferId, "encrypting");
    EXPECT_EQ(load("uploading").state, stateOf(AttachmentTransferState::RetryPending));
    EXPECT_EQ(recovery.recoverNext().status, ServiceStatus::kPhaseAdvanced);
    // Nothing is left to do even though "uploading" is still waiting for a retry, because that
    // retry does not belong to chunk recovery.
    EXPECT_EQ(recovery.recoverNext().status, ServiceStatus::kNothingToDo);
}

TEST_F(ChunkRecovery, ReadFailureIsRetryableAndTheRetryResumesAtTheSameChunk) {
    materialReadyUpload("up", 2 * kChunkBytes);
    ASSERT_EQ(recovery.recoverNext().status, ServiceStatus::kChunkDone);
    // The failure applies to the next source read only, so the call after it succeeds without any
    // reset. Chunk 0 is already done, so the failing read is for chunk 1.
    storage.failNext[Operation::chunkSource] = AttachmentLocalStorageStatus::failed;
    const AttachmentServiceResult failed = recovery.recoverNext();
    EXPECT_EQ(failed.status, ServiceStatus::kFailedRetryable);
    EXPECT_EQ(failed.reason, "attachment_source_read_failed");
    EXPECT_EQ(failed.chunkIndex, 1U);

    const AttachmentServiceResult resumed = recovery.recoverNext();
    EXPECT_EQ(resumed.status, ServiceStatus::kChunkDone);
    EXPECT_EQ(resumed.chunkIndex, 1U);

    // A source that no longer matches its blob is gone for good.
    materialReadyUpload("other", 10);
    // Three bytes replace the ten that the upload was created with.
    storage.replaceFile(MemoryAttachmentStorage::sourceKey({"other", kServiceGeneration}), {1, 2, 3});
    // This step belongs to "up", whose two chunks are both done. It has to finish before the next
    // call reaches "other".
    EXPECT_EQ(recovery.recoverNext().status, ServiceStatus::kPhaseAdvanced);
    const AttachmentServiceResult unavailable = recovery.recoverNext();
    EXPECT_EQ(unavailable.status, ServiceStatus::kFailedTerminal);
    EXPECT_EQ(unavailable.reason, "attachment_source_unavailable");
}

// Calls recovery for a named target instead of letting it choose. An unknown id, a known id with
// another generation and a transfer in the wrong direction each get a status of their own, so a
// caller can tell them apart.
TEST_F(ChunkRecovery, TargetChecks) {
    materialReadyUpload("up", 10);
    const Download download = storedDownload("env", 10);
    struct Case {
        const char* name;
        AttachmentTransferTarget target;
        ServiceStatus status;
    };
    const Case cases[] = {
        {"missing", {"none", kServiceGeneration}, ServiceStatus::kNotFound},
        {"other generation", {"up", kServiceGeneration + 1}, ServiceStatus::kStaleGeneration},
        {"download", download.target(), ServiceStatus::kNotAllowed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recovery.recoverOutboundAttachmentChunks(c.target).status, c.status);
    }
}

}  // namespace
}  // namespace vesk::runtime::testing
