// The preflight's checks and its one storage write plus one transition, over the real store and
// the in-memory storage.
#include "attachment_service_fixture.h"

#include "attachment/attachment_transfer.h"
#include "core/enum_number.h"

namespace vesk::runtime::testing {
namespace {

using StoreStatus = AttachmentTransferStoreStatus;
using Operation = MemoryAttachmentStorage::Operation;

// Gives the tests below a bare upload with neither source nor material, the opposite starting
// point to materialReadyUpload, so that a refusal can be tied to what the transfer still lacks.
class Preflight : public AttachmentServiceTest {
protected:
    // An upload in AwaitingSource.
    void newUpload(const std::string& id, std::uint32_t chunks = 1) {
        std::optional<AttachmentTransfer> created = createOutboundTransfer(id, kServiceGeneration, chunks, {});
        // An ASSERT returns from this helper and not from the calling test, which runs on into its
        // own checks after a failure here.
        ASSERT_TRUE(created);
        ASSERT_EQ(store().createAttachmentTransfer(*created).status, StoreStatus::Applied);
    }
};

TEST_F(Preflight, CheckAnswersTheLoadedTransfer) {
    newUpload("up");
    struct Case {
        const char* name;
        AttachmentTransferTarget target;
        StoreStatus status;
        const char* reason;
    };
    // The first two targets are refused for their form, which is why generation 0 fails even with
    // the id of an upload that exists. An empty reason is compared as well: those two answers must
    // carry no text.
    const Case cases[] = {
        {"generation 0, before the store", {"up", 0}, StoreStatus::InvalidCommand, "invalid_attachment_transfer_target"},
        {"empty id", {"", kServiceGeneration}, StoreStatus::InvalidCommand, "invalid_attachment_transfer_target"},
        {"missing", {"none", kServiceGeneration}, StoreStatus::NotFound, "attachment_transfer_not_found"},
        {"other generation", {"up", kServiceGeneration + 1}, StoreStatus::GenerationMismatch, ""},
        {"current", {"up", kServiceGeneration}, StoreStatus::AlreadyApplied, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AttachmentTransferStoreResult result = preflight.check(c.target);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason, c.reason);
    }
}

TEST_F(Preflight, StoringTheSourceAgainTellsTheSameBlobFromAnother) {
    newUpload("up");
    const AttachmentTransferTarget target{"up", kServiceGeneration};
    // Both files are three bytes long, so a comparison by length could not tell them apart; the
    // contents decide between AlreadyApplied and Conflict.
    storage.hostFiles["a"] = {1, 2, 3};
    storage.hostFiles["b"] = {4, 5, 6};
    EXPECT_EQ(preflight.storeSource(target, "a").status, StoreStatus::Applied);
    EXPECT_EQ(preflight.storeSource(target, "a").status, StoreStatus::AlreadyApplied);
    EXPECT_EQ(preflight.storeSource(target, "b").status, StoreStatus::Conflict);
    EXPECT_EQ(preflight.storeSource({"up", kServiceGeneration + 1}, "a").status, StoreStatus::GenerationMismatch);
    // The refused calls must leave the first source in place.
    const AttachmentTransfer stored = load("up");
    ASSERT_TRUE(stored.source);
    EXPECT_EQ(stored.source->contentIdentity, MemoryAttachmentStorage::digestOf(storage.hostFiles["a"]));
}

TEST_F(Preflight, ChangesRefusedOutsideTheirStates) {
    newUpload("fresh");
    const AttachmentTransfer ready = materialReadyUpload("ready", 10);
    const AttachmentTransferTarget fresh{"fresh", kServiceGeneration};
    const AttachmentTransferTarget target{"ready", kServiceGeneration};
    const AttachmentId id = *ready.attachmentId;
    // The fresh upload has no source yet, so even well-formed material is refused. On the ready
    // one the same id and record count as a repeat.
    EXPECT_EQ(preflight.attachMaterial(fresh, id, ready.opaqueCryptoRecord.bytes()).status, StoreStatus::NotAllowed);
    EXPECT_EQ(preflight.attachMaterial(target, id, ready.opaqueCryptoRecord.bytes()).status,
              StoreStatus::AlreadyApplied);
    // Having material is not enough to take a chunk: the BeginEncryption step below has to come
    // first.
    EXPECT_EQ(preflight.storeEncryptedChunk(target, 0, std::vector<std::uint8_t>(30, 1)).status,
              StoreStatus::NotAllowed);

    ASSERT_EQ(store()
                  .advanceAttachmentTransfer({"ready", kServiceGeneration,
                                              numberOf(AttachmentTransferStep::BeginEncryption), {}, {}, {}})
                  .status,
              StoreStatus::Applied);
    // A 10-byte file has one chunk, index 0, so index 1 is out of range.
    EXPECT_EQ(preflight.storeEncryptedChunk(target, 1, std::vector<std::uint8_t>(30, 1)).status,
              StoreStatus::InvalidCommand);
    EXPECT_EQ(preflight.checkStoredChunk(target, 0).status, StoreStatus::NotFound);
    // The injected fault hits one call. The same bytes are then Applied, so a failed write must
    // leave nothing behind that blocks the retry.
    storage.failNext[Operation::storeChunk] = AttachmentLocalStorageStatus::failed;
    EXPECT_EQ(preflight.storeEncryptedChunk(target, 0, std::vector<std::uint8_t>(30, 1)).status,
              StoreStatus::StorageFailed);
    EXPECT_EQ(preflight.storeEncryptedChunk(target, 0, std::vector<std::uint8_t>(30, 1)).status, StoreStatus::Applied);
    // Same index and same length, but other bytes: the chunk stored first has to stand, which the
    // next check confirms.
    EXPECT_EQ(preflight.storeEncryptedChunk(target, 0, std::vector<std::uint8_t>(30, 2)).status, StoreStatus::Conflict);
    EXPECT_EQ(preflight.checkStoredChunk(target, 0).status, StoreStatus::AlreadyApplied);
}

}  // namespace
}  // namespace vesk::runtime::testing
