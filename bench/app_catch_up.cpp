// How long a device takes to catch up on 1,000 texts queued while it was offline: A's and B's real
// session workers, contacts on the loopback service; B's worker stops (B already knows A's key
// from a first text), A sends 1,000 texts from the composer and stops too, and B's data folder is
// copied while B is stopped. B's worker then starts again on its folder and opens the chat; the
// catch-up is timed from the WebSocket's opening (the first snapshot whose connection is
// Connecting or further) until B's conversation view, the one the application model shows, holds
// the 1,000th text.
//
// The baseline, in the same repetition: the runtime's bare share on the copy of B's folder (so
// both start from the same state), with the very envelopes the service queued for B (read through
// its test control, which settles none): adopted a page of 32 at a time, processed and confirmed
// through the facade's C entries, with no transport, no answers to the service and no view.
//
// Counters (wall clock, milliseconds): catch_up_ms (the iteration's time), bare_ms, ratio
// (goal: 2.0 or less), replay_ms (of the catch-up, the socket's opening until the service's replay
// of the queued records ends: Syncing), open_ms (worker start to the opening), start_to_view_ms,
// and views (the conversation views B published meanwhile, each of the whole loaded window); with
// min and max over the repetitions. Each repetition enrols a fresh pair.
//
// Run by hand, pinned: taskset -c 4-7 build/bench/bench_app --benchmark_filter=CatchUp1000. The
// set-up (1,000 texts sent) takes a minute or two per repetition.
#include "bench_statistics.h"
#include "facade_inbox_drain.h"
#include "live_workers.h"

#include "kit/runtime/account_envelope.h"
#include "kit/runtime/runtime.h"
#include "windows/data_directory.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vesk::bench {
namespace {

constexpr int kCatchUpTexts = 1000;
// Texts A sends from one worker. The open view keeps every row that arrived since it opened, and
// the workers' recorded signals keep every view, so a fresh worker every so often keeps the set-up's
// time and memory linear.
constexpr int kCatchUpTextsPerWorker = 200;
constexpr int kCatchUpPage = 32;  // the service's largest page, the client's too
constexpr int kCatchUpDeadlineMs = 300000;
constexpr int kCatchUpPollMs = 250;
constexpr qulonglong kCatchUpA = 31;
constexpr qulonglong kCatchUpB = 32;

QString catchUpText(int index) { return QStringLiteral("Caught up later, number %1").arg(index); }

// Waits until the service holds `count` envelopes for `userId` not yet settled: what A's worker
// has sent, before it stops.
bool catchUpQueued(LiveWorkers& live, const QString& userId, int count) {
    QElapsedTimer asked;
    asked.start();
    return kit::testing::runUntil(
        [&] {
            if (asked.elapsed() < kCatchUpPollMs) return false;
            asked.restart();
            return live.pendingEnvelopes(userId).size() == count;
        },
        kCatchUpDeadlineMs, "the service queues A's texts for B");
}

// A sends the texts from the composer, each in A's view before the next draft as a person's
// would be, with composer sequences from `sequence` on; false when one was not sent.
bool catchUpSendAll(LiveWorkers& live, HomeWorker& a, const QString& chat, const Person& b, qulonglong& sequence) {
    for (int index = 0; index < kCatchUpTexts; ++index) {
        if (index > 0 && index % kCatchUpTextsPerWorker == 0) {
            if (!catchUpQueued(live, b.userId, index)) return false;
            a.run->stop();
            if (!live.backAtHome(a) || !openChat(*a.run, kCatchUpA, chat, b)) return false;
        }
        sendFromComposer(*a.run, kCatchUpA, catchUpText(index), sequence);
        if (!kit::testing::runUntil([&] { return showsRow(*a.run, kCatchUpA, catchUpText(index), false); },
                                    kCatchUpDeadlineMs, "a text is in A's view")) {
            return false;
        }
    }
    return catchUpQueued(live, b.userId, kCatchUpTexts);
}

// The bare runtime's time over `envelopes` on the data folder copied to `base`; nothing on failure.
std::optional<double> catchUpBare(const std::string& base, const QString& userId, const QJsonArray& envelopes) {
    QList<kit::AccountEnvelope> parsed;
    for (const QJsonValue& value : envelopes) {
        const std::optional<kit::AccountEnvelope> envelope = kit::parseAccountEnvelope(value.toObject());
        if (!envelope) return std::nullopt;
        parsed.append(*envelope);
    }
    const std::unique_ptr<windows_platform::DataDirectory> directory =
        windows_platform::DataDirectory::open(windows_platform::layoutInBase(base), nullptr);
    if (!directory) return std::nullopt;
    kit::OpenRuntimeResult opened =
        kit::openRuntime(&directory->logoutLayout(), QByteArray::fromStdString(directory->layout().runtimeSecrets),
                         userId.toUtf8(), 0);
    // Prepared as the session prepares it before any sync.
    std::uint64_t value = 0;
    kit::DeviceIdentityState identity = kit::DeviceIdentityState::Existed;
    if (!opened.runtime || opened.runtime->openGeneration(value) ||
        opened.runtime->bindProfile(QString::fromLatin1(app::kClientLabel), kit::RuntimeGeneration{value}, identity)) {
        return std::nullopt;
    }
    QElapsedTimer clock;
    clock.start();
    const int confirmed =
        drainThroughFacade(*opened.runtime, kit::RuntimeGeneration{value}, parsed, kCatchUpPage);
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (confirmed != kCatchUpTexts) return std::nullopt;
    return elapsed;
}

// Copies the stopped worker's base folder (modes kept) into `to`, an empty folder.
bool catchUpCopyFolder(const std::string& from, const std::string& to) {
    std::error_code error;
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, error);
    return !error;
}

// What B's restart measured, in milliseconds from the worker's start.
struct CatchUpRestart {
    double open = -1;   // the WebSocket's opening: the connection shown as Connecting (or further)
    double ready = -1;  // the service's replay of queued records done: Syncing (or further)
    double view = -1;   // the 1,000th text in the view
    double views = 0;   // conversation views published until then
};

std::optional<CatchUpRestart> catchUpRestart(LiveWorkers& live, HomeWorker& b, const QString& chat, const Person& a) {
    using Connection = app::AppModel::Connection;
    b.run = live.runAgain(b);
    CatchUpRestart measured;
    QElapsedTimer clock;
    const QObject watching;  // ends the connection below with this call
    QObject::connect(&b.run->seen(), &app::testing::WorkerSignals::snapshotChanged, &watching,
                     [&](const app::AppSnapshot& snapshot) {
                         const double at = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                         const bool ready = snapshot.connection == app::numberIn(Connection::Syncing) ||
                                            snapshot.connection == app::numberIn(Connection::Connected);
                         const bool opening = ready || snapshot.connection == app::numberIn(Connection::Connecting);
                         if (opening && measured.open < 0) measured.open = at;
                         if (ready && measured.ready < 0) measured.ready = at;
                     });
    clock.start();
    b.run->post([](app::SessionWorker& worker) { worker.start(); });
    if (!b.run->seen().waitForPage(app::AppModel::Root::Home, app::AppModel::Message::None, kCatchUpDeadlineMs)) {
        return std::nullopt;
    }
    b.run->post([=](app::SessionWorker& worker) { worker.openConversation(kCatchUpB, chat, a.name, a.number, {}); });
    const QString lastText = catchUpText(kCatchUpTexts - 1);
    if (!kit::testing::runUntil([&] { return showsRow(*b.run, kCatchUpB, lastText, false); }, kCatchUpDeadlineMs,
                                "the last text reaches B's view")) {
        return std::nullopt;
    }
    measured.view = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    measured.views = static_cast<double>(b.run->seen().count("conversationChanged"));
    if (measured.open < 0 || measured.ready < 0) return std::nullopt;
    return measured;
}

// Every repetition carries the same counters, a skipped one too (its zeros), set before any early
// exit: the reporters' columns then agree over the repetitions.
void reportCatchUp(benchmark::State& state, const CatchUpRestart& restart, double bare) {
    const double catchUp = restart.view - restart.open;
    state.counters["catch_up_ms"] = catchUp;
    state.counters["bare_ms"] = bare;
    state.counters["ratio"] = bare > 0 ? catchUp / bare : 0;
    state.counters["open_ms"] = restart.open;
    state.counters["replay_ms"] = restart.ready - restart.open;
    state.counters["start_to_view_ms"] = restart.view;
    state.counters["views"] = restart.views;
}

void BM_CatchUp1000(benchmark::State& state) {
    reportCatchUp(state, CatchUpRestart{0, 0, 0, 0}, 0);
    LiveWorkers live;
    if (!live.begin()) {
        skipRepetition(state, "the loopback service did not start");
        return;
    }
    HomeWorker a = live.atHome();
    HomeWorker b = a.run ? live.atHome() : HomeWorker{};
    const auto stopBoth = [&] {
        if (b.run) b.run->stop();
        if (a.run) a.run->stop();
    };
    const QString chat = b.run ? live.contacts(a.profile.userId, b.profile.userId) : QString();
    const Person toB{b.profile.userId, b.profile.userNumber, QStringLiteral("B")};
    const Person toA{a.profile.userId, a.profile.userNumber, QStringLiteral("A")};
    const QString first = QStringLiteral("Before B goes offline");
    qulonglong sequence = 0;
    if (chat.isEmpty() || !a.run->waitForChatListed(chat, kLiveWorkerDeadlineMs) ||
        !b.run->waitForChatListed(chat, kLiveWorkerDeadlineMs) || !openChat(*a.run, kCatchUpA, chat, toB) ||
        !openChat(*b.run, kCatchUpB, chat, toA)) {
        skipRepetition(state, "the workers, or the chat on both sides, were not made");
        stopBoth();
        return;
    }
    // B reads a first text while online, so that B's store (and its copy) already trusts A's key.
    sendFromComposer(*a.run, kCatchUpA, first, sequence);
    if (!kit::testing::runUntil([&] { return showsRow(*b.run, kCatchUpB, first, false); }, kLiveWorkerDeadlineMs,
                                "the first text reaches B")) {
        skipRepetition(state, "the first text did not reach B");
        stopBoth();
        return;
    }
    // B's answer to it settled, so that only the texts below wait for B.
    if (!kit::testing::runUntil([&] { return live.pendingEnvelopes(b.profile.userId).isEmpty(); },
                                kLiveWorkerDeadlineMs, "B settles the first text")) {
        skipRepetition(state, "B did not settle the first text");
        stopBoth();
        return;
    }
    b.run->stop();
    if (!catchUpSendAll(live, a, chat, toB, sequence)) {
        skipRepetition(state, "A's texts were not all sent");
        stopBoth();
        return;
    }
    // A leaves too, so that nothing else of the client runs beside the catch-up.
    a.run->stop();
    const QJsonArray envelopes = live.pendingEnvelopes(b.profile.userId);
    windows_platform::testing::PlatformFolder copy;
    if (envelopes.size() != kCatchUpTexts) {
        skipRepetition(state, "the service queued " + std::to_string(envelopes.size()) + " texts for B");
        return;
    }
    if (!catchUpCopyFolder(b.base->root(), copy.root())) {
        skipRepetition(state, "B's folder was not copied");
        return;
    }

    CatchUpRestart restart;
    double bare = 0;
    for (auto _ : state) {
        const std::optional<double> bareMs = catchUpBare(copy.root(), b.profile.userId, envelopes);
        const std::optional<CatchUpRestart> measured = bareMs ? catchUpRestart(live, b, chat, toA) : std::nullopt;
        if (!measured) {
            state.SkipWithError(bareMs ? "B did not catch up" : "the bare runtime did not confirm every envelope");
            stopBoth();
            return;
        }
        bare = *bareMs;
        restart = *measured;
        state.SetIterationTime((restart.view - restart.open) / 1e3);
    }
    stopBoth();
    live.end();
    reportCatchUp(state, restart, bare);
}
BENCHMARK(BM_CatchUp1000)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Apply(withMinAndMax);

}  // namespace
}  // namespace vesk::bench
