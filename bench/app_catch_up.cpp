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
// Counters (wall clock, milliseconds): catch_up_ms (its median is the run's time), bare_ms, ratio
// (goal: 2.0 or less), replay_ms (of the catch-up, the socket's opening until the service's replay
// of the queued records ends: Syncing), open_ms (worker start to the opening), start_to_view_ms,
// and views (the conversation views B published meanwhile, each of the whole loaded window); each
// as the median, minimum and maximum over three repetitions, which run inside the benchmark's one
// run (repeatInside), so that a failed one leaves the others' figures. Each repetition enrols a
// fresh pair.
//
// Run by hand, pinned: taskset -c 4-7 build/bench/bench_app --benchmark_filter=CatchUp1000. The
// set-up (1,000 texts sent) takes a minute or two per repetition. HALVO_BENCH_FAIL_REPETITION=1
// fails the first repetition on purpose: the other two are still reported.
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
#include <utility>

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

// One repetition, with a fresh pair: its counters, or why it failed.
RepetitionFigures catchUpRepetition() {
    const auto failed = [](std::string why) { return RepetitionFigures{{}, std::move(why)}; };
    LiveWorkers live;
    if (!live.begin()) return failed("the loopback service did not start");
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
        stopBoth();
        return failed("the workers, or the chat on both sides, were not made");
    }
    // B reads a first text while online, so that B's store (and its copy) already trusts A's key.
    sendFromComposer(*a.run, kCatchUpA, first, sequence);
    if (!kit::testing::runUntil([&] { return showsRow(*b.run, kCatchUpB, first, false); }, kLiveWorkerDeadlineMs,
                                "the first text reaches B")) {
        stopBoth();
        return failed("the first text did not reach B");
    }
    // B's answer to it settled, so that only the texts below wait for B.
    if (!kit::testing::runUntil([&] { return live.pendingEnvelopes(b.profile.userId).isEmpty(); },
                                kLiveWorkerDeadlineMs, "B settles the first text")) {
        stopBoth();
        return failed("B did not settle the first text");
    }
    b.run->stop();
    if (!catchUpSendAll(live, a, chat, toB, sequence)) {
        stopBoth();
        return failed("A's texts were not all sent");
    }
    // A leaves too, so that nothing else of the client runs beside the catch-up.
    a.run->stop();
    const QJsonArray envelopes = live.pendingEnvelopes(b.profile.userId);
    windows_platform::testing::PlatformFolder copy;
    if (envelopes.size() != kCatchUpTexts) {
        return failed("the service queued " + std::to_string(envelopes.size()) + " texts for B");
    }
    if (!catchUpCopyFolder(b.base->root(), copy.root())) return failed("B's folder was not copied");

    const std::optional<double> bare = catchUpBare(copy.root(), b.profile.userId, envelopes);
    if (!bare) return failed("the bare runtime did not confirm every envelope");
    const std::optional<CatchUpRestart> restart = catchUpRestart(live, b, chat, toA);
    stopBoth();
    if (!restart) return failed("B did not catch up");
    live.end();
    const double catchUp = restart->view - restart->open;
    return RepetitionFigures{{{"catch_up_ms", catchUp},
                              {"bare_ms", *bare},
                              {"ratio", *bare > 0 ? catchUp / *bare : 0},
                              {"open_ms", restart->open},
                              {"replay_ms", restart->ready - restart->open},
                              {"start_to_view_ms", restart->view},
                              {"views", restart->views}},
                             {}};
}

void BM_CatchUp1000(benchmark::State& state) { repeatInside(state, 3, "catch_up_ms", catchUpRepetition); }
BENCHMARK(BM_CatchUp1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace vesk::bench
