/*
 * Brings a session worker to Home against a server whose answers a test scripts, then reports what
 * the worker asked for. Inputs from towardsServer go into boundAtHome, which enrols first and
 * starts the worker after. Each request passes through one handler that notes its arrival and asks
 * script_ for the answer. Tests then read times and counts from arrivals_, and bodies from the
 * server's own request list.
 */
#include "app/session_worker/scripted_service.h"

#include "kit/support/event_loop.h"

namespace vesk::app::testing {
namespace {

// Ten minutes, twenty times the 30000 ms of kScriptedDeadlineMs, so a wait in a test ends well
// before a reconnect is due.
constexpr std::int64_t kQuietMs = 600000;

}  // namespace

QByteArray serviceError(int status, const char* code) {
    // The code goes in unescaped, so a quote or backslash in it would break the JSON.
    return kit::testing::httpResponse(status, QByteArray("{\"error\":{\"code\":\"") + code + "\"}}",
                                      {{"Content-Type", "application/json"}});
}

ScriptedServiceTest::ScriptedServiceTest()
    : server_(
          [this](const kit::testing::RecordedRequest& request) {
              // Noted before script_ runs, so a script that calls requestsTo for the current
              // target already counts this request: 1 on the first.
              arrivals_[request.target] << clock_.elapsed();
              return script_(request);
          },
          tls_.serverConfiguration()) {
    clock_.start();
}

WorkerInputs ScriptedServiceTest::towardsServer() const {
    WorkerInputs made;
    made.paths = paths_;
    made.endpoints = kit::ApiEndpoints{{server_.baseUrl()}, 0};
    made.trust = tls_.trust();
    // After its first failed connection the session waits long, so no change of its state
    // interleaves with the pages under test.
    made.timings.network.reconnectBaseMs = kQuietMs;
    made.timings.network.reconnectCapMs = kQuietMs;
    made.timings.network.otherFailurePauseMs = kQuietMs;
    return made;
}

void ScriptedServiceTest::waitUntilQuiet(WorkerRun& run) {
    EXPECT_TRUE(kit::testing::runUntil(
        [&run] { return run.seen().lastSnapshot().connection == numberIn(AppModel::Connection::Waiting); },
        kScriptedDeadlineMs, "the session waits"));
}

std::unique_ptr<WorkerRun> ScriptedServiceTest::boundAtHome(WorkerInputs inputs) {
    using Root = AppModel::Root;
    using Message = AppModel::Message;
    // Callers must check for null before using the run. The EXPECT checks below don't stop the
    // function, so a missed page still returns a run, perhaps not at Home.
    if (!enrolInFolder()) return nullptr;
    auto run = std::make_unique<WorkerRun>(std::move(inputs));
    run->post([](SessionWorker& worker) { worker.start(); });
    EXPECT_TRUE(run->seen().waitForPage(Root::RegistrationKey, Message::None, kScriptedDeadlineMs));
    run->post([](SessionWorker& worker) { worker.confirmRegistrationKeySaved(); });
    EXPECT_TRUE(run->seen().waitForPage(Root::Home, Message::None, kScriptedDeadlineMs));
    waitUntilQuiet(*run);
    return run;
}

std::vector<qint64> ScriptedServiceTest::arrivalsOf(const char* target) const {
    // value() gives an empty list for a target never asked and, unlike operator[], adds no entry.
    // Times are milliseconds since the fixture's constructor started the clock.
    const QList<qint64> at = arrivals_.value(target);
    return std::vector<qint64>(at.begin(), at.end());
}

int ScriptedServiceTest::requestsTo(const char* target) const {
    return static_cast<int>(arrivals_.value(target).size());
}

QList<QByteArray> ScriptedServiceTest::bodiesTo(const char* target) const {
    QList<QByteArray> bodies;
    for (const kit::testing::RecordedRequest& request : server_.requests()) {
        if (request.target == target) bodies << request.body;
    }
    return bodies;
}

}  // namespace vesk::app::testing
