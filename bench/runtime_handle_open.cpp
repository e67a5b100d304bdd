// Open-time cost of a runtime handle through the C entries: open, open a generation and bind, on a
// new profile and on an existing profile at version 74, each against a bare sqlite3_open_v2 and
// one "PRAGMA user_version;" on a file of the same kind, timed in the same round (wall clock: the
// open writes durably). Run by hand: build/bench/bench_runtime --benchmark_filter=HandleOpen.
//
// Counters per repetition: open_bind_ms (the handle), store_ms (SqliteRuntimeStore::open alone on
// a file of the same kind: the schema creation or validation inside the handle's open), bare_ms,
// ratio (open_bind / bare) and store_share (store / open_bind). The host is the tests' host:
// temporary folders, a logout journal, secrets in memory.
#include "runtime/support/runtime_test_host.h"
#include "store/sqlite_runtime_store.h"

#include "bench_statistics.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace vesk::runtime;
using WallClock = std::chrono::steady_clock;
using vesk::bench::millisecondsOf;

bool openAndBind(testing::RuntimeTestHost& host) {
    VeskRuntimeHandle* handle = nullptr;
    bool bound = host.open(&handle).result.status == VESK_RUNTIME_OPEN_OPENED;
    if (bound) {
        VeskRuntimeOpenGenerationResultV1 generation{sizeof generation, 1, 0, 0, 0, 0, 0};
        const std::string user = testing::kTestUserId;
        bound = vesk_runtime_handle_open_generation_v1(handle, &generation) == 0 &&
                generation.status == VESK_RUNTIME_OPEN_GENERATION_OPENED;
        const VeskRuntimeBindProfileRequestV2 request{sizeof request, 2, 0, 0, generation.generation,
                                                      testing::textView(user), VESK_RUNTIME_CLIENT_WINDOWS, 0};
        VeskRuntimeBindProfileResultV1 result{sizeof result, 1, 0, 0, 0, 0, 0};
        bound = bound && vesk_runtime_handle_bind_profile_v2(handle, &request, &result) == 0 &&
                result.status == VESK_RUNTIME_BIND_BOUND;
    }
    vesk_runtime_handle_close(&handle);
    return bound;
}

bool bareOpen(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_stmt* version = nullptr;
    const bool read =
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA user_version;", -1, &version, nullptr) == SQLITE_OK &&
        sqlite3_step(version) == SQLITE_ROW;
    sqlite3_finalize(version);
    sqlite3_close_v2(db);
    return read;
}

struct Totals {
    WallClock::duration handle{};
    WallClock::duration store{};
    WallClock::duration bare{};
    std::int64_t rounds = 0;

    void report(benchmark::State& state) const {
        state.counters["open_bind_ms"] = millisecondsOf(handle) / static_cast<double>(rounds);
        state.counters["store_ms"] = millisecondsOf(store) / static_cast<double>(rounds);
        state.counters["bare_ms"] = millisecondsOf(bare) / static_cast<double>(rounds);
        state.counters["ratio"] = millisecondsOf(handle) / millisecondsOf(bare);
        state.counters["store_share"] = millisecondsOf(store) / millisecondsOf(handle);
    }

    // One round: the handle, the store alone on `storeFile`, the bare open of `bareFile`.
    bool round(testing::RuntimeTestHost& host, const std::string& storeFile, const std::string& bareFile) {
        const auto t0 = WallClock::now();
        const bool bound = openAndBind(host);
        const auto t1 = WallClock::now();
        const bool stored = SqliteRuntimeStore::open(storeFile) != nullptr;
        const auto t2 = WallClock::now();
        const bool read = bareOpen(bareFile);
        const auto t3 = WallClock::now();
        handle += t1 - t0;
        store += t2 - t1;
        bare += t3 - t2;
        ++rounds;
        return bound && stored && read;
    }
};

// Every round a new profile, a new store file and a new bare file.
void BM_HandleOpenNewProfile(benchmark::State& state) {
    Totals totals;
    for (auto _ : state) {
        testing::RuntimeTestHost host;
        testing::TempFolder scratch;
        const std::string storeFile = scratch.databaseFile().string();
        const std::string bareFile = scratch.path().string() + "/bare.sqlite3";
        if (!totals.round(host, storeFile, bareFile)) {
            state.SkipWithError("open failed");
            return;
        }
    }
    totals.report(state);
}
BENCHMARK(BM_HandleOpenNewProfile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->UseRealTime()
    ->Apply(vesk::bench::withMinAndMax);

// One profile opened and bound once before; every round opens it again.
void BM_HandleOpenExistingProfile(benchmark::State& state) {
    testing::RuntimeTestHost host;
    if (!openAndBind(host)) {
        state.SkipWithError("cannot prepare the profile");
        return;
    }
    const std::string file = host.databaseFile();
    Totals totals;
    for (auto _ : state) {
        if (!totals.round(host, file, file)) {
            state.SkipWithError("open failed");
            return;
        }
    }
    totals.report(state);
}
BENCHMARK(BM_HandleOpenExistingProfile)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->UseRealTime()
    ->Apply(vesk::bench::withMinAndMax);

}  // namespace
