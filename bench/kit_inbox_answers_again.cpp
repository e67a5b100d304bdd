// What a drain costs when the service lists copies this device confirmed before (it lost their answers, so the
// device answers them again): 2,200 such copies drained through the kit beside a drain of the same 2,200 copies while
// they were new, in the same run, with every reply of the scripted service held back kReplyDelayMs (a network's round
// trip). The new copies are answered one by one, each reply awaited before its copy is confirmed (in two drains, as
// the sync runs them: they fill more pages than one drain's bound), so that drain waits a round trip a copy. The
// figure is the ratio again/new: a drain that answered each copy again a round trip at a time would wait as many
// round trips as the drain of new copies; one that answers a page's copies again together waits one a page.
//
// Repeated inside the benchmark (the library's repetitions lose the whole run when one is skipped): each repetition
// makes a fresh pair of profiles and 2,200 fresh copies while no time is taken, drains them new, then has the service
// forget the answers and drains them again (bench::repeatInside). Counters: the median, minimum and maximum of each
// drain's milliseconds and of the ratio over the repetitions that succeeded; a failed one is left out and counted.
#include "application_scoped.h"
#include "bench_statistics.h"
#include "inbox_drain_service.h"

#include "kit/account_sync/account_inbox_drain.h"
#include "kit/support/event_loop.h"

#include <QLoggingCategory>
#include <QSslConfiguration>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>

namespace vesk::kit {
namespace {

constexpr int kCopies = 2200;
constexpr int kReplyDelayMs = 5;
constexpr int kRepetitions = 3;
constexpr int kDeadlineMs = 300000;

using AnswersAgainBench = bench::InboxDrainFixture;

// The two drains of one repetition, in milliseconds.
struct DrainTimes {
    double fresh = 0;
    double again = 0;
};

// Drains on `socket` as the sync would (again at once while one ends Progressed, as a drain of more new pages than
// its bound does) until one ends Settled; their time, or none unless the service received an answer for every copy.
std::optional<double> timedDrains(AnswersAgainBench& fixture, testing::RoadProfile& receiver, WebSocket& socket) {
    fixture.service.acknowledgements = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < 4; ++pass) {
        AccountInboxFetchResume fromZero;
        Task<AccountInboxDrainOutcome> drain = drainAccountInbox(receiver.runtime(), socket, receiver.generation(),
                                                                 KeyLookupContext{}, fromZero, 64, 64, 32);
        if (!testing::runTask(drain, kDeadlineMs, "drain") || !drain.result()) return std::nullopt;
        if (drain.result()->kind == AccountInboxDrainKind::Progressed) continue;
        const double elapsed = bench::millisecondsOf(std::chrono::steady_clock::now() - start);
        if (drain.result()->kind != AccountInboxDrainKind::Settled || fixture.service.acknowledgements != kCopies) {
            return std::nullopt;
        }
        return elapsed;
    }
    return std::nullopt;
}

std::optional<DrainTimes> oneRepetition(AnswersAgainBench& fixture) {
    bench::InboxPair pair(kCopies);
    if (!pair.ready()) return std::nullopt;
    bench::InboxService& service = fixture.service;
    service.copies = pair.copies;
    service.answered.clear();
    service.forgets = false;
    service.replyDelayMs = 0;
    testing::RoadProfile& receiver = pair.receiver;
    WebSocket socket(receiver.runtime(), receiver.generation(), receiver.userId(), receiver.deviceId(),
                     fixture.authorization, 2, WebSocketTimings{}, nullptr, QSslConfiguration::defaultConfiguration());
    Task<void> attempt = socket.connectSocket(service.server.endpoint(), true);
    if (!testing::runTask(attempt, kDeadlineMs, "connect") || attempt.exception()) return std::nullopt;

    service.replyDelayMs = kReplyDelayMs;
    const std::optional<double> fresh = timedDrains(fixture, receiver, socket);
    if (!fresh) return std::nullopt;
    // The service lost every answer: it lists all the copies again.
    service.answered.clear();
    service.forgets = true;
    const std::optional<double> again = timedDrains(fixture, receiver, socket);
    service.replyDelayMs = 0;
    if (!again) return std::nullopt;
    return DrainTimes{*fresh, *again};
}

void BM_InboxDrainAnswersAgain(benchmark::State& state) {
    QLoggingCategory::setFilterRules(QStringLiteral("vesk.net.info=false\nvesk.net.debug=false"));
    AnswersAgainBench& fixture = bench::applicationScoped<AnswersAgainBench>();
    bench::repeatInside(state, kRepetitions, "again_ms", [&fixture]() -> bench::RepetitionFigures {
        const std::optional<DrainTimes> times = oneRepetition(fixture);
        if (!times || times->fresh <= 0) return {{}, "a drain did not end Settled with every copy answered"};
        return {{{"new_ms", times->fresh}, {"again_ms", times->again}, {"again/new", times->again / times->fresh}}, {}};
    });
}
BENCHMARK(BM_InboxDrainAnswersAgain)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace vesk::kit
