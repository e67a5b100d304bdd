// Download and assembly of a 64 MiB attachment (256 chunks of 256 KiB) through the download
// service: every chunk handed out, stored and recorded Downloaded, then authenticated (read back,
// decrypted, plaintext stored, recorded) and the file assembled and recorded, on a real store file
// and the in-memory attachment storage. Beside it, in the same loop, the crypto core's chunk
// decryption alone over the same 256 chunks (the body of bench_crypto's
// BM_AttachmentChunkDecryptCore): the floor the service cannot go below.
// Run by hand: build/bench/bench_runtime --benchmark_filter='Download'.
//
// Wall clock (every transition commits). Counters: service_MBps, core_MBps and ratio =
// service time / core time; the repetitions' min and max give the spread. The gap is the store's
// per-transition cost (two chunk transitions per chunk) and the storage's copies and digests.
#include "attachment_runtime/attachment_crypto_adapters.h"
#include "attachment_runtime/attachment_descriptor_importer.h"
#include "attachment_runtime/attachment_download_service.h"
#include "bench_statistics.h"
#include "core/enum_number.h"
#include "crypto/attachment/attachment_crypto.h"
#include "crypto/base64.h"
#include "crypto_engine/crypto_core_handle.h"
#include "runtime/support/memory_attachment_storage.h"
#include "runtime/support/temp_database.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace vesk::runtime;
using Clock = std::chrono::steady_clock;
using vesk::runtime::testing::MemoryAttachmentStorage;

constexpr std::uint64_t kDownloadGeneration = 7;
constexpr std::uint32_t kDownloadChunks = 256;
// 256 chunks of 262,144 bytes make 67,108,864 bytes, so the last chunk is a full one.
constexpr std::uint64_t kFileBytes = kDownloadChunks * kAttachmentPlaintextChunkBytes;  // 64 MiB

// Holds one encrypted file and the service that downloads it again and again. Members are
// destroyed in reverse order, so the service goes before the storage, decryptor and store it was
// built on, and the store closes before its folder is removed. The handle likewise precedes the
// decryptor that takes its address.
struct DownloadFixture {
    vesk::runtime::testing::TempFolder folder;
    std::unique_ptr<SqliteRuntimeStore> store;
    CryptoCoreHandle handle;
    AttachmentCryptoChunkDecryptor decryptor{&handle};
    MemoryAttachmentStorage storage;
    std::unique_ptr<AttachmentDownloadService> service;
    std::string body;                               // the descriptor message body
    std::vector<std::vector<std::uint8_t>> sealed;  // the file's encrypted chunks
    vesk::crypto::AttachmentRoleMaterial recipient{};
    int downloads = 0;
    // ready() tests this text for emptiness. The constructor itself clears it only after the last
    // set-up step, so the steps before can simply return.
    std::string error = "set-up failed";

    DownloadFixture() {
        store = SqliteRuntimeStore::open(folder.databaseFile().string(), &error);
        if (!store || !handle.valid()) return;
        service = std::make_unique<AttachmentDownloadService>(*store, *store, storage, decryptor);
        AttachmentCryptoMaterialCreator creator(&handle);
        AttachmentCryptoChunkEncryptor encryptor(&handle);
        const AttachmentMaterialResult material = creator.createMaterial(kFileBytes, {});
        if (material.status != AttachmentMaterialStatus::kCreated) return;
        const AttachmentCryptoBytesResult descriptor =
            AttachmentCryptoDescriptorExporter().exportDescriptor(material.opaqueCryptoRecord.bytes());
        // The body has the form in which a descriptor arrives in a message, so the importer can
        // parse it as received text.
        body = std::string(kAttachmentDescriptorBodyPrefix) +
               vesk::crypto::base64Encode(descriptor.bytes.data(), descriptor.bytes.size());
        std::vector<std::uint8_t> plaintext(kAttachmentPlaintextChunkBytes);
        for (std::uint32_t index = 0; index < kDownloadChunks; ++index) {
            // The pattern shifts with the chunk index, so no two of the 256 chunks hold the same
            // plaintext: byte 100 of chunk 2 is (700 + 2) mod 256 = 190.
            for (std::size_t i = 0; i < plaintext.size(); ++i) plaintext[i] = static_cast<std::uint8_t>(i * 7 + index);
            const AttachmentCryptoBytesResult chunk =
                encryptor.encryptChunk(material.opaqueCryptoRecord.bytes(), index, plaintext);
            if (chunk.status != numberOf(AttachmentChunkEncryptStatus::kEncrypted)) return;
            sealed.emplace_back(chunk.bytes.bytes().begin(), chunk.bytes.bytes().end());
        }
        // This import only yields the recipient's key record for coreDecryptAll; its transfer is
        // never stored, and freshDownload imports the body again under other envelope ids.
        const AttachmentDescriptorImportResult imported = AttachmentCryptoDescriptorImporter().importDescriptor(
            "decode", kDownloadGeneration, body);
        if (!imported.transfer ||
            !vesk::crypto::attachmentReferenceDecode(
                vesk::crypto::CryptoByteSpan{imported.transfer->opaqueCryptoRecord.data(),
                                             imported.transfer->opaqueCryptoRecord.size()},
                &recipient)) {
            return;
        }
        error.clear();
    }
    ~DownloadFixture() { vesk::crypto::attachmentMaterialWipe(&recipient.material); }

    bool ready() const { return error.empty(); }

    // A fresh download of the file, stored with the account descriptor its recording needs.
    bool freshDownload() {
        // Assigning in place keeps the object the service was built with, while the blobs of the
        // previous download are dropped.
        storage = MemoryAttachmentStorage();
        // The counter runs on across iterations and repetitions, which share one store file, so
        // each download gets an envelope id of its own.
        const std::string envelope = "envelope-" + std::to_string(++downloads);
        const AttachmentDescriptorImportResult imported =
            AttachmentCryptoDescriptorImporter().importDescriptor(envelope, kDownloadGeneration, body);
        if (!imported.transfer ||
            store->createAttachmentTransfer(*imported.transfer).status != AttachmentTransferStoreStatus::Applied) {
            return false;
        }
        const std::string id = imported.transfer->transferId;
        // The two rows must agree on envelope, message and client id. The inbox row comes first,
        // since the descriptor row refers to its envelope. seq is one above the highest present,
        // or 1 in an empty table, and the literal generation 7 has to follow kDownloadGeneration
        // if that changes.
        const std::string sql =
            "INSERT INTO account_security_inbox(profile,envelope_id,message_id,seq,immutable,state,reason,sender_id,"
            "client_id) VALUES('profile','" + envelope + "','m-" + envelope +
            "',(SELECT coalesce(max(seq),0)+1 FROM account_security_inbox),X'01',3,'','sender','c-" + envelope + "');"
            "INSERT INTO account_inbound_attachment_descriptors(profile,transfer_id,account_envelope_id,message_id,"
            "conversation_id,client_message_id,sender_user_id,sender_device_id,reply_to_message_id,created_at,"
            "generation,application_metadata) VALUES('profile','" + id + "','" + envelope + "','m-" + envelope +
            "','conv','c-" + envelope + "','sender','device',NULL,'2024-03-01T10:00:00.000000Z',7,X'');";
        StoreState& state = store->state();
        // The raw SQL goes past the store's own methods, so it takes the store's lock itself, and
        // only after createAttachmentTransfer has returned.
        std::lock_guard lock(state.storeLock);
        return sqlite3_exec(state.connection, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // Every chunk downloaded, authenticated and assembled through the service.
    bool downloadAndAssemble() {
        // The service chooses which chunk is due, and its chunkIndex selects the sealed bytes to
        // hand back. The loop ends on kAllDownloaded; a step that is neither that nor a due chunk
        // with its download counts as failure.
        for (;;) {
            const AttachmentDownloadStepResult step = service->resumeNext();
            if (step.status == AttachmentDownloadStepStatus::kAllDownloaded) break;
            if (step.status != AttachmentDownloadStepStatus::kChunkDue || !step.download) return false;
            const AttachmentInboundResult stored = service->storeDownloadedChunk(
                *step.download, numberOf(AttachmentFetchOutcome::kReceived), sealed[step.download->chunkIndex], {});
            if (stored.status != AttachmentInboundStatus::kChunkStored) return false;
        }
        // Each call advances the transfer by one step. An authenticated chunk and the
        // all-authenticated report mean there is more to do, kAssembled ends the work, and another
        // status returns false instead of looping on a transfer that cannot proceed.
        for (;;) {
            const AttachmentInboundResult result = service->assembleNext();
            if (result.status == AttachmentInboundStatus::kAssembled) return true;
            if (result.status != AttachmentInboundStatus::kChunkAuthenticated &&
                result.status != AttachmentInboundStatus::kAllAuthenticated) {
                return false;
            }
        }
    }

    // The core's decryption of the same chunks into a caller-owned buffer.
    bool coreDecryptAll(std::vector<std::uint8_t>& out) {
        // Each chunk overwrites the one before it in the buffer, so `out` needs room for one
        // plaintext chunk, not for the file. The key record was decoded during set-up and costs
        // nothing here.
        for (std::uint32_t index = 0; index < kDownloadChunks; ++index) {
            if (vesk::crypto::attachmentChunkDecrypt(
                    handle.context(), recipient, index,
                    vesk::crypto::CryptoByteSpan{sealed[index].data(), sealed[index].size()},
                    vesk::crypto::CryptoOutSpan{out.data(), out.size()}) != vesk::crypto::kChunkDecryptOk) {
                return false;
            }
        }
        return true;
    }
};

DownloadFixture& downloadFixture() {
    // Built on the first call and kept until the program ends, so the repetitions share one
    // encrypted file and pay for its encryption once, before the timed loop.
    static DownloadFixture instance;
    return instance;
}

void BM_DownloadAndAssemble64MiBVsCoreDecrypt(benchmark::State& state) {
    DownloadFixture& f = downloadFixture();
    if (!f.ready()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    // Allocated once outside the loop, so the core's time includes no allocation of this buffer.
    std::vector<std::uint8_t> out(kAttachmentPlaintextChunkBytes);
    Clock::duration serviceTotal{};
    Clock::duration coreTotal{};
    for (auto _ : state) {
        state.PauseTiming();
        // Creating the transfer and its rows is set-up: it runs with the timer paused and before
        // t0, so neither the reported time nor the counters include it.
        const bool fresh = f.freshDownload();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        // A failed set-up skips the service run, and the check below then reports it.
        const bool served = fresh && f.downloadAndAssemble();
        const auto t1 = Clock::now();
        const bool decrypted = f.coreDecryptAll(out);
        const auto t2 = Clock::now();
        if (!served || !decrypted) {
            state.SkipWithError("download or decryption failed");
            break;
        }
        serviceTotal += t1 - t0;
        coreTotal += t2 - t1;
    }
    const double service = std::chrono::duration<double>(serviceTotal).count();
    const double core = std::chrono::duration<double>(coreTotal).count();
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(kFileBytes);
    // Without a completed iteration both totals are zero; returning here avoids dividing by them.
    if (service <= 0 || core <= 0) return;
    // MB here means 10^6 bytes: two iterations move 134,217,728 bytes, so a service total of 2 s
    // gives about 67 MBps. With a core total of 0.5 s the ratio would be 4.
    state.counters["service_MBps"] = bytes / service / 1e6;
    state.counters["core_MBps"] = bytes / core / 1e6;
    state.counters["ratio"] = service / core;
}
// Two iterations in each of five repetitions make ten downloads. The reported time per iteration
// covers the service run and the core decryption together; only the counters separate them.
BENCHMARK(BM_DownloadAndAssemble64MiBVsCoreDecrypt)
    ->Iterations(2)
    ->Repetitions(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(vesk::bench::withMinAndMax);

}  // namespace
