// Open-time cost of the runtime schema migration on real files, with the connection set up as the
// store sets it (synchronous FULL, foreign keys on). Run by hand: build/bench/bench_runtime.
//
// The final stage runs at every open. On a current file an open is the version-47 validator chain
// plus the final stage plus the commit, so BM_OpenCurrentFile - BM_ValidatorChainV47 is the final
// stage and the commit (BM_ValidatorChainV58 is the larger part of that stage). On a newly built
// file BM_MigrateFrom73 is the step to 74 plus the final stage.
//
// The two goals, each against a baseline timed in the same run and interleaved with it (wall
// clock: commits are durable), reported per repetition with min and max over the repetitions:
// - BM_OpenStoreVsBareOpen: a store open and close of a version-74 file holding 100,000 messages
//   against a bare open, "PRAGMA user_version;" and close of the same file. Goal: at most 3x.
// - BM_MigrateEmptyVsRawSchema: an empty file migrated to 74 against an empty file given the same
//   final schema by its own statements (as sqlite_master holds them) in one transaction. Goal: at
//   most 5x.
#include "runtime/support/temp_database.h"
#include "schema/runtime_migration.h"
#include "schema/schema_validators.h"
#include "store/sqlite_runtime_store.h"

#include "bench_statistics.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vesk::runtime;

sqlite3* openLikeTheStore(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    return db;
}

void removeFile(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    std::filesystem::remove(file.string() + "-journal", ignored);
}

void BM_MigrateEmptyFile(benchmark::State& state) {
    testing::TempFolder folder;
    std::string reason;
    for (auto _ : state) {
        state.PauseTiming();
        removeFile(folder.databaseFile());
        sqlite3* db = openLikeTheStore(folder.databaseFile());
        state.ResumeTiming();
        if (db == nullptr || !migrateRuntimeSchema(db, reason)) {
            state.SkipWithError(reason.c_str());
        }
        state.PauseTiming();
        sqlite3_close_v2(db);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MigrateEmptyFile)->Unit(benchmark::kMillisecond);

void BM_MigrateFrom73(benchmark::State& state) {
    testing::TempFolder folder;
    const std::filesystem::path at73 = folder.databaseFile().string() + ".73";
    std::string reason;
    {
        sqlite3* db = openLikeTheStore(at73);
        if (db == nullptr || !migrateRuntimeSchemaTo(db, 73, reason)) {
            state.SkipWithError("cannot prepare a file at version 73");
        }
        sqlite3_close_v2(db);
    }
    for (auto _ : state) {
        state.PauseTiming();
        removeFile(folder.databaseFile());
        std::filesystem::copy_file(at73, folder.databaseFile());
        sqlite3* db = openLikeTheStore(folder.databaseFile());
        state.ResumeTiming();
        if (db == nullptr || !migrateRuntimeSchema(db, reason)) {
            state.SkipWithError(reason.c_str());
        }
        state.PauseTiming();
        sqlite3_close_v2(db);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MigrateFrom73)->Unit(benchmark::kMillisecond);

void BM_OpenCurrentFile(benchmark::State& state) {
    testing::TempFolder folder;
    sqlite3* db = openLikeTheStore(folder.databaseFile());
    std::string reason;
    if (db == nullptr || !migrateRuntimeSchema(db, reason)) {
        state.SkipWithError("cannot prepare a current file");
    }
    for (auto _ : state) {
        if (!migrateRuntimeSchema(db, reason)) {
            state.SkipWithError(reason.c_str());
        }
    }
    sqlite3_close_v2(db);
}
BENCHMARK(BM_OpenCurrentFile)->Unit(benchmark::kMillisecond);

// One validator chain on a current file, inside a transaction that is rolled back.
void validatorChain(benchmark::State& state, bool (*validator)(sqlite3*, std::string&)) {
    testing::TempFolder folder;
    sqlite3* db = openLikeTheStore(folder.databaseFile());
    std::string reason;
    if (db == nullptr || !migrateRuntimeSchema(db, reason)) {
        state.SkipWithError("cannot prepare a current file");
    }
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        if (!validator(db, reason)) {
            state.SkipWithError(reason.c_str());
        }
        state.PauseTiming();
        sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
    sqlite3_close_v2(db);
}

void BM_ValidatorChainV47(benchmark::State& state) {
    validatorChain(state, validateSchemaV47);
}
BENCHMARK(BM_ValidatorChainV47)->Unit(benchmark::kMillisecond);

void BM_ValidatorChainV58(benchmark::State& state) {
    validatorChain(state, validateSchemaV58);
}
BENCHMARK(BM_ValidatorChainV58)->Unit(benchmark::kMillisecond);

using WallClock = std::chrono::steady_clock;
using vesk::bench::millisecondsOf;

// 100,000 incoming shown text messages of one conversation, written in one transaction.
constexpr char kFillMessagesSql[] =
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<99999)"
    " INSERT INTO runtime_projections(projection_id,message_id,conversation_id,body,created_at,direction,state,"
    "source_outbox_id,source_envelope_id,generation,kind,attachment_transfer_id)"
    " SELECT printf('projection-%06d',i),printf('message-%06d',i),'conversation-bench',"
    "CAST(printf('A message of ordinary length, number %06d',i) AS BLOB),"
    "strftime('%Y-%m-%dT%H:%M:%S.000000Z',1709251200+i,'unixepoch'),1,1,NULL,printf('envelope-%06d',i),7,1,NULL"
    " FROM n;";

void BM_OpenStoreVsBareOpen(benchmark::State& state) {
    testing::TempFolder folder;
    const std::string file = folder.databaseFile().string();
    {
        std::string error;
        std::unique_ptr<SqliteRuntimeStore> store = SqliteRuntimeStore::open(file, &error);
        sqlite3* db = nullptr;
        const bool filled = store != nullptr && sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                            sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK &&
                            sqlite3_exec(db, kFillMessagesSql, nullptr, nullptr, nullptr) == SQLITE_OK &&
                            sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close_v2(db);
        if (!filled) {
            state.SkipWithError(("cannot prepare a file of 100,000 messages: " + error).c_str());
            return;
        }
    }
    WallClock::duration opens{};
    WallClock::duration bare{};
    std::int64_t rounds = 0;
    for (auto _ : state) {
        const auto t0 = WallClock::now();
        std::string error;
        const bool opened = SqliteRuntimeStore::open(file, &error) != nullptr;  // opened and closed
        const auto t1 = WallClock::now();
        sqlite3* db = nullptr;
        sqlite3_stmt* version = nullptr;
        const bool read = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                                          nullptr) == SQLITE_OK &&
                          sqlite3_prepare_v2(db, "PRAGMA user_version;", -1, &version, nullptr) == SQLITE_OK &&
                          sqlite3_step(version) == SQLITE_ROW && sqlite3_column_int(version, 0) == 74;
        sqlite3_finalize(version);
        sqlite3_close_v2(db);
        const auto t2 = WallClock::now();
        if (!opened || !read) {
            state.SkipWithError(("open failed: " + error).c_str());
            return;
        }
        opens += t1 - t0;
        bare += t2 - t1;
        ++rounds;
    }
    state.counters["open_ms"] = millisecondsOf(opens) / static_cast<double>(rounds);
    state.counters["bare_ms"] = millisecondsOf(bare) / static_cast<double>(rounds);
    state.counters["ratio"] = millisecondsOf(opens) / millisecondsOf(bare);
}
BENCHMARK(BM_OpenStoreVsBareOpen)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->UseRealTime()
    ->Apply(vesk::bench::withMinAndMax);

// The statements that build the final schema, in the order sqlite_master holds them.
std::vector<std::string> finalSchemaStatements(std::string& reason) {
    testing::TempFolder folder;
    sqlite3* db = openLikeTheStore(folder.databaseFile());
    std::vector<std::string> statements;
    sqlite3_stmt* query = nullptr;
    if (db != nullptr && migrateRuntimeSchema(db, reason) &&
        sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid;", -1, &query,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(query) == SQLITE_ROW) {
            statements.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
        }
    }
    sqlite3_finalize(query);
    sqlite3_close_v2(db);
    return statements;
}

void BM_MigrateEmptyVsRawSchema(benchmark::State& state) {
    std::string reason;
    const std::vector<std::string> statements = finalSchemaStatements(reason);
    if (statements.empty()) {
        state.SkipWithError(("cannot read the final schema: " + reason).c_str());
        return;
    }
    testing::TempFolder folder;
    const std::filesystem::path migrated = folder.path() / "migrated.sqlite";
    const std::filesystem::path raw = folder.path() / "raw.sqlite";
    WallClock::duration migrations{};
    WallClock::duration creations{};
    std::int64_t rounds = 0;
    for (auto _ : state) {
        removeFile(migrated);
        removeFile(raw);
        const auto t0 = WallClock::now();
        sqlite3* db = openLikeTheStore(migrated);
        const bool migratedOk = db != nullptr && migrateRuntimeSchema(db, reason);
        sqlite3_close_v2(db);
        const auto t1 = WallClock::now();
        db = openLikeTheStore(raw);
        bool createdOk = db != nullptr && sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK;
        for (const std::string& statement : statements) {
            createdOk = createdOk && sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        }
        createdOk = createdOk && sqlite3_exec(db, "PRAGMA user_version=74; COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close_v2(db);
        const auto t2 = WallClock::now();
        if (!migratedOk || !createdOk) {
            state.SkipWithError(("migration or raw creation failed: " + reason).c_str());
            return;
        }
        migrations += t1 - t0;
        creations += t2 - t1;
        ++rounds;
    }
    state.counters["statements"] = static_cast<double>(statements.size());
    state.counters["migrate_ms"] = millisecondsOf(migrations) / static_cast<double>(rounds);
    state.counters["raw_ms"] = millisecondsOf(creations) / static_cast<double>(rounds);
    state.counters["ratio"] = millisecondsOf(migrations) / millisecondsOf(creations);
}
BENCHMARK(BM_MigrateEmptyVsRawSchema)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->UseRealTime()
    ->Apply(vesk::bench::withMinAndMax);

}  // namespace
