// The requests a sent text costs the service, counted by the loopback service itself: A's real
// session worker at Home with 50 contacts that have pictures (every picture downloaded once
// before the measuring), the chat with the first of them open, and texts sent from the composer
// as the interface sends them.
//
// Per text: the requests received from the submission until the row is settled in A's view and a
// quiet second has passed; the baseline, in the same run, is the requests received during an
// equal idle window just before it (what the session asks for with nothing sent). Counters: per
// text the requests, picture downloads and list requests (people and chat lists), as median, min
// and max over the texts, the baseline's too, and the routes that remained, each with how many
// texts it followed. Goal: no picture and no list request.
//
// Run by hand: build/bench/bench_app --benchmark_filter=RequestsPerSentText. The set-up (51
// enrolments) takes a minute or so on a quiet machine.
#include "frame_timing.h"
#include "live_workers.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace vesk;

constexpr int kSentTextContacts = 50;
constexpr int kSentTexts = 10;
constexpr int kSentTextQuietMs = 1000;
constexpr qulonglong kSentTextSelection = 7;

bool sentTextIsPicture(const bench::ReceivedRequest& request) { return request.path.endsWith(QStringLiteral("/avatar")); }

// The people and chat lists the peer projection reads.
bool sentTextIsList(const bench::ReceivedRequest& request) {
    static const QStringList lists{QStringLiteral("GET /v1/contacts"), QStringLiteral("GET /v1/contact-requests"),
                                   QStringLiteral("GET /v1/blocked-users"), QStringLiteral("GET /v1/chats")};
    return lists.contains(request.route);
}

struct SentTextCount {
    double all = 0;
    double pictures = 0;
    double lists = 0;
};

SentTextCount sentTextCountOf(const std::vector<bench::ReceivedRequest>& requests) {
    SentTextCount count;
    for (const bench::ReceivedRequest& request : requests) {
        count.all += 1;
        if (sentTextIsPicture(request)) count.pictures += 1;
        if (sentTextIsList(request)) count.lists += 1;
    }
    return count;
}

void sentTextFigures(benchmark::State& state, const char* name, const std::vector<double>& values) {
    const std::string key(name);
    state.counters[key + "_median"] = bench::percentile(values, 0.5);
    state.counters[key + "_min"] = bench::percentile(values, 0);
    state.counters[key + "_max"] = bench::percentile(values, 1);
}

// Waits until every contact's picture was downloaded once and no picture request came for a second.
bool sentTextPicturesSettled(bench::LiveWorkers& live, int from) {
    int lastPicture = 0;
    QElapsedTimer quiet;
    quiet.start();
    return kit::testing::runUntil(
        [&] {
            int pictures = 0;
            for (const bench::ReceivedRequest& request : live.receivedAfter(from)) {
                if (sentTextIsPicture(request)) ++pictures;
            }
            if (pictures != lastPicture) {
                lastPicture = pictures;
                quiet.restart();
            }
            return pictures >= kSentTextContacts && quiet.elapsed() >= kSentTextQuietMs;
        },
        bench::kLiveWorkerDeadlineMs * 2, "every picture downloaded");
}

void BM_RequestsPerSentText(benchmark::State& state) {
    bench::LiveWorkers live;
    if (!live.begin()) {
        state.SkipWithError("the loopback service did not start");
        return;
    }
    const std::vector<bench::Person> people = live.peopleWithPictures(kSentTextContacts);
    bench::HomeWorker a = people.empty() ? bench::HomeWorker{} : live.atHome();
    if (!a.run) {
        state.SkipWithError("the contacts or A's worker were not made");
        return;
    }
    const int start = live.lastReceived();  // A's worker's requests only, from here on
    std::vector<QString> chats;
    for (const bench::Person& person : people) chats.push_back(live.contacts(a.profile.userId, person.userId));
    if (std::count(chats.begin(), chats.end(), QString()) != 0 ||
        !a.run->waitForChatListed(chats.back(), bench::kLiveWorkerDeadlineMs) ||
        !sentTextPicturesSettled(live, start) || !bench::openChat(*a.run, kSentTextSelection, chats.front(), people.front())) {
        state.SkipWithError("the chats were not listed with their pictures, or the chat did not open");
        a.run->stop();
        return;
    }

    std::vector<double> idle, all, pictures, lists;
    std::map<QString, int> remaining;  // route -> texts it followed
    qulonglong sequence = 0;
    for (auto _ : state) {
        for (int index = 0; index < kSentTexts; ++index) {
            QElapsedTimer window;
            const QString text = QStringLiteral("Requests per text, number %1").arg(index);
            const int sentFrom = live.lastReceived();
            window.start();
            bench::sendFromComposer(*a.run, kSentTextSelection, text, sequence);
            if (!kit::testing::runUntil([&] { return bench::showsRow(*a.run, kSentTextSelection, text, true); },
                                        bench::kLiveWorkerDeadlineMs, "the text is settled")) {
                state.SkipWithError("a text did not settle");
                a.run->stop();
                return;
            }
            kit::testing::runFor(kSentTextQuietMs);
            const qint64 sentMs = window.elapsed();
            const std::vector<bench::ReceivedRequest> sent = live.receivedAfter(sentFrom);
            // The baseline: an idle window as long as the text's.
            const int quietFrom = live.lastReceived();
            kit::testing::runFor(static_cast<int>(sentMs));
            const SentTextCount background = sentTextCountOf(live.receivedAfter(quietFrom));
            const SentTextCount count = sentTextCountOf(sent);
            idle.push_back(background.all);
            all.push_back(count.all);
            pictures.push_back(count.pictures);
            lists.push_back(count.lists);
            std::map<QString, bool> seen;
            for (const bench::ReceivedRequest& request : sent) {
                seen[request.route.isEmpty() ? request.method + QLatin1Char(' ') + request.path : request.route] = true;
            }
            for (const auto& entry : seen) ++remaining[entry.first];
        }
    }
    a.run->stop();
    live.end();

    sentTextFigures(state, "requests", all);
    sentTextFigures(state, "pictures", pictures);
    sentTextFigures(state, "lists", lists);
    sentTextFigures(state, "idle_requests", idle);
    const bool met = *std::max_element(pictures.begin(), pictures.end()) == 0 &&
                     *std::max_element(lists.begin(), lists.end()) == 0;
    state.counters["goal_met"] = met ? 1 : 0;
    std::string routes;
    for (const auto& [route, texts] : remaining) {
        routes += route.toStdString() + " x" + std::to_string(texts) + "; ";
    }
    state.SetLabel(routes.empty() ? "no request remained" : "remaining: " + routes);
}
BENCHMARK(BM_RequestsPerSentText)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
