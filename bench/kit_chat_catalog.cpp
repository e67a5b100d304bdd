// What the chat catalogue adds to a large account's list: a refresh of 2,000 chats (half of them
// carrying a read point) from a scripted TLS server into a real runtime, with both cache files
// written (fsync) and every decision adopted, against fetchChats of the same body alone in the
// same run. Wall-clock times; the ratio BM_ChatCatalogRefresh / BM_FetchChatsAlone is the figure.
// The first refresh stores the read points and decisions; the timed ones find them stored.
//
// BM_ChatListRefresh2000: the same 2,000 chats, each holding a few texts (the newest unread),
// written straight into the profile's store. Per repetition: the session-thread time of a chat-
// list refresh (its wall time less that of fetchChats of the same body, timed beside it: the
// scripted server shares the thread, so the exchange is taken out) and of a preview refresh
// (ChatCatalog::localSummaries of every chat, synchronous), against reading the same rows (each
// chat's newest row and its unread count) straight from the store on a connection of its own.
// Goal: at most 100 ms each.
#include "application_scoped.h"
#include "bench_statistics.h"

#include "kit/catalog/catalog_cache.h"
#include "kit/catalog/catalog_environment.h"
#include "kit/catalog/chat_catalog.h"
#include "kit/auth/stored_profile.h"
#include "kit/catalog/chat_client.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/network_client.h"
#include "kit/support/account_road.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_server.h"
#include "kit/support/sign_in_store_folder.h"
#include "kit/support/tls_fixture.h"

#include <QLoggingCategory>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace vesk::kit {
namespace {

constexpr int kChats = 2000;
constexpr int kCatalogDeadlineMs = 60000;
constexpr char kUser[] = "0a1b2c3d-0000-4000-8000-00000000000a";

constexpr int kPreviewTexts = 3;
constexpr double kChatListBudgetMs = 100;

QString catalogChatId(int i) { return QStringLiteral("c4a70000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')); }

QByteArray listBody() {
    QList<QByteArray> items;
    for (int i = 0; i < kChats; ++i) {
        const QByteArray chat = catalogChatId(i).toUtf8();
        const QByteArray number = QByteArray::number(4300000 + i);
        QByteArray item = "{\"chatId\":\"" + chat + "\",\"peer\":{\"number\":\"" + number +
                          "\",\"displayName\":\"Peer " + number + "\",\"online\":false},\"unreadCount\":3,"
                          "\"lastMessageAt\":\"2026-01-02T03:04:05.000000Z\",";
        if (i % 2 == 0) {
            const QByteArray message =
                QStringLiteral("e4a70000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')).toUtf8();
            item += "\"readUpTo\":{\"messageId\":\"" + message + "\",\"at\":\"2026-01-02T03:04:05.000000Z\"},";
        }
        items.append(item + "\"messageSendDecision\":{\"code\":\"allowed\",\"relationRevision\":2,"
                            "\"decisionVersion\":3}}");
    }
    return "{\"items\":[" + items.join(',') + "]}";
}

// The service, the signed-in client and the runtime of one profile, made once.
struct CatalogBench {
    CatalogBench()
        : network(KitTimings{}, tls.trust()),
          response(testing::httpResponse(200, listBody(), {{"Content-Type", "application/json"}})),
          server([this](const testing::RecordedRequest&) { return response; }, tls.serverConfiguration()),
          profile(QString::fromLatin1(kUser), QStringLiteral("4200001")) {
        endpoints.urls = {server.baseUrl()};
        folder.storeBytes(encodeStoredProfile(testing::sampleProfile()));
        authentication = std::make_unique<Authentication>(folder.environment(&endpoints, &network));
        ready = authentication->loadSignInRecord();
        chats = ChatClient{&endpoints, &network, authentication.get(), false};
        profile.open();
        if (!profile.deviceId().isEmpty()) {
            cache = std::make_unique<CatalogCache>(profile.profileFolder(), QString::fromLatin1(kUser));
            const LocalRuntime local{&profile.runtime(), profile.generation(), profile.deviceId()};
            catalog = std::make_unique<ChatCatalog>(
                &chats, CatalogEnvironment{[this]() -> const CatalogCache* { return cache.get(); },
                                           [local](bool) -> std::optional<LocalRuntime> { return local; },
                                           [](const LocalRuntime&) { return true; }, [] {}});
        }
        ready = ready && catalog && refreshOnce(true);
    }

    bool refreshOnce(bool checked) {
        Task<CatalogResult<ChatCatalogSnapshot>> task = catalog->refresh();
        if (!testing::runTask(task, kCatalogDeadlineMs, "refresh") || !task.result()) return false;
        const CatalogResult<ChatCatalogSnapshot>& result = *task.result();
        if (!checked) return result.value.has_value();
        return result.value && result.value->chats && result.value->chats->size() == kChats &&
               result.value->cacheCurrent;
    }

    bool fetchOnce() {
        Task<ChatListResult> task = fetchChats(chats);
        if (!testing::runTask(task, kCatalogDeadlineMs, "fetch") || !task.result()) return false;
        return task.result()->chats && task.result()->chats->size() == kChats;
    }

    testing::TlsFixture tls;
    NetworkClient network;
    QByteArray response;
    testing::ScriptedServer server;
    ApiEndpoints endpoints;
    testing::SignInStoreFolder folder;
    std::unique_ptr<Authentication> authentication;
    ChatClient chats;
    testing::RoadProfile profile;
    std::unique_ptr<CatalogCache> cache;
    std::unique_ptr<ChatCatalog> catalog;
    bool ready = false;
};

CatalogBench& catalogBench() {
    QLoggingCategory::setFilterRules(QStringLiteral("vesk.net.info=false"));
    return bench::applicationScoped<CatalogBench>();
}

void BM_FetchChatsAlone(benchmark::State& state) {
    CatalogBench& fixture = catalogBench();
    if (!fixture.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        if (!fixture.fetchOnce()) {
            state.SkipWithError("fetch failed");
            return;
        }
    }
}
BENCHMARK(BM_FetchChatsAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->Apply(bench::withMinAndMax);

void BM_ChatCatalogRefresh(benchmark::State& state) {
    CatalogBench& fixture = catalogBench();
    if (!fixture.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        if (!fixture.refreshOnce(false)) {
            state.SkipWithError("refresh failed");
            return;
        }
    }
}
BENCHMARK(BM_ChatCatalogRefresh)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->Apply(bench::withMinAndMax);

// ---- BM_ChatListRefresh2000 ----

constexpr char kPreviewInsertSql[] =
    "INSERT INTO runtime_projections(projection_id,message_id,conversation_id,body,created_at,direction,state,"
    "source_outbox_id,source_envelope_id,generation,kind,attachment_transfer_id)"
    " VALUES(?1,?2,?3,?4,?5,1,1,NULL,?6,1,1,NULL);";
// What a preview needs of a chat, read straight from the store: its newest row and its unread rows.
constexpr char kPreviewNewestSql[] =
    "SELECT projection_id,body,created_at FROM runtime_projections WHERE conversation_id=?1"
    " ORDER BY created_at DESC,projection_id DESC LIMIT 1;";
constexpr char kPreviewUnreadSql[] =
    "SELECT count(*) FROM runtime_projections WHERE conversation_id=?1 AND direction=1 AND state=1;";

bool previewBind(sqlite3_stmt* statement, int index, const std::string& text) {
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

// kPreviewTexts incoming texts in each chat, in one transaction on a connection of its own.
bool previewInsertTexts(const std::string& database) {
    sqlite3* connection = nullptr;
    bool done = sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                sqlite3_busy_timeout(connection, 5000) == SQLITE_OK &&
                sqlite3_exec(connection, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* statement = nullptr;
    done = done && sqlite3_prepare_v2(connection, kPreviewInsertSql, -1, &statement, nullptr) == SQLITE_OK;
    for (int chat = 0; done && chat < kChats; ++chat) {
        const std::string conversation = catalogChatId(chat).toStdString();
        for (int text = 0; done && text < kPreviewTexts; ++text) {
            const std::string id = std::to_string(chat) + "-" + std::to_string(text);
            const std::string body = "See you tomorrow at ten, text " + id;
            char at[40];
            std::snprintf(at, sizeof at, "2026-01-02T03:%02d:%02d.000000Z", (chat / 60) % 60, text * 10 + chat % 10);
            done = previewBind(statement, 1, "projection-" + id) && previewBind(statement, 2, "message-" + id) &&
                   previewBind(statement, 3, conversation) &&
                   sqlite3_bind_blob(statement, 4, body.data(), static_cast<int>(body.size()), SQLITE_TRANSIENT) ==
                       SQLITE_OK &&
                   previewBind(statement, 5, at) && previewBind(statement, 6, "envelope-" + id) &&
                   sqlite3_step(statement) == SQLITE_DONE && sqlite3_reset(statement) == SQLITE_OK;
        }
    }
    sqlite3_finalize(statement);
    done = done && sqlite3_exec(connection, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!done && connection != nullptr) sqlite3_exec(connection, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(connection);
    return done;
}

// The catalogue's fixture with texts in every chat and a read connection on the same store.
struct PreviewBench {
    PreviewBench() : catalog(catalogBench()) {
        database = catalog.profile.profileFolder() + "/runtime.sqlite3";
        ready = catalog.ready && previewInsertTexts(database) &&
                sqlite3_open_v2(database.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                sqlite3_prepare_v2(reader, kPreviewNewestSql, -1, &newest, nullptr) == SQLITE_OK &&
                sqlite3_prepare_v2(reader, kPreviewUnreadSql, -1, &unread, nullptr) == SQLITE_OK;
        for (int i = 0; i < kChats; ++i) {
            ids.append(catalogChatId(i));
            idTexts.push_back(ids.back().toStdString());
        }
    }
    ~PreviewBench() {
        sqlite3_finalize(newest);
        sqlite3_finalize(unread);
        sqlite3_close(reader);
    }

    // Every chat with a newest item: the previews the catalogue read.
    bool previewsOnce() {
        const CatalogResult<QHash<QString, ChatLocalSummary>> summaries = catalog.catalog->localSummaries(ids);
        if (!summaries.value || summaries.value->size() != kChats) return false;
        for (const ChatLocalSummary& summary : *summaries.value) {
            if (!summary.latestItem) return false;
        }
        return true;
    }

    // The same rows straight from the store: each chat's newest row and unread count.
    bool storeOnce() {
        std::int64_t unreadRows = 0;
        for (const std::string& id : idTexts) {
            if (!previewBind(newest, 1, id) || sqlite3_step(newest) != SQLITE_ROW) return false;
            benchmark::DoNotOptimize(sqlite3_column_blob(newest, 1));
            sqlite3_reset(newest);
            if (!previewBind(unread, 1, id) || sqlite3_step(unread) != SQLITE_ROW) return false;
            unreadRows += sqlite3_column_int64(unread, 0);
            sqlite3_reset(unread);
        }
        return unreadRows == std::int64_t{kChats} * kPreviewTexts;
    }

    CatalogBench& catalog;
    std::string database;
    sqlite3* reader = nullptr;
    sqlite3_stmt* newest = nullptr;
    sqlite3_stmt* unread = nullptr;
    QList<QString> ids;
    std::vector<std::string> idTexts;
    bool ready = false;
};

double catalogMilliseconds(const std::chrono::steady_clock::time_point& from) {
    return bench::millisecondsOf(std::chrono::steady_clock::now() - from);
}

void BM_ChatListRefresh2000(benchmark::State& state) {
    PreviewBench& fixture = bench::applicationScoped<PreviewBench>();
    if (!fixture.ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    double refreshMs = 0, fetchMs = 0, previewsMs = 0, storeMs = 0;
    for (auto _ : state) {
        auto from = std::chrono::steady_clock::now();
        const bool refreshed = fixture.catalog.refreshOnce(true);
        refreshMs = catalogMilliseconds(from);
        from = std::chrono::steady_clock::now();
        const bool fetched = fixture.catalog.fetchOnce();
        fetchMs = catalogMilliseconds(from);
        from = std::chrono::steady_clock::now();
        const bool previewed = fixture.previewsOnce();
        previewsMs = catalogMilliseconds(from);
        from = std::chrono::steady_clock::now();
        const bool stored = fixture.storeOnce();
        storeMs = catalogMilliseconds(from);
        if (!refreshed || !fetched || !previewed || !stored) {
            state.SkipWithError("a refresh, the fetch, the previews or the plain read failed");
            return;
        }
        state.SetIterationTime((refreshMs - fetchMs + previewsMs) / 1000);
    }
    const double listMs = refreshMs - fetchMs;
    state.counters["list_refresh_ms"] = listMs;
    state.counters["list_wall_ms"] = refreshMs;
    state.counters["fetch_alone_ms"] = fetchMs;
    state.counters["preview_refresh_ms"] = previewsMs;
    state.counters["store_read_ms"] = storeMs;
    state.counters["list_ratio"] = listMs / storeMs;
    state.counters["preview_ratio"] = previewsMs / storeMs;
    state.counters["list_within_goal"] = listMs <= kChatListBudgetMs ? 1 : 0;
    state.counters["preview_within_goal"] = previewsMs <= kChatListBudgetMs ? 1 : 0;
}
BENCHMARK(BM_ChatListRefresh2000)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(bench::withMinAndMax);

}  // namespace
}  // namespace vesk::kit
