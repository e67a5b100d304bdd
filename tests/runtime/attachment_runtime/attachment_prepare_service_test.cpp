// The prepare service over the real store and crypto core and the in-memory storage.
#include "attachment_service_fixture.h"

#include "core/enum_number.h"

#include "attachment_runtime/attachment_prepare_service.h"
#include "attachment_runtime/media_cache_service.h"
#include "attachment_runtime/media_reuse_service.h"
#include "runtime/support/memory_secure_key_storage.h"

#include <functional>
#include <optional>

namespace vesk::runtime::testing {
namespace {

using PrepareStatus = AttachmentOutboundPrepareStatus;
using Operation = MemoryAttachmentStorage::Operation;
using TransferState = AttachmentTransferState;

constexpr std::uint64_t kLargest = kAttachmentSourceMaxBytes;

// The real creator, or a forced answer.
class ScriptedCreator final : public AttachmentMaterialCreatorPort {
public:
    // Keeps a reference, so the real creator has to outlive this object; in PrepareService it is a
    // member of the base fixture, which is built first and destroyed last.
    explicit ScriptedCreator(AttachmentMaterialCreatorPort& real) : real_(real) {}
    // Counts forced answers as well. A forced status skips the real creator and comes back with
    // empty material; otherwise the material is real and just its reported chunk size may be
    // overridden, which lets a test hand over a real record with a wrong shape.
    AttachmentMaterialResult createMaterial(std::uint64_t size, std::span<const std::uint8_t> metadata) override {
        ++calls;
        if (forced) return {*forced, {}, 0, 0, 0, {}};
        AttachmentMaterialResult material = real_.createMaterial(size, metadata);
        if (chunkSize) material.chunkSize = *chunkSize;
        return material;
    }
    // Stays in force until it is reset, unlike the storage's failNext, which fails a single call.
    std::optional<AttachmentMaterialStatus> forced;
    std::optional<std::uint32_t> chunkSize;
    int calls = 0;

private:
    AttachmentMaterialCreatorPort& real_;
};

// The in-memory storage, except that a source path "sized:<n>" stores a source of n bytes
// without holding them, so the largest file needs no memory.
class SizedSourceStorage final : public AttachmentLocalStoragePort {
public:
    explicit SizedSourceStorage(MemoryAttachmentStorage& memory) : memory_(memory) {}
    AttachmentLocalStorageResult storeSource(const AttachmentTransferTarget& target, std::string_view path) override {
        if (path.rfind("sized:", 0) != 0) return memory_.storeSource(target, path);
        // Skips the 6 characters of the prefix: "sized:2147483648" gives 2147483648. stoull throws
        // when no digits follow.
        const std::uint64_t size = std::stoull(std::string(path.substr(6)));
        // memory_ gets no bytes for this source, so a test can check the transfer's record but
        // must not go on to read its chunks.
        return {AttachmentLocalStorageStatus::ok,
                AttachmentStoredBlob{MemoryAttachmentStorage::sourceKey(target), std::string(64, 'a'), size},
                {}};
    }
    // From here on each call goes straight to memory_, so host files and forced failures set on
    // the fixture's storage take effect through this wrapper too.
    AttachmentLocalStorageResult cacheMedia(std::string_view path) override { return memory_.cacheMedia(path); }
    AttachmentLocalStorageResult snapshotCachedSource(const AttachmentTransferTarget& target,
                                                      const AttachmentStoredBlob& cached) override {
        return memory_.snapshotCachedSource(target, cached);
    }
    AttachmentLocalStorageResult readCachedMedia(const AttachmentStoredBlob& cached) override {
        return memory_.readCachedMedia(cached);
    }
    AttachmentLocalStorageResult storeChunk(const AttachmentTransferTarget& target, std::uint32_t index,
                                            std::span<const std::uint8_t> ciphertext) override {
        return memory_.storeChunk(target, index, ciphertext);
    }
    AttachmentLocalStorageResult readChunk(const AttachmentTransferTarget& target, std::uint32_t index) override {
        return memory_.readChunk(target, index);
    }
    AttachmentLocalBytesResult chunkSource(const AttachmentStoredBlob& source, std::uint64_t offset,
                                           std::uint64_t length) override {
        return memory_.chunkSource(source, offset, length);
    }
    AttachmentLocalBytesResult readStoredChunk(const AttachmentStoredBlob& chunk) override {
        return memory_.readStoredChunk(chunk);
    }
    AttachmentLocalStorageResult storeAuthenticatedChunk(const AttachmentTransferTarget& target, std::uint32_t index,
                                                         std::span<const std::uint8_t> plaintext) override {
        return memory_.storeAuthenticatedChunk(target, index, plaintext);
    }
    AttachmentLocalStorageResult assembleAuthenticatedChunks(const AttachmentTransferTarget& target,
                                                             std::uint32_t chunkCount) override {
        return memory_.assembleAuthenticatedChunks(target, chunkCount);
    }
    bool supportsInboundAttachments() const override { return memory_.supportsInboundAttachments(); }

private:
    // SetUp assigns a fresh value to the same storage object between cases, so this reference
    // stays valid.
    MemoryAttachmentStorage& memory_;
};

class PrepareService : public AttachmentServiceTest {
protected:
    AttachmentTransferTarget target(const std::string& id = "up") const { return {id, kServiceGeneration}; }

    // Writes the host file with exactly the declared size first, so a size mismatch can come only
    // from an earlier call with the same id whose source is already stored. Each call overwrites
    // the host file of that id.
    AttachmentOutboundPrepareResult prepareFile(std::uint64_t size, std::vector<std::uint8_t> metadata = {'m'},
                                                const std::string& id = "up") {
        storage.hostFiles["host/" + id] = patternBytes(size);
        return prepare.prepare(target(id), size, "host/" + id, metadata);
    }

    // A media cache entry of `size` bytes under the source "photo".
    MediaCacheEntry cached(std::uint64_t size, std::vector<std::uint8_t> metadata = {'m'}) {
        storage.hostFiles["host/photo"] = patternBytes(size, 3);
        MediaCacheResult published = cache.publish("photo", "host/photo", metadata);
        EXPECT_EQ(published.status, MediaCacheStatus::kReady) << published.reason;
        return published.entry.value_or(MediaCacheEntry{});
    }

    // Members are built in the order of declaration, and some take references to earlier ones:
    // scripted and sized must come before the preflight and the service that use them.
    ScriptedCreator scripted{creator};
    SizedSourceStorage sized{storage};
    AttachmentTransferPreflight sizedPreflight{store(), sized};
    AttachmentPrepareService prepare{store(), sizedPreflight, scripted};
    // Works on the plain storage, which is the object that sized forwards to, so media cached here
    // is found when prepareCached asks through sized.
    MediaCacheService cache{store(), storage};
    MemorySecureKeyStorage secureKeys;
    // Uses the real creator and not scripted, so material made for reuse is not counted in
    // scripted.calls.
    MediaReuseService reuse{store(), secureKeys, handle, creator};
};

struct Expect {
    PrepareStatus status;
    std::string reason;
    std::optional<TransferState> state;  // of the stored transfer "up"; empty: none stored
};

TEST_F(PrepareService, PrepareAnswers) {
    struct Case {
        const char* name;
        // Run inside the loop after the reset, so each lambda starts from empty tables and an
        // unforced creator.
        std::function<AttachmentOutboundPrepareResult()> run;
        Expect expect;
    };
    const std::vector<uint8_t> other{'o'};
    const std::vector<Case> cases = {
        {"2^31 bytes give 8192 chunks",
         [this] {
             AttachmentOutboundPrepareResult result =
                 this->prepare.prepare(this->target(), kLargest, "sized:" + std::to_string(kLargest), {});
             // 2147483648 bytes over 8192 chunks are 262144 bytes each. The fallback of 0 makes a
             // missing transfer fail the comparison instead of being dereferenced.
             EXPECT_EQ(result.transfer ? result.transfer->chunkCount : 0u, kAttachmentMaxChunkCount);
             return result;
         },
         {PrepareStatus::kApplied, "", TransferState::MaterialReady}},
        {"2^31 + 1 bytes are refused",
         [this] {
             // One byte over the limit is refused before a transfer is written, which is why no
             // state is expected.
             return this->prepare.prepare(this->target(), kLargest + 1, "sized:" + std::to_string(kLargest + 1), {});
         },
         {PrepareStatus::kInvalid, "invalid_attachment_prepare_request", std::nullopt}},
        {"0 bytes are refused",
         [this] { return this->prepare.prepare(this->target(), 0, "host/up", {}); },
         {PrepareStatus::kInvalid, "invalid_attachment_prepare_request", std::nullopt}},
        {"16385 bytes of metadata are refused",
         [this] { return this->prepareFile(10, std::vector<std::uint8_t>(16385, 1)); },
         {PrepareStatus::kInvalid, "invalid_attachment_prepare_request", std::nullopt}},
        {"a repeat after success answers 1 without new material",
         [this] {
             EXPECT_EQ(this->prepareFile(10).status, PrepareStatus::kApplied);
             AttachmentOutboundPrepareResult again = this->prepareFile(10);
             EXPECT_EQ(this->scripted.calls, 1);
             return again;
         },
         {PrepareStatus::kNothingLeft, "", TransferState::MaterialReady}},
        {"other metadata in state 0 conflicts",
         [this] {
             // Fails while storing the source, after the transfer was written with metadata 'm',
             // so the second call has a record to disagree with.
             this->storage.failNext[Operation::storeSource] = AttachmentLocalStorageStatus::failed;
             EXPECT_EQ(this->prepareFile(10).status, PrepareStatus::kStoreSourceFailed);
             return this->prepareFile(10, {'o'});
         },
         {PrepareStatus::kConflict, "attachment_transfer_identity_conflict", TransferState::AwaitingSource}},
        {"other metadata in state 1 conflicts",
         [this] {
             this->scripted.forced = AttachmentMaterialStatus::kEngineUnavailable;
             const AttachmentOutboundPrepareResult first = this->prepareFile(10);
             EXPECT_EQ(first.status, PrepareStatus::kMaterialRetryable);
             EXPECT_EQ(first.reason, "attachment_material_create_retryable");
             // Lifted before the second call, so the conflict comes from the metadata and not from
             // a creator that is still failing.
             this->scripted.forced.reset();
             return this->prepareFile(10, {'o'});
         },
         {PrepareStatus::kConflict, "attachment_transfer_identity_conflict", TransferState::SourceStored}},
        {"other metadata once the material is there answers 1",
         [this] {
             EXPECT_EQ(this->prepareFile(10).status, PrepareStatus::kApplied);
             // Metadata is no longer compared once material is attached, so 'o' gets the same
             // answer as a plain repeat; the two metadata conflicts above show the comparison in
             // the earlier states.
             return this->prepareFile(10, {'o'});
         },
         {PrepareStatus::kNothingLeft, "", TransferState::MaterialReady}},
        {"another chunk count conflicts",
         [this] {
             EXPECT_EQ(this->prepareFile(10).status, PrepareStatus::kApplied);
             // 10 bytes are one chunk and kChunkBytes + 1 bytes are two. The count is compared
             // even after the material is attached, unlike the metadata.
             return this->prepareFile(kChunkBytes + 1);
         },
         {PrepareStatus::kConflict, "attachment_transfer_identity_conflict", TransferState::MaterialReady}},
        {"another length with the same chunk count in state 1 is a source mismatch",
         [this] {
             this->scripted.forced = AttachmentMaterialStatus::kOutOfMemory;
             EXPECT_EQ(this->prepareFile(10).status, PrepareStatus::kMaterialRetryable);
             this->scripted.forced.reset();
             // 10 and 11 bytes are both one chunk, so the count agrees and the difference is found
             // later, against the size of the source already stored.
             return this->prepareFile(11);
         },
         {PrepareStatus::kSourceRefused, "attachment_source_size_mismatch", TransferState::SourceStored}},
        {"a creator's wrong chunk shape leaves state 1",
         [this] {
             // The creator reports success here, so the refusal shows that the service checks the
             // chunk shape itself before attaching the material.
             this->scripted.chunkSize = 65536;
             return this->prepareFile(10);
         },
         {PrepareStatus::kMaterialRejected, "attachment_material_shape_invalid", TransferState::SourceStored}},
        {"a refused material leaves state 1",
         [this] {
             this->scripted.forced = AttachmentMaterialStatus::kRefused;
             return this->prepareFile(10);
         },
         {PrepareStatus::kMaterialRejected, "attachment_material_create_rejected", TransferState::SourceStored}},
        {"a missing host file is not taken",
         [this] { return this->prepare.prepare(this->target(), 10, "host/none", {}); },
         {PrepareStatus::kSourceRefused, "", TransferState::AwaitingSource}},
        {"a terminally failed transfer with its source conflicts",
         [this] {
             // The failing creator stops the transfer with its source stored; it is then failed
             // for good through the store, and a working creator must not revive it.
             this->scripted.forced = AttachmentMaterialStatus::kEngineUnavailable;
             this->prepareFile(10);
             this->scripted.forced.reset();
             EXPECT_EQ(this->store().failAttachmentTransferTerminal({"up", kServiceGeneration, "x"}).status,
                       AttachmentTransferStoreStatus::Applied);
             return this->prepareFile(10);
         },
         {PrepareStatus::kConflict, "attachment_prepare_state_conflict", TransferState::TerminalFailed}},
        {"a cached entry is prepared from the cache",
         [this] {
             const MediaCacheEntry entry = this->cached(kChunkBytes + 1);
             AttachmentOutboundPrepareResult result = this->prepare.prepareCached(this->target(), entry);
             EXPECT_TRUE(result.transfer && result.transfer->source &&
                         result.transfer->source->contentIdentity == entry.contentIdentity);
             return result;
         },
         {PrepareStatus::kApplied, "", TransferState::MaterialReady}},
        {"reused material is attached as it is",
         [this] {
             const MediaCacheEntry entry = this->cached(1000);
             const MediaReuseResult material = this->reuse.resolveMaterial(entry);
             EXPECT_TRUE(material.material.has_value());
             // The lambda has to return a result, and EXPECT has already recorded the failure, so
             // this return only avoids reading an empty optional.
             if (!material.material) return AttachmentOutboundPrepareResult{};
             AttachmentOutboundPrepareResult result = this->prepare.prepareReused(this->target(), entry, *material.material);
             EXPECT_EQ(this->scripted.calls, 0);
             EXPECT_TRUE(result.transfer && result.transfer->attachmentId == material.material->attachmentId);
             return result;
         },
         {PrepareStatus::kApplied, "", TransferState::MaterialReady}},
        {"reused material with one metadata byte different conflicts",
         [this] {
             const MediaCacheEntry entry = this->cached(1000);
             MediaReuseResult material = this->reuse.resolveMaterial(entry);
             EXPECT_TRUE(material.material.has_value());
             if (!material.material) return AttachmentOutboundPrepareResult{};
             // Turns 'm' (0x6D) into 'l' (0x6C), so the material no longer matches the entry's
             // metadata. The conflict is found before a transfer is written.
             material.material->applicationMetadata[0] ^= 1;
             return this->prepare.prepareReused(this->target(), entry, *material.material);
         },
         {PrepareStatus::kConflict, "attachment_reuse_material_conflict", std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // SetUp clears the tables and the storage but not this creator, whose forced answer, chunk
        // size and count would otherwise carry over from the case before.
        scripted.forced.reset();
        scripted.chunkSize.reset();
        scripted.calls = 0;
        const AttachmentOutboundPrepareResult result = c.run();
        EXPECT_EQ(result.status, c.expect.status) << result.reason;
        // An empty expected reason means not compared, as for the missing host file, except for
        // kApplied, where the reason has to be empty.
        if (!c.expect.reason.empty() || c.expect.status == PrepareStatus::kApplied) {
            EXPECT_EQ(result.reason, c.expect.reason);
        }
        const AttachmentTransferLoadResult stored = store().loadAttachmentTransfer("up");
        if (c.expect.state) {
            ASSERT_TRUE(stored.transfer.has_value());
            EXPECT_EQ(stored.transfer->state, numberOf(*c.expect.state));
        } else {
            // Asks for the status none, and not merely for an absent transfer, so a load that
            // failed would not pass as nothing stored.
            EXPECT_EQ(stored.status, RecordLoadStatus::none);
        }
    }
}

TEST_F(PrepareService, RecoverNextFinishesAStoredSource) {
    scripted.forced = AttachmentMaterialStatus::kEngineUnavailable;
    ASSERT_EQ(prepareFile(10).status, PrepareStatus::kMaterialRetryable);
    storage.failNext[Operation::storeSource] = AttachmentLocalStorageStatus::failed;
    ASSERT_EQ(prepareFile(10, {'m'}, "waiting").status, PrepareStatus::kStoreSourceFailed);
    // A recovery that fails in passing leaves "up" where it was, so the next call can take it up
    // again.
    EXPECT_EQ(prepare.recoverNext().status, PrepareStatus::kMaterialRetryable);
    scripted.forced.reset();
    const AttachmentOutboundPrepareResult recovered = prepare.recoverNext();
    EXPECT_EQ(recovered.status, PrepareStatus::kApplied) << recovered.reason;
    EXPECT_EQ(load("up").state, numberOf(TransferState::MaterialReady));
    // "waiting" is still there but has no stored source to work from, so recoverNext passes it
    // over and leaves its state alone.
    EXPECT_EQ(prepare.recoverNext().status, PrepareStatus::kNothingToRecover);
    EXPECT_EQ(load("waiting").state, numberOf(TransferState::AwaitingSource));
}

}  // namespace
}  // namespace vesk::runtime::testing
