// How long a text takes from the composer to the other person's screen: A's and B's real session
// workers at Home, contacts on the loopback service, each with their chat open; a text is timed
// from the send command posted to A's worker until B's conversation view holds its row. The
// baseline, in the same run, is a bare WebSocket round trip to the same service: a ping answered
// by its pong on a third device's own connection to "v1/ws" (TLS, the service's certificate
// authority, that device's token).
//
// Counters (wall clock, milliseconds): median and 95th percentile of both, min and max of the
// text's, and the ratios median/median and p95/p95.
//
// Run by hand: build/bench/bench_app --benchmark_filter=SendLatency.
#include "frame_timing.h"
#include "live_workers.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QWebSocket>

#include <algorithm>
#include <vector>

namespace {

using namespace vesk;

constexpr int kSendLatencyTexts = 30;
constexpr int kSendLatencyPings = 30;
constexpr qulonglong kSendLatencyA = 11;
constexpr qulonglong kSendLatencyB = 12;

// Round trips of a WebSocket ping on a connection of the device with `token`; empty on failure.
std::vector<double> sendLatencyPings(bench::LiveWorkers& live, const QString& token) {
    QFile authority(live.service().caFile());
    if (!authority.open(QIODevice::ReadOnly)) return {};
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromData(authority.readAll(), QSsl::Pem));
    QUrl url = live.service().baseUrl().resolved(QUrl(QStringLiteral("v1/ws")));
    url.setScheme(QStringLiteral("wss"));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Sec-WebSocket-Protocol", "vesk.v1");
    QWebSocket socket;
    socket.setSslConfiguration(tls);
    std::vector<double> trips;
    bool ponged = false;
    QElapsedTimer clock;
    QObject::connect(&socket, &QWebSocket::pong, [&](quint64, const QByteArray&) {
        trips.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        ponged = true;
    });
    socket.open(request);
    if (!kit::testing::runUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; },
                                bench::kLiveWorkerDeadlineMs, "the bare WebSocket opens")) {
        return {};
    }
    for (int index = 0; index < kSendLatencyPings; ++index) {
        ponged = false;
        clock.start();
        socket.ping();
        if (!kit::testing::runUntil([&] { return ponged; }, bench::kLiveWorkerDeadlineMs, "the pong")) return {};
    }
    socket.close();
    return trips;
}

void BM_SendLatency(benchmark::State& state) {
    bench::LiveWorkers live;
    if (!live.begin()) {
        state.SkipWithError("the loopback service did not start");
        return;
    }
    QString token;
    {
        const std::unique_ptr<kit::testing::EnrolledAccount> bare = kit::testing::EnrolledAccount::create(
            live.endpoints(), live.client(), live.uniqueEmail(), QStringLiteral("Bare"));
        if (bare) token = bare->token();
    }
    bench::HomeWorker a = token.isEmpty() ? bench::HomeWorker{} : live.atHome();
    bench::HomeWorker b = a.run ? live.atHome() : bench::HomeWorker{};
    if (!b.run) {
        state.SkipWithError(token.isEmpty() ? "the bare device was not enrolled"
                            : a.run          ? "B's worker was not made"
                                             : "A's worker was not made");
        if (a.run) a.run->stop();
        return;
    }
    const QString chat = live.contacts(a.profile.userId, b.profile.userId);
    const bench::Person toB{b.profile.userId, b.profile.userNumber, QStringLiteral("B")};
    const bench::Person toA{a.profile.userId, a.profile.userNumber, QStringLiteral("A")};
    const auto stopBoth = [&] {
        b.run->stop();
        a.run->stop();
    };
    if (chat.isEmpty() || !a.run->waitForChatListed(chat, bench::kLiveWorkerDeadlineMs) ||
        !b.run->waitForChatListed(chat, bench::kLiveWorkerDeadlineMs) ||
        !bench::openChat(*a.run, kSendLatencyA, chat, toB) || !bench::openChat(*b.run, kSendLatencyB, chat, toA)) {
        state.SkipWithError("the chat was not listed or did not open on both sides");
        stopBoth();
        return;
    }

    std::vector<double> texts;
    std::vector<double> pings;
    qulonglong sequence = 0;
    for (auto _ : state) {
        pings = sendLatencyPings(live, token);
        for (int index = 0; index < kSendLatencyTexts && !pings.empty(); ++index) {
            const QString text = QStringLiteral("Latency, number %1").arg(index);
            QElapsedTimer clock;
            clock.start();
            bench::sendFromComposer(*a.run, kSendLatencyA, text, sequence);
            if (!kit::testing::runUntil([&] { return bench::showsRow(*b.run, kSendLatencyB, text, false); },
                                        bench::kLiveWorkerDeadlineMs, "the text reaches B's view")) {
                break;
            }
            texts.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            // A settles before the next text, so that texts do not queue behind each other.
            kit::testing::runUntil([&] { return bench::showsRow(*a.run, kSendLatencyA, text, true); },
                                   bench::kLiveWorkerDeadlineMs, "the text settles at A");
        }
    }
    stopBoth();
    live.end();
    if (pings.empty() || texts.size() != kSendLatencyTexts) {
        state.SkipWithError("the bare round trips or a text did not complete");
        return;
    }
    const double textMedian = bench::percentile(texts, 0.5);
    const double textP95 = bench::percentile(texts, 0.95);
    const double pingMedian = bench::percentile(pings, 0.5);
    const double pingP95 = bench::percentile(pings, 0.95);
    state.counters["text_median_ms"] = textMedian;
    state.counters["text_p95_ms"] = textP95;
    state.counters["text_min_ms"] = *std::min_element(texts.begin(), texts.end());
    state.counters["text_max_ms"] = *std::max_element(texts.begin(), texts.end());
    state.counters["ping_median_ms"] = pingMedian;
    state.counters["ping_p95_ms"] = pingP95;
    state.counters["ping_min_ms"] = *std::min_element(pings.begin(), pings.end());
    state.counters["ping_max_ms"] = *std::max_element(pings.begin(), pings.end());
    state.counters["median_ratio"] = textMedian / pingMedian;
    state.counters["p95_ratio"] = textP95 / pingP95;
}
BENCHMARK(BM_SendLatency)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
