// One chunk step of an upload (applyAttachmentChunk, Pending to Encrypted) on transfers of 8 and
// of 8192 chunks, beside the bare one-row "UPDATE runtime_attachment_chunks" transaction it must
// at least cost, all on one store file in the same run. Wall clock: every step commits.
// Run by hand: build/bench/bench_runtime --benchmark_filter='Chunk'.
//
// The ratios chunk step/bare update for 8 and for 8192 chunks show what a step costs on top of
// its one changed row, and how that grows with the transfer: an upload takes about four steps per
// chunk, so a step that grows with the chunk count makes a large transfer quadratic.
#include "attachment/attachment_transfer.h"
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

constexpr std::uint64_t kChunkGeneration = 7;
constexpr std::int64_t kSteps = 2000;  // iterations of every benchmark, so each has chunks enough
constexpr std::uint32_t kLargeChunks = 8192;
constexpr std::uint32_t kSmallChunks = 8;

// An upload of `chunks` chunks stored and moved to Encrypting through the store.
bool storeEncryptingUpload(SqliteRuntimeStore& store, const std::string& id, std::uint32_t chunks) {
    const std::optional<AttachmentTransfer> created = createOutboundTransfer(id, kChunkGeneration, chunks, {0x01});
    if (!created || store.createAttachmentTransfer(*created).status != AttachmentTransferStoreStatus::Applied) {
        return false;
    }
    AttachmentTransferAdvanceCommand source{id, kChunkGeneration, numberOf(AttachmentTransferStep::StoreSource),
                                            {}, {}, {}};
    source.source = AttachmentStoredBlob{"sources/" + id, "digest-" + id, 262144ULL * chunks};
    AttachmentTransferAdvanceCommand material{id, kChunkGeneration, numberOf(AttachmentTransferStep::CreateMaterial),
                                              {}, AttachmentId{}, SensitiveBytes(std::vector<std::uint8_t>(40, 1))};
    const AttachmentTransferAdvanceCommand encrypt{
        id, kChunkGeneration, numberOf(AttachmentTransferStep::BeginEncryption), {}, {}, {}};
    const AttachmentTransferAdvanceCommand* steps[] = {&source, &material, &encrypt};
    for (const AttachmentTransferAdvanceCommand* command : steps) {
        if (store.advanceAttachmentTransfer(*command).status != AttachmentTransferStoreStatus::Applied) {
            return false;
        }
    }
    return true;
}

struct ChunkFixture {
    vesk::runtime::testing::TempFolder folder;
    std::unique_ptr<SqliteRuntimeStore> store;
    std::string error;
    int runs = 0;  // each run (and repetition) works on uploads of its own

    ChunkFixture() { store = SqliteRuntimeStore::open(folder.databaseFile().string(), &error); }

    bool ready() const { return store != nullptr; }
};

ChunkFixture& chunkFixture() {
    static ChunkFixture instance;
    return instance;
}

// Fresh uploads in Encrypting with chunks enough for every step of one run, all named with
// `prefix`; set up before the timed loop.
bool freshUploads(benchmark::State& state, const std::string& prefix, std::uint32_t chunks) {
    if (!chunkFixture().ready()) {
        state.SkipWithError(chunkFixture().error.c_str());
        return false;
    }
    const std::int64_t uploads = (kSteps + chunks - 1) / chunks;
    for (std::int64_t i = 0; i < uploads; ++i) {
        if (!storeEncryptingUpload(*chunkFixture().store, prefix + std::to_string(i), chunks)) {
            state.SkipWithError("cannot store the uploads");
            return false;
        }
    }
    return true;
}

AttachmentTransferChunkCommand encryptChunk(const std::string& id, std::uint32_t index) {
    return AttachmentTransferChunkCommand{id, kChunkGeneration, numberOf(AttachmentChunkStep::Encrypt), index,
                                          "cipher-" + std::to_string(index),
                                          "chunks/" + id + "/" + std::to_string(index)};
}

void chunkStep(benchmark::State& state, std::uint32_t chunks) {
    const std::string prefix = "run-" + std::to_string(++chunkFixture().runs) + "-";
    if (!freshUploads(state, prefix, chunks)) {
        return;
    }
    SqliteRuntimeStore& store = *chunkFixture().store;
    std::int64_t step = 0;
    for (auto _ : state) {
        const std::uint32_t index = static_cast<std::uint32_t>(step % chunks);
        const AttachmentTransferChunkCommand command = encryptChunk(prefix + std::to_string(step / chunks), index);
        const AttachmentTransferStoreResult result = store.applyAttachmentChunk(command);
        if (result.status != AttachmentTransferStoreStatus::Applied) {
            state.SkipWithError(("chunk step refused: " + result.reason).c_str());
            break;
        }
        ++step;
    }
}

void BM_ChunkStep8(benchmark::State& state) {
    chunkStep(state, kSmallChunks);
}
BENCHMARK(BM_ChunkStep8)->Iterations(kSteps)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ChunkStep8192(benchmark::State& state) {
    chunkStep(state, kLargeChunks);
}
BENCHMARK(BM_ChunkStep8192)->Iterations(kSteps)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The least one chunk step writes: one chunk row changed in its own transaction, by the bare
// statement prepared once, on the store's connection under its lock.
void BM_ChunkBareUpdate(benchmark::State& state) {
    const std::string id = "run-" + std::to_string(++chunkFixture().runs) + "-0";
    if (!freshUploads(state, id.substr(0, id.size() - 1), kLargeChunks)) {
        return;
    }
    StoreState& store = chunkFixture().store->state();
    std::lock_guard lock(store.storeLock);
    sqlite3* connection = store.connection;
    sqlite3_stmt* update = nullptr;
    if (sqlite3_prepare_v2(connection,
                           "UPDATE runtime_attachment_chunks SET state=1,ciphertext_identity=?2,"
                           "ciphertext_storage_key=?2 WHERE transfer_id=?3 AND chunk_index=?1;",
                           -1, &update, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(connection));
        return;
    }
    std::int64_t step = 0;
    for (auto _ : state) {
        const std::string key = "chunks/" + id + "/" + std::to_string(step);
        const bool done = sqlite3_exec(connection, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK &&
                          sqlite3_bind_int64(update, 1, step) == SQLITE_OK &&
                          sqlite3_bind_text(update, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT) ==
                              SQLITE_OK &&
                          sqlite3_bind_text(update, 3, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT) ==
                              SQLITE_OK &&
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
BENCHMARK(BM_ChunkBareUpdate)->Iterations(kSteps)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
