// The local history page and the unread count of one conversation of 100,000 incoming shown text
// messages, beside the bare SQLite statements that read the same rows on a separate connection.
// Run by hand: build/bench/bench_runtime --benchmark_filter='Page|Count'.
//
// The goal is a page under 2 ms. BM_PlainSelectPage is the keyset read a page needs at least
// (its order, one row more than the page); BM_PlainCount counts the same rows the unread count
// counts when nothing was read, removed or hidden. The ratios page/plain select and count/plain
// count show what the store adds on top of SQLite. BM_HistoryPageEntry reads the newest page of the
// same messages through the C entry on an open handle: the ratio entry/BM_HistoryPageNewest is
// what the entry's checks and copying into the caller's buffers cost.
#include <vesk/runtime.h>

#include "runtime/support/runtime_test_host.h"
#include "runtime/support/temp_database.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vesk::runtime;

constexpr int kMessageCount = 100000;
constexpr std::uint32_t kPageSize = 50;
constexpr std::int64_t kHistoryGeneration = 7;
constexpr char kConversation[] = "conversation-bench";
// 2024-03-01T00:00:00Z; message i is created i seconds later.
constexpr std::time_t kFirstMessageTime = 1709251200;

constexpr char kInsertSql[] =
    "INSERT INTO runtime_projections(projection_id,message_id,conversation_id,body,created_at,direction,state,"
    "source_outbox_id,source_envelope_id,generation,kind,attachment_transfer_id)"
    " VALUES(?1,?2,?3,?4,?5,1,1,NULL,?6,?7,1,NULL);";

constexpr char kPlainPageSql[] =
    "SELECT projection_id,body,created_at FROM runtime_projections WHERE conversation_id=?1"
    " ORDER BY created_at DESC,projection_id DESC LIMIT 51;";

constexpr char kPlainCountSql[] =
    "SELECT count(*) FROM runtime_projections WHERE conversation_id=?1 AND direction=1 AND state=1;";

std::string numbered(const char* prefix, int index) {
    char text[48];
    std::snprintf(text, sizeof text, "%s%06d", prefix, index);
    return text;
}

// The canonical time shape, "YYYY-MM-DDTHH:MM:SS.ffffffZ".
std::string createdAt(int index) {
    const std::time_t seconds = kFirstMessageTime + index;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
    return text;
}

bool bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

// All messages in one transaction on `connection`.
bool insertRows(sqlite3* connection) {
    if (sqlite3_exec(connection, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_stmt* statement = nullptr;
    bool done = sqlite3_prepare_v2(connection, kInsertSql, -1, &statement, nullptr) == SQLITE_OK;
    const std::string conversation = kConversation;
    for (int index = 0; done && index < kMessageCount; ++index) {
        const std::string body = numbered("A message of ordinary length, number ", index);
        done = bindText(statement, 1, numbered("projection-", index)) &&
               bindText(statement, 2, numbered("message-", index)) && bindText(statement, 3, conversation) &&
               sqlite3_bind_blob(statement, 4, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT) ==
                   SQLITE_OK &&
               bindText(statement, 5, createdAt(index)) && bindText(statement, 6, numbered("envelope-", index)) &&
               sqlite3_bind_int64(statement, 7, kHistoryGeneration) == SQLITE_OK &&
               sqlite3_step(statement) == SQLITE_DONE &&
               sqlite3_reset(statement) == SQLITE_OK;
    }
    sqlite3_finalize(statement);
    done = done && sqlite3_exec(connection, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!done) {
        sqlite3_exec(connection, "ROLLBACK;", nullptr, nullptr, nullptr);
        return false;
    }
    // Readers then find every page in the database file, as they do once the log was checkpointed.
    return sqlite3_exec(connection, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// All messages on the store's own connection, under its lock.
bool insertMessages(SqliteRuntimeStore& store) {
    StoreState& state = store.state();
    std::lock_guard lock(state.storeLock);
    return insertRows(state.connection);
}

// Built once for every benchmark of the run; members end in reverse order, the folder last.
struct HistoryFixture {
    testing::TempFolder folder;
    std::unique_ptr<SqliteRuntimeStore> store;
    sqlite3* reader = nullptr;
    std::string error;

    HistoryFixture() {
        store = SqliteRuntimeStore::open(folder.databaseFile().string(), &error);
        if (store == nullptr) {
            return;
        }
        if (!insertMessages(*store)) {
            error = "cannot insert the messages";
            store.reset();
            return;
        }
        if (sqlite3_open_v2(folder.databaseFile().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            error = "cannot open the read connection";
            store.reset();
        }
    }
    ~HistoryFixture() { sqlite3_close_v2(reader); }
    HistoryFixture(const HistoryFixture&) = delete;
    HistoryFixture& operator=(const HistoryFixture&) = delete;

    bool ready() const { return store != nullptr && reader != nullptr; }
};

HistoryFixture& historyFixture() {
    static HistoryFixture instance;
    return instance;
}

// Fails the benchmark unless the shared store holds the messages.
bool ready(benchmark::State& state) {
    if (!historyFixture().ready()) {
        state.SkipWithError(historyFixture().error.c_str());
        return false;
    }
    return true;
}

void historyPage(benchmark::State& state, const std::optional<std::string>& anchor) {
    if (!ready(state)) {
        return;
    }
    SqliteRuntimeStore& store = *historyFixture().store;
    for (auto _ : state) {
        LocalItemHistoryPageResult page =
            store.localItemHistoryPage(kHistoryGeneration, kConversation, anchor, kPageSize);
        if (page.status != LocalHistoryPageStatus::ok || page.items.size() != kPageSize || !page.hasMore) {
            state.SkipWithError(("unexpected page: " + page.reason).c_str());
            break;
        }
        benchmark::DoNotOptimize(page);
    }
}

void BM_HistoryPageNewest(benchmark::State& state) {
    historyPage(state, std::nullopt);
}
BENCHMARK(BM_HistoryPageNewest)->Unit(benchmark::kMicrosecond);

void BM_HistoryPageFromAnchor(benchmark::State& state) {
    historyPage(state, numbered("projection-", kMessageCount / 2));
}
BENCHMARK(BM_HistoryPageFromAnchor)->Unit(benchmark::kMicrosecond);

// A handle over the test host whose database holds the same messages, with a current generation.
struct EntryFixture {
    testing::RuntimeTestHost host;
    VeskRuntimeHandle* handle = nullptr;
    std::uint64_t generation = 0;
    std::string error;

    EntryFixture() {
        if (host.open(&handle).result.status != VESK_RUNTIME_OPEN_OPENED) {
            error = "cannot open the handle";
            return;
        }
        VeskRuntimeOpenGenerationResultV1 opened{sizeof opened, 1, 0, 0, 0, 0, 0};
        vesk_runtime_handle_open_generation_v1(handle, &opened);
        generation = opened.generation;
        sqlite3* writer = nullptr;
        const bool filled =
            sqlite3_open_v2(host.databaseFile().c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_busy_timeout(writer, 10000) == SQLITE_OK && insertRows(writer);
        sqlite3_close_v2(writer);
        if (generation == 0 || !filled) {
            error = "cannot fill the handle's database";
        }
    }
    ~EntryFixture() { vesk_runtime_handle_close(&handle); }
    EntryFixture(const EntryFixture&) = delete;
    EntryFixture& operator=(const EntryFixture&) = delete;
};

EntryFixture& entryFixture() {
    static EntryFixture instance;
    return instance;
}

void BM_HistoryPageEntry(benchmark::State& state) {
    EntryFixture& fixture = entryFixture();
    if (!fixture.error.empty()) {
        state.SkipWithError(fixture.error.c_str());
        return;
    }
    std::vector<VeskRuntimeHistoryItemV1> items(kPageSize);
    std::vector<char> text(64 * 1024);
    std::uint64_t needed = 0;
    VeskRuntimeReadHistoryPageRequestV1 request{};
    request.size = sizeof request;
    request.version = 1;
    request.generation = fixture.generation;
    request.conversationId = VeskRuntimeText{kConversation, sizeof kConversation - 1};
    request.limit = kPageSize;
    request.items = items.data();
    request.itemCapacity = items.size();
    request.textBuffer = text.data();
    request.textCapacity = text.size();
    request.textNeeded = &needed;
    for (auto _ : state) {
        VeskRuntimeReadHistoryPageResultV1 result{};
        result.size = sizeof result;
        result.version = 1;
        if (vesk_runtime_handle_read_history_page_v1(fixture.handle, &request, &result) != 0 ||
            result.status != VESK_RUNTIME_HISTORY_WRITTEN || result.itemCount != kPageSize || result.hasMore != 1) {
            state.SkipWithError("unexpected page from the entry");
            break;
        }
        benchmark::DoNotOptimize(items.data());
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_HistoryPageEntry)->Unit(benchmark::kMicrosecond);

void BM_UnreadCount(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    SqliteRuntimeStore& store = *historyFixture().store;
    for (auto _ : state) {
        const ConversationUnreadResult result = store.conversationUnreadCount(kConversation);
        if (result.status != ConversationReadStatus::done || result.count != kMessageCount) {
            state.SkipWithError(("unexpected unread count: " + result.reason).c_str());
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_UnreadCount)->Unit(benchmark::kMicrosecond);

// The bare statement, prepared once and reset between runs, stepped to its last row.
void plainStatement(benchmark::State& state, const char* sql, int expectedRows) {
    if (!ready(state)) {
        return;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(historyFixture().reader, sql, -1, &statement, nullptr) != SQLITE_OK ||
        sqlite3_bind_text(statement, 1, kConversation, -1, SQLITE_STATIC) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(historyFixture().reader));
        sqlite3_finalize(statement);
        return;
    }
    for (auto _ : state) {
        int rows = 0;
        std::int64_t checksum = 0;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            ++rows;
            checksum += sqlite3_column_bytes(statement, 0) + sqlite3_column_int64(statement, 0);
        }
        sqlite3_reset(statement);
        if (step != SQLITE_DONE || rows != expectedRows) {
            state.SkipWithError("unexpected plain result");
            break;
        }
        benchmark::DoNotOptimize(checksum);
    }
    sqlite3_finalize(statement);
}

void BM_PlainSelectPage(benchmark::State& state) {
    plainStatement(state, kPlainPageSql, static_cast<int>(kPageSize) + 1);
}
BENCHMARK(BM_PlainSelectPage)->Unit(benchmark::kMicrosecond);

void BM_PlainCount(benchmark::State& state) {
    plainStatement(state, kPlainCountSql, 1);
}
BENCHMARK(BM_PlainCount)->Unit(benchmark::kMicrosecond);

}  // namespace
