// What the inbox drain's transport and answers add to the runtime's own work: 2,000 text
// envelopes of one trusted sender drained through the kit (a scripted WebSocket server on loopback
// serving "account.fetch" pages of 32 and answering every "account.ack"; each page adopted, the
// copies processed, answered and confirmed), against the same envelopes adopted, processed and
// confirmed through the facade alone, in the same run. Wall-clock times with the rate in
// envelopes per second; the ratio BM_InboxDrain / BM_InboxFacadeAlone is the figure.
//
// Every repetition starts from a fresh pair of profiles (the receiver trusts the sender) and 2,000
// fresh copies, made while the timer is paused. The scripted service answers "account.history"
// with an empty page: nothing older exists, so the drain's work is the fetch pages alone.
#include "application_scoped.h"
#include "bench_statistics.h"
#include "facade_inbox_drain.h"
#include "inbox_drain_service.h"

#include "kit/account_sync/account_inbox_drain.h"
#include "kit/support/event_loop.h"

#include <QLoggingCategory>
#include <QSslConfiguration>

#include <benchmark/benchmark.h>

#include <memory>

namespace vesk::kit {
namespace {

constexpr int kEnvelopes = 2000;
constexpr int kPage = 32;
constexpr int kDrainDeadlineMs = 120000;

using DrainBench = bench::InboxDrainFixture;

DrainBench& drainBench() {
    QLoggingCategory::setFilterRules(QStringLiteral("vesk.net.info=false\nvesk.net.debug=false"));
    return bench::applicationScoped<DrainBench>();
}

// One repetition's profiles and, for the kit, the receiver's connection; made and released while
// the timer is paused.
struct Repetition {
    explicit Repetition(DrainBench& fixture) {
        if (!pair.ready()) return;
        fixture.service.copies = pair.copies;
        fixture.service.answered.clear();
        for (const QJsonObject& copy : pair.copies) envelopes.append(*parseAccountEnvelope(copy));
        ready = true;
    }

    bool connect(DrainBench& fixture) {
        testing::RoadProfile& receiver = pair.receiver;
        socket = std::make_unique<WebSocket>(receiver.runtime(), receiver.generation(), receiver.userId(),
                                             receiver.deviceId(), fixture.authorization, 2, WebSocketTimings{}, nullptr,
                                             QSslConfiguration::defaultConfiguration());
        Task<void> attempt = socket->connectSocket(fixture.service.server.endpoint(), true);
        return testing::runTask(attempt, kDrainDeadlineMs, "connect") && !attempt.exception();
    }

    bench::InboxPair pair{kEnvelopes};
    QList<AccountEnvelope> envelopes;
    std::unique_ptr<WebSocket> socket;
    bool ready = false;
};

// One drain of the repetition's copies through the kit; true when it ended with an outcome.
bool drainThroughKit(Repetition& repetition) {
    testing::RoadProfile& receiver = repetition.pair.receiver;
    AccountInboxFetchResume fromZero;
    Task<AccountInboxDrainOutcome> drain = drainAccountInbox(
        receiver.runtime(), *repetition.socket, receiver.generation(), KeyLookupContext{}, fromZero, 64, 64, 32);
    return testing::runTask(drain, kDrainDeadlineMs, "drain") && drain.result().has_value();
}

// Times `drainOnce` over a fresh repetition per iteration; false (with the error set) on a failure.
template <typename Drain>
void timeDrains(benchmark::State& state, bool connect, Drain drainOnce) {
    DrainBench& fixture = drainBench();
    for (auto _ : state) {
        state.PauseTiming();
        auto repetition = std::make_unique<Repetition>(fixture);
        if (!repetition->ready || (connect && !repetition->connect(fixture))) {
            state.SkipWithError("set-up failed");
            return;
        }
        state.ResumeTiming();
        const bool drained = drainOnce(*repetition);
        state.PauseTiming();
        repetition.reset();
        if (!drained) {
            state.SkipWithError("the drain failed");
            return;
        }
        state.ResumeTiming();
    }
    state.counters["envelopes/s"] = benchmark::Counter(
        static_cast<double>(kEnvelopes) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_InboxFacadeAlone(benchmark::State& state) {
    timeDrains(state, false, [](Repetition& repetition) {
        testing::RoadProfile& receiver = repetition.pair.receiver;
        return bench::drainThroughFacade(receiver.runtime(), receiver.generation(), repetition.envelopes, kPage) ==
               kEnvelopes;
    });
}
BENCHMARK(BM_InboxFacadeAlone)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Apply(bench::withMinAndMax);

void BM_InboxDrain(benchmark::State& state) {
    timeDrains(state, true, [](Repetition& repetition) {
        return drainThroughKit(repetition) && drainBench().service.answered.size() == kEnvelopes;
    });
}
BENCHMARK(BM_InboxDrain)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Apply(bench::withMinAndMax);

}  // namespace
}  // namespace vesk::kit
