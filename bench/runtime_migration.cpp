// Open-time cost of the runtime schema migration on real files, with the connection set up as the
// store sets it (synchronous FULL, foreign keys on). Run by hand: build/bench/bench_runtime.
//
// The final stage runs at every open. On a current file an open is the version-47 validator chain
// plus the final stage plus the commit, so BM_OpenCurrentFile - BM_ValidatorChainV47 is the final
// stage and the commit (BM_ValidatorChainV58 is the larger part of that stage). On a newly built
// file BM_MigrateFrom73 is the step to 74 plus the final stage.
#include "runtime/support/temp_database.h"
#include "schema/runtime_migration.h"
#include "schema/schema_validators.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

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

}  // namespace
