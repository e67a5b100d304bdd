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

#include "kit/account_sync/account_inbox_drain.h"
#include "kit/json/json_document.h"
#include "kit/support/account_road.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_websocket.h"

#include "platform_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSet>
#include <QSslConfiguration>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace vesk::kit {
namespace {

constexpr int kEnvelopes = 2000;
constexpr int kPage = 32;
constexpr int kDrainDeadlineMs = 120000;

class NonBindingAuthorization : public EnrollmentAuthorizationProvider {
public:
    BearerAuthorization bearerAuthorization() override { return {BearerState::Available, QStringLiteral("token-1")}; }
    RefusedAuthorization authorizationState() override { return RefusedAuthorization::Final; }
    bool bindDevice(const QString&, const QString&) override { return false; }
};

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// A sender and a receiver who trust each other, and the receiver's copies of kEnvelopes texts.
struct InboxPair {
    InboxPair()
        : sender(QStringLiteral("a1100000-0000-4000-8000-0000000000a1"), QStringLiteral("1041")),
          receiver(QStringLiteral("b2200000-0000-4000-8000-0000000000c1"), QStringLiteral("2041")) {
        receiver.open();
        sender.open();
        if (receiver.deviceId().isEmpty() || sender.deviceId().isEmpty()) return;
        sender.trust(receiver);
        receiver.trust(sender);
        for (int i = 0; i < kEnvelopes; ++i) {
            const std::optional<AccountOutboundRow> row =
                sender.send(sender.intentTo(receiver, 0, QStringLiteral("text %1").arg(i)), receiver);
            if (!row) return;
            const std::optional<testing::RelayedSubmission> relayed = relay.accept(row->payload, sender.sender());
            if (!relayed) return;
            // Completed, as the sender's acknowledgement would: the outbox keeps few rows unanswered.
            const RuntimeResult<AccountOutboundAnswer> completed = sender.runtime().runAccountOutbound(
                AccountOutboundRequest::complete(*row, relayed->acceptance), sender.generation());
            if (!completed.value || completed.value->status != numberOf(AccountStatus::Done)) {
                std::fprintf(stderr, "send %d: completion %u\n", i, completed.value ? completed.value->status : 0u);
                return;
            }
            copies.append(relayed->recipientCopy);
        }
    }

    bool ready() const { return copies.size() == kEnvelopes; }

    testing::RoadProfile sender;
    testing::RoadProfile receiver;
    testing::AccountRelay relay;
    QList<QJsonObject> copies;
};

// The scripted service of the kit's drain: pages of the current pair's copies not yet answered.
struct InboxService {
    InboxService() {
        server.onText([this](testing::WebSocketPeer& peer, const QString& text) { serve(peer, text); });
    }

    void serve(testing::WebSocketPeer& peer, const QString& text) {
        const QJsonObject frame = parseJsonObject(text.toUtf8()).value_or(QJsonObject());
        const QString type = frame.value(QLatin1String("type")).toString();
        const QJsonValue requestId = frame.value(QLatin1String("requestId"));
        const QJsonObject payload = frame.value(QLatin1String("payload")).toObject();
        const auto reply = [&](const char* replyType, const QJsonObject& body) {
            peer.sendText(compact(QJsonObject{{"type", replyType}, {"requestId", requestId}, {"payload", body}}));
        };
        if (type == QLatin1String("session.resume")) {
            for (const QByteArray& handshake : testing::completingHandshake(text)) peer.sendText(handshake);
        } else if (type == QLatin1String("account.fetch")) {
            const std::int64_t afterSeq = payload.value(QLatin1String("afterSeq")).toInteger();
            QJsonArray page;
            bool more = false;
            for (const QJsonObject& copy : copies) {
                if (copy.value(QLatin1String("seq")).toInteger() <= afterSeq ||
                    answered.contains(copy.value(QLatin1String("accountEnvelopeId")).toString())) {
                    continue;
                }
                if (page.size() == kPage) {
                    more = true;
                    break;
                }
                page.append(copy);
            }
            reply("account.fetched", QJsonObject{{"envelopes", page}, {"hasMore", more}});
        } else if (type == QLatin1String("account.history")) {
            reply("account.history", QJsonObject{{"envelopes", QJsonArray()},
                                                 {"nextAfterSeq", payload.value(QLatin1String("afterSeq"))},
                                                 {"hasMore", false}});
        } else if (type == QLatin1String("account.ack")) {
            const QJsonValue id = payload.value(QLatin1String("accountEnvelopeId"));
            answered.insert(id.toString());
            reply("account.acknowledged", QJsonObject{{"accountEnvelopeId", id}, {"status", "accepted"}});
        }
    }

    testing::ScriptedWebSocketServer server;
    QList<QJsonObject> copies;
    QSet<QString> answered;
};

struct DrainBench {
    windows_platform::testing::ProtectionKeyHome home;
    NonBindingAuthorization authorization;
    InboxService service;
};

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

    InboxPair pair;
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
