// What the chat catalogue adds to a large account's list: a refresh of 2,000 chats (half of them
// carrying a read point) from a scripted TLS server into a real runtime, with both cache files
// written (fsync) and every decision adopted, against fetchChats of the same body alone in the
// same run. Wall-clock times; the ratio BM_ChatCatalogRefresh / BM_FetchChatsAlone is the figure.
// The first refresh stores the read points and decisions; the timed ones find them stored.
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

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace vesk::kit {
namespace {

constexpr int kChats = 2000;
constexpr int kCatalogDeadlineMs = 60000;
constexpr char kUser[] = "0a1b2c3d-0000-4000-8000-00000000000a";

QByteArray listBody() {
    QList<QByteArray> items;
    for (int i = 0; i < kChats; ++i) {
        const QByteArray chat = QStringLiteral("c4a70000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')).toUtf8();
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

}  // namespace
}  // namespace vesk::kit
