// The per-chunk upload cycle of the upload service (next chunk, which opens an attempt, then the
// accepted report, which records the chunk Uploaded) over one 256-chunk transfer, beside the bare
// one-row "UPDATE runtime_attachment_chunks" transaction it must at least cost, each on a store
// file of its own in the same run. Wall clock: every step commits.
// Run by hand, repetitions interleaved: build/bench/bench_runtime
// --benchmark_filter='UploadCycle|UploadBareUpdate' --benchmark_enable_random_interleaving=true
//
// The ratio cycle/bare update shows what one chunk's round trip costs on top of its one changed
// row; it takes two transactions (attempt opened, attempt completed) and two transfer loads.
#include "attachment/attachment_transfer.h"
#include "attachment_runtime/attachment_upload_service.h"
#include "bench_statistics.h"
#include "core/enum_number.h"
#include "runtime/support/temp_database.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace vesk::runtime;

constexpr std::uint64_t kUploadGeneration = 7;
constexpr std::uint32_t kUploadChunks = 256;
constexpr const char* kTransferId = "upload";

// The host's storage as far as uploading reaches it: every stored chunk reads back as a buffer of
// the asked length. The host's own read cost is not the runtime's.
class ChunkReadingStorage final : public AttachmentLocalStoragePort {
public:
    AttachmentLocalStorageResult storeSource(const AttachmentTransferTarget&, std::string_view) override {
        return {};
    }
    AttachmentLocalStorageResult cacheMedia(std::string_view) override { return {}; }
    AttachmentLocalStorageResult snapshotCachedSource(const AttachmentTransferTarget&,
                                                      const AttachmentStoredBlob&) override {
        return {};
    }
    AttachmentLocalStorageResult readCachedMedia(const AttachmentStoredBlob&) override { return {}; }
    AttachmentLocalStorageResult storeChunk(const AttachmentTransferTarget&, std::uint32_t,
                                            std::span<const std::uint8_t>) override {
        return {};
    }
    AttachmentLocalStorageResult readChunk(const AttachmentTransferTarget&, std::uint32_t) override { return {}; }
    AttachmentLocalBytesResult chunkSource(const AttachmentStoredBlob&, std::uint64_t, std::uint64_t) override {
        return {};
    }
    AttachmentLocalBytesResult readStoredChunk(const AttachmentStoredBlob& chunk) override {
        return {AttachmentLocalStorageStatus::ok, SensitiveBytes(std::vector<std::uint8_t>(chunk.byteLength, 0x5A)),
                {}};
    }
    AttachmentLocalStorageResult storeAuthenticatedChunk(const AttachmentTransferTarget&, std::uint32_t,
                                                         std::span<const std::uint8_t>) override {
        return {};
    }
    AttachmentLocalStorageResult assembleAuthenticatedChunks(const AttachmentTransferTarget&,
                                                             std::uint32_t) override {
        return {};
    }
    bool supportsInboundAttachments() const override { return false; }
};

// The store file of `folder` holding one upload of kUploadChunks full chunks, every chunk Encrypted, in
// Uploading; null with `error` set when it cannot be made.
std::unique_ptr<SqliteRuntimeStore> makeUploadingStore(vesk::runtime::testing::TempFolder& folder, std::string& error) {
    std::unique_ptr<SqliteRuntimeStore> store = SqliteRuntimeStore::open(folder.databaseFile().string(), &error);
    if (!store) return nullptr;
    const std::optional<AttachmentTransfer> created =
        createOutboundTransfer(kTransferId, kUploadGeneration, kUploadChunks, {1});
    if (!created || store->createAttachmentTransfer(*created).status != AttachmentTransferStoreStatus::Applied) {
        error = "cannot create the upload";
        return nullptr;
    }
    const auto advance = [&](AttachmentTransferStep step, AttachmentTransferAdvanceCommand command) {
        command.transferId = kTransferId;
        command.generation = kUploadGeneration;
        command.step = numberOf(step);
        return store->advanceAttachmentTransfer(command).status == AttachmentTransferStoreStatus::Applied;
    };
    AttachmentTransferAdvanceCommand source;
    source.source = AttachmentStoredBlob{"sources/upload", std::string(64, 'a'), 262144ULL * kUploadChunks};
    AttachmentTransferAdvanceCommand material;
    material.attachmentId = AttachmentId{};
    material.opaqueCryptoRecord = SensitiveBytes(std::vector<std::uint8_t>(40, 1));
    bool ready = advance(AttachmentTransferStep::StoreSource, std::move(source)) &&
                 advance(AttachmentTransferStep::CreateMaterial, std::move(material)) &&
                 advance(AttachmentTransferStep::BeginEncryption, {});
    for (std::uint32_t index = 0; ready && index < kUploadChunks; ++index) {
        const AttachmentTransferChunkCommand encrypted{kTransferId, kUploadGeneration,
                                                       numberOf(AttachmentChunkStep::Encrypt), index,
                                                       "cipher-" + std::to_string(index),
                                                       "chunks/" + std::to_string(index)};
        ready = store->applyAttachmentChunk(encrypted).status == AttachmentTransferStoreStatus::Applied;
    }
    if (!ready || !advance(AttachmentTransferStep::BeginUpload, {})) {
        error = "cannot move the upload to Uploading";
        return nullptr;
    }
    return store;
}

// makeUploadingStore for one benchmark run; null, with the run skipped, when it cannot be made.
std::unique_ptr<SqliteRuntimeStore> uploadingStore(benchmark::State& state, vesk::runtime::testing::TempFolder& folder) {
    std::string error;
    std::unique_ptr<SqliteRuntimeStore> store = makeUploadingStore(folder, error);
    if (!store) state.SkipWithError(error.c_str());
    return store;
}

void BM_UploadCycle(benchmark::State& state) {
    vesk::runtime::testing::TempFolder folder;
    const std::unique_ptr<SqliteRuntimeStore> store = uploadingStore(state, folder);
    if (!store) return;
    ChunkReadingStorage storage;
    AttachmentUploadService uploads(*store, storage);
    for (auto _ : state) {
        const AttachmentUploadStepResult next = uploads.nextChunkToUpload();
        if (next.status != AttachmentUploadStepStatus::kChunkDue) {
            state.SkipWithError(("no chunk due: " + next.reason).c_str());
            break;
        }
        const AttachmentChunkUpload& upload = *next.upload;
        const AttachmentServiceResult applied = uploads.applyChunkUploadResult(
            upload, {0, upload.ciphertextIdentity, static_cast<std::uint64_t>(upload.ciphertext.size())});
        if (applied.status != AttachmentServiceStatus::kDone) {
            state.SkipWithError(("report refused: " + applied.reason).c_str());
            break;
        }
    }
}
BENCHMARK(BM_UploadCycle)
    ->Iterations(kUploadChunks)
    ->Repetitions(15)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Apply(vesk::bench::withMinAndMax);

// The least one cycle writes: one chunk row changed in its own transaction, by the bare statement
// prepared once, on the store's connection under its lock.
void BM_UploadBareUpdate(benchmark::State& state) {
    vesk::runtime::testing::TempFolder folder;
    const std::unique_ptr<SqliteRuntimeStore> store = uploadingStore(state, folder);
    if (!store) return;
    StoreState& shared = store->state();
    std::lock_guard lock(shared.storeLock);
    sqlite3* connection = shared.connection;
    sqlite3_stmt* update = nullptr;
    if (sqlite3_prepare_v2(connection,
                           "UPDATE runtime_attachment_chunks SET state=2 WHERE transfer_id=?2 AND chunk_index=?1;", -1,
                           &update, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(connection));
        return;
    }
    std::int64_t step = 0;
    for (auto _ : state) {
        const bool done = sqlite3_exec(connection, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK &&
                          sqlite3_bind_int64(update, 1, step) == SQLITE_OK &&
                          sqlite3_bind_text(update, 2, kTransferId, -1, SQLITE_STATIC) == SQLITE_OK &&
                          sqlite3_step(update) == SQLITE_DONE && sqlite3_changes(connection) == 1 &&
                          sqlite3_reset(update) == SQLITE_OK &&
                          sqlite3_exec(connection, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!done) {
            state.SkipWithError(sqlite3_errmsg(connection));
            sqlite3_exec(connection, "ROLLBACK;", nullptr, nullptr, nullptr);
            break;
        }
        ++step;
    }
    sqlite3_finalize(update);
}
BENCHMARK(BM_UploadBareUpdate)
    ->Iterations(kUploadChunks)
    ->Repetitions(15)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Apply(vesk::bench::withMinAndMax);

}  // namespace
