// Receiving account text messages: 10,000 sealed copies from one trusted sender, each adopted,
// processed (checked, opened, decoded and applied to the conversation) and its acknowledgement
// confirmed, one account transaction per step, on a database file on the machine's disk, beside
// the same number of one-row INSERT transactions with synchronous=FULL on a plain table in the
// same folder: the floor that durable commits set. Three durable commits per envelope put the
// ceiling near 0.33x that rate; the goal is 0.25x in wall time and 0.5 ms of CPU per envelope.
// Run by hand: build/bench/bench_runtime --benchmark_filter=Inbound.
#include "account_runtime/account_key_ceremony.h"
#include "account_runtime/account_security_runtime.h"
#include "core/enum_number.h"
#include "crypto/account/account_keys.h"
#include "crypto_engine/crypto_core_handle.h"
#include "lifecycle_runtime/runtime_lifecycle.h"
#include "runtime/support/memory_secure_key_storage.h"
#include "runtime/support/temp_database.h"
#include "store/account/account_security_runner.h"
#include "store/sqlite_runtime_store.h"

#include "bench_statistics.h"
#include "runtime_account_copies.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <time.h>

namespace {

using namespace vesk::runtime;
using namespace vesk::bench;
namespace crypto = vesk::crypto;

constexpr int kEnvelopes = 10000;
constexpr char kProfile[] = "bench-profile";

// A registered profile that trusts the sender, and the copies waiting for it. Built per run of
// the benchmark (outside the timing) so every run starts from an empty inbox.
struct InboundFixture {
    testing::TempFolder folder;
    std::unique_ptr<SqliteRuntimeStore> store;
    vesk::runtime::testing::MemorySecureKeyStorage keys;
    RuntimeLifecycle lifecycle;
    RuntimeGeneration generation = 0;
    std::vector<AccountInboundEnvelopeV2> copies;
    std::string error;

    InboundFixture() {
        store = SqliteRuntimeStore::open(folder.databaseFile().string(), &error);
        if (store == nullptr) return;
        generation = lifecycle.openGeneration().generation;
        AccountBootstrap bootstrap;
        bootstrap.userId = kOwnUserId;
        bootstrap.securityId = kOwnSecurityId;
        bootstrap.mode = AccountBootstrapMode::registering;
        const std::vector<std::uint8_t> secret = {'b', 'e', 'n', 'c', 'h', 'm', 'a', 'r', 'k', '!'};
        const AccountKeyCeremonyResult registered =
            AccountKeyCeremony(*store, keys, lifecycle, kProfile).prepareRegistration(bootstrap, secret, 2, generation);
        if (registered.status != AccountSecurityStatus::ok) {
            fail("registration failed: " + registered.reason);
            return;
        }

        const CryptoCoreHandle handle;
        const std::vector<std::uint8_t> senderMaster(32, 0x5a);
        crypto::AccountKeyPairs sender = crypto::accountKeysDerive(handle.context(), {senderMaster.data(), 32});
        crypto::AccountKeyPairs own = crypto::accountKeysDerive(handle.context(), {keys.masters[1].data(), 32});
        AccountTrustCommand observe;
        observe.action = AccountTrustAction::observe;
        observe.subjectUserId = kSenderUserId;
        observe.subjectSecurityAccountId = kSenderSecurityId;
        observe.capabilityBundle = bundleOf(sender, kSenderUserId, kSenderSecurityId);
        const AccountSecurityResult trusted =
            AccountSecurityRuntime(*store, keys, lifecycle, kProfile).trust(observe, generation);
        if (trusted.status != AccountSecurityStatus::ok) {
            crypto::accountKeysWipe(&sender);
            crypto::accountKeysWipe(&own);
            fail("trust failed: " + trusted.reason);
            return;
        }
        copies.reserve(kEnvelopes);
        for (int index = 0; index < kEnvelopes; ++index) {
            std::optional<AccountInboundEnvelopeV2> copy = sealedCopy(handle, sender, own.encryption.publicKey, index);
            if (!copy) break;
            copies.push_back(std::move(*copy));
        }
        crypto::accountKeysWipe(&sender);
        crypto::accountKeysWipe(&own);
        if (copies.size() != kEnvelopes) fail("sealing failed");
    }

    void fail(std::string why) {
        error = std::move(why);
        store.reset();
    }
};

// The bare floor: one-row INSERT transactions with synchronous=FULL on a plain WAL table.
class BareInserts {
public:
    explicit BareInserts(const std::filesystem::path& folder) {
        const std::string file = (folder / "bare.sqlite").string();
        ok_ = sqlite3_open(file.c_str(), &db_) == SQLITE_OK &&
              sqlite3_exec(db_,
                           "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                           "CREATE TABLE t(id INTEGER PRIMARY KEY, body BLOB NOT NULL);",
                           nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db_, "INSERT INTO t(body) VALUES(?1);", -1, &insert_, nullptr) == SQLITE_OK;
    }
    ~BareInserts() {
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
    }
    BareInserts(const BareInserts&) = delete;
    BareInserts& operator=(const BareInserts&) = delete;

    bool run(int count) {
        for (int index = 0; ok_ && index < count; ++index) {
            ok_ = sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK &&
                  sqlite3_bind_blob(insert_, 1, body_.data(), static_cast<int>(body_.size()), SQLITE_STATIC) ==
                      SQLITE_OK &&
                  sqlite3_step(insert_) == SQLITE_DONE && sqlite3_reset(insert_) == SQLITE_OK &&
                  sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
        return ok_;
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    bool ok_ = false;
    std::string body_ = std::string(300, 'x');
};

using WallClock = std::chrono::steady_clock;

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Adopt + process + confirm of 10,000 copies against 10,000 bare insert transactions in the same
// folder, interleaved in blocks of 500 so both meet the same disk. Each repetition reports the
// wall-clock rates, their ratio and the thread CPU time per envelope; min and max are taken over
// the repetitions.
void BM_InboundVsBareInserts(benchmark::State& state) {
    constexpr int kBlock = 500;
    for (auto _ : state) {
        state.PauseTiming();
        auto fixture = std::make_unique<InboundFixture>();
        if (fixture->store == nullptr) {
            state.SkipWithError(fixture->error.c_str());
            return;
        }
        BareInserts bare(fixture->folder.path());
        // The account facade lends the runtime its key cache in the product; so does the bench.
        const auto keyCache = std::make_shared<AccountKeyCache>();
        fixture->lifecycle.watchGenerationEnds(keyCache);
        AccountSecurityRuntime runtime(*fixture->store, fixture->keys, fixture->lifecycle, kProfile, keyCache.get());
        state.ResumeTiming();
        WallClock::duration inboundWall{};
        WallClock::duration bareWall{};
        double inboundCpu = 0;
        for (int first = 0; first < kEnvelopes; first += kBlock) {
            const auto t0 = WallClock::now();
            const double c0 = threadCpuSeconds();
            for (int index = first; index < first + kBlock; ++index) {
                const AccountInboundEnvelopeV2& copy = fixture->copies[static_cast<std::size_t>(index)];
                const AccountSecurityResult adopted = runtime.adopt(copy, fixture->generation, 1000, false);
                const AccountSecurityResult processed = runtime.process(copy.accountEnvelopeId, fixture->generation);
                const AccountSecurityResult confirmed =
                    runtime.confirmAck(copy.accountEnvelopeId, copy.messageId, copy.seq, fixture->generation);
                if (adopted.status != AccountSecurityStatus::ok || !processed.applied ||
                    confirmed.status != AccountSecurityStatus::ok) {
                    const std::string why = "envelope " + copy.accountEnvelopeId + " not applied: adopt " +
                                            std::to_string(static_cast<unsigned>(adopted.status)) + " " +
                                            adopted.reason + ", process " +
                                            std::to_string(static_cast<unsigned>(processed.status)) + " " +
                                            processed.reason + ", confirm " +
                                            std::to_string(static_cast<unsigned>(confirmed.status));
                    state.SkipWithError(why.c_str());
                    return;
                }
            }
            const double c1 = threadCpuSeconds();
            const auto t1 = WallClock::now();
            if (!bare.run(kBlock)) {
                state.SkipWithError("bare insert failed");
                return;
            }
            const auto t2 = WallClock::now();
            inboundWall += t1 - t0;
            bareWall += t2 - t1;
            inboundCpu += c1 - c0;
        }
        state.PauseTiming();
        const double inboundSeconds = std::chrono::duration<double>(inboundWall).count();
        const double bareSeconds = std::chrono::duration<double>(bareWall).count();
        state.counters["inbound_per_s"] = kEnvelopes / inboundSeconds;
        state.counters["bare_per_s"] = kEnvelopes / bareSeconds;
        state.counters["ratio"] = bareSeconds / inboundSeconds;
        state.counters["cpu_ms_per_envelope"] = inboundCpu * 1e3 / kEnvelopes;
        fixture.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InboundVsBareInserts)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->Apply(vesk::bench::withMinAndMax);

}  // namespace
