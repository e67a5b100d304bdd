// The open conversation's view over one chat of 10,000 texts and one of 10, made once through the
// facade of a real signed-in session as the kit's history benchmark makes them: each text is
// recorded by the conversation service, sealed for the peer (a road profile whose keys the
// session's account trusts) and dispatched, accepted by the test relay and completed, so the
// outbox's bound of 1000 unfinished rows never binds.
// Run by hand: build/bench/bench_app --benchmark_filter=ConversationView.
//
// BM_ConversationViewOpen: a projection made and started (its first ConversationView) on the
// newest page; BM_ConversationViewAfter40Pages: a projection whose edge lies in the 40th page, as
// 40 "earlier" commands leave it. Each iteration also times ConversationService::loadConversation
// for the same window on the same runtime; the counter "ratio" is projection / load over the
// run. Above 2 means copies to remove.
// BM_ConversationViewMemory: resident memory (VmRSS) grown by opening each chat at its
// newest page (the two growths must be within 1 MiB), and per loaded row after paging the large
// chat back to its first message (at most 4 KiB).
#include "app/conversation/conversation_projection.h"
#include "app/peers/peer_projection.h"
#include "app/photos/photo_store.h"
#include "application_scoped.h"
#include "bench_statistics.h"
#include "resident_memory.h"
#include "sent_texts.h"
#include "kit/auth/authentication.h"
#include "kit/conversation/conversation_service.h"
#include "kit/session/application_session.h"
#include "kit/session/session_fixture.h"
#include "kit/support/account_road.h"
#include "kit/support/sign_in_store_folder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace vesk;
using Clock = std::chrono::steady_clock;

constexpr int kLargeChat = 10000;
constexpr int kSmallChat = 10;
constexpr int kAnchorPage = 40;
const QString kLarge = QStringLiteral("b0b0b0b0-0000-4000-8000-000000010000");
const QString kSmall = QStringLiteral("b0b0b0b0-0000-4000-8000-000000000010");
const QString kPeer = QStringLiteral("4200077");
const QString kPeerUser = QStringLiteral("b0b0b0b0-0000-4000-8000-0000000000b0");

// The handle the session's runtime was bound on, for the registration below.
VeskRuntimeHandle* sessionHandle = nullptr;

std::uint32_t recordHandle(VeskRuntimeHandle* handle, const VeskRuntimeBindProfileRequestV2* request,
                           VeskRuntimeBindProfileResultV1* result) {
    sessionHandle = handle;
    return vesk_runtime_handle_bind_profile_v2(handle, request, result);
}

struct Fixture {
    kit::testing::SignInStoreFolder folder;
    kit::AuthenticationEnvironment environment;
    std::unique_ptr<kit::Authentication> authentication;
    std::unique_ptr<kit::ApplicationSession> session;
    std::unique_ptr<app::PeerProjection> peers;
    std::shared_ptr<app::PhotoStore> photos = std::make_shared<app::PhotoStore>();
    kit::testing::RoadProfile peer{kPeerUser, kPeer};
    kit::testing::AccountRelay relay;
    QString ownBundle;
    kit::TimelineOrderKey anchor;
    std::string error;

    Fixture() {
        environment = folder.environment(nullptr, nullptr);
        authentication = std::make_unique<kit::Authentication>(environment);
        folder.storeBytes(kit::encodeStoredProfile(kit::testing::sampleProfile()));
        if (!authentication->loadSignInRecord()) {
            error = "no sign-in record";
            return;
        }
        session = std::make_unique<kit::ApplicationSession>(environment, *authentication,
                                                            QString::fromLatin1(kit::testing::kUserA),
                                                            QStringLiteral("Halvo Windows"), kit::SessionOptions{});
        kit::RuntimeEntries entries;
        entries.bindProfileV2 = &recordHandle;
        kit::testing::SessionProbe(*session).setEntries(entries);
        if (session->openLocalRuntime(0) != kit::OpenFailure::None || sessionHandle == nullptr) {
            error = "cannot open the runtime";
            return;
        }
        kit::testing::SessionProbe(*session).bindDeviceSession();
        const std::optional<kit::LocalRuntime> local = session->localRuntime(false);
        const QString ownNumber = kit::testing::sampleProfile().userNumber;
        const std::optional<kit::testing::RegisteredKeys> keys = kit::testing::registerAccountKeys(
            sessionHandle, local->generation, QString::fromLatin1(kit::testing::kUserA), ownNumber);
        peer.open();
        if (!keys || peer.bundle().isEmpty()) {
            error = "cannot register the keys";
            return;
        }
        ownBundle = keys->bundle;
        const kit::RuntimeResult<kit::AccountTrustAnswer> trusted = local->runtime->commandAccountTrust(
            peer.userId(), peer.number(), peer.bundle(), 1, 0, 0, local->generation);
        if (!trusted.value) {
            error = "cannot trust the peer";
            return;
        }
        session->chatCatalog().adoptSendDecisions(
            *local,
            {kit::ChatDecisionEntry{kLarge, kit::SendDecisionCode::Allowed, 1, 1},
             kit::ChatDecisionEntry{kSmall, kit::SendDecisionCode::Allowed, 1, 1}},
            QStringLiteral("chats"));
        if (!fill(*local, kSmall, kSmallChat) || !fill(*local, kLarge, kLargeChat)) return;
        peers = std::make_unique<app::PeerProjection>(*session, kit::testing::sampleProfile().userNumber, [] {});

        QString cursor;
        for (int page = 1; page <= kAnchorPage; ++page) {
            const kit::RuntimeResult<kit::LocalItemPage> read =
                local->runtime->readHistoryPage(kLarge, cursor, local->generation);
            if (!read.value || read.value->items.size() != 50) {
                error = "cannot read the pages";
                return;
            }
            anchor = read.value->items[25].orderKey;
            cursor = read.value->itemIds.front();
        }
    }

    // Records `count` texts in `chat`; each is sealed, dispatched, accepted and completed at once.
    bool fill(const kit::LocalRuntime& local, const QString& chat, int count) {
        const kit::testing::RelaySender sender{QString::fromLatin1(kit::testing::kUserA), local.deviceId};
        const bench::TextRoad road{session->conversations(), local, ownBundle, peer.bundle(), relay, sender};
        return bench::sendTexts(road, chat, kPeer, count, nullptr, &error);
    }

    std::unique_ptr<app::ConversationProjection> projection(const QString& chat,
                                                            std::optional<kit::TimelineOrderKey> edge = {}) {
        return std::make_unique<app::ConversationProjection>(*session, *peers, 1, chat, QStringLiteral("Bea"), kPeer,
                                                             std::move(edge), photos);
    }

    bool ready() const { return error.empty(); }
};

Fixture& fixture() { return bench::applicationScoped<Fixture>(); }

bool ready(benchmark::State& state) {
    if (!fixture().ready()) {
        state.SkipWithError(fixture().error.c_str());
        return false;
    }
    return true;
}

// Times the projection's first view beside loadConversation of the same window, per iteration.
void projectionBesideLoad(benchmark::State& state, const std::optional<kit::TimelineOrderKey>& edge) {
    if (!ready(state)) return;
    Fixture& f = fixture();
    double projectionSeconds = 0;
    double loadSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        {
            std::unique_ptr<app::ConversationProjection> open = f.projection(kLarge, edge);
            open->refresh(0);
            benchmark::DoNotOptimize(open.get());
        }
        const Clock::time_point between = Clock::now();
        kit::RuntimeResult<kit::ConversationWindow> read = f.session->conversations().loadConversation(kLarge, edge, 0);
        benchmark::DoNotOptimize(read);
        const Clock::time_point end = Clock::now();
        if (!read.value) {
            state.SkipWithError("the load failed");
            break;
        }
        const double spent = std::chrono::duration<double>(between - begin).count();
        projectionSeconds += spent;
        loadSeconds += std::chrono::duration<double>(end - between).count();
        state.SetIterationTime(spent);
    }
    state.counters["load_ms"] = benchmark::Counter(loadSeconds * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = loadSeconds > 0 ? projectionSeconds / loadSeconds : 0.0;
}

void BM_ConversationViewOpen(benchmark::State& state) { projectionBesideLoad(state, std::nullopt); }
BENCHMARK(BM_ConversationViewOpen)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->Apply(bench::withMinAndMax);

void BM_ConversationViewAfter40Pages(benchmark::State& state) {
    if (!ready(state)) return;
    projectionBesideLoad(state, fixture().anchor);
}
BENCHMARK(BM_ConversationViewAfter40Pages)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->Apply(bench::withMinAndMax);

void BM_ConversationViewMemory(benchmark::State& state) {
    if (!ready(state)) return;
    Fixture& f = fixture();
    for (auto _ : state) {
        const std::int64_t beforeSmall = bench::residentBytes();
        std::unique_ptr<app::ConversationProjection> small = f.projection(kSmall);
        small->start();
        const std::int64_t smallGrowth = bench::residentBytes() - beforeSmall;

        const std::int64_t beforeLarge = bench::residentBytes();
        std::unique_ptr<app::ConversationProjection> large = f.projection(kLarge);
        qsizetype rows = 0;
        QObject::connect(large.get(), &app::ConversationProjection::changed,
                         [&rows](const app::ConversationView& view) { rows = view.rows.size(); });
        large->start();
        const std::int64_t largeGrowth = bench::residentBytes() - beforeLarge;

        int pages = 0;
        for (;;) {
            const qsizetype before = rows;
            large->command(QStringLiteral("earlier"), {}, {}, 0);
            if (rows == before) break;
            ++pages;
        }
        const std::int64_t pagedGrowth = bench::residentBytes() - beforeLarge;

        state.counters["small_open_kib"] = static_cast<double>(smallGrowth) / 1024.0;
        state.counters["large_open_kib"] = static_cast<double>(largeGrowth) / 1024.0;
        state.counters["open_difference_kib"] = static_cast<double>(largeGrowth - smallGrowth) / 1024.0;
        state.counters["paged_rows"] = static_cast<double>(rows);
        state.counters["earlier_commands"] = pages;
        state.counters["bytes_per_row"] = rows > 0 ? static_cast<double>(pagedGrowth) / static_cast<double>(rows) : 0;
        if (rows != kLargeChat) state.SkipWithError("paging did not reach the first message");
    }
}
BENCHMARK(BM_ConversationViewMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
