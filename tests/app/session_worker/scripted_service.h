// ScriptedServiceTest: a signed-in worker whose account was made at the loopback service and whose
// service is then a scripted TLS server, so a test chooses answers the service would not give
// (503, 425, a stalled request, a 401). The data folder, the runtime and the sign-in store are
// real. The script records when each target was asked and answers 503 unless a test sets it.
#pragma once

#include "app/session_worker/worker_fixture.h"

#include "kit/support/scripted_server.h"
#include "kit/support/tls_fixture.h"

#include <QElapsedTimer>
#include <QHash>

#include <functional>
#include <memory>
#include <vector>

namespace vesk::app::testing {

inline constexpr int kScriptedDeadlineMs = 30000;

// An answer with {"error":{"code": code}}.
QByteArray serviceError(int status, const char* code);

class ScriptedServiceTest : public LiveWorkerTest {
protected:
    ScriptedServiceTest();

    // The worker's inputs with the scripted server as its one API host.
    WorkerInputs towardsServer() const;
    // Waits until the session rests after its first failed connection.
    static void waitUntilQuiet(WorkerRun& run);
    // A worker on the folder of an enrolled account, its key confirmed: Home.
    std::unique_ptr<WorkerRun> boundAtHome(WorkerInputs inputs);

    std::vector<qint64> arrivalsOf(const char* target) const;
    int requestsTo(const char* target) const;
    QList<QByteArray> bodiesTo(const char* target) const;

    kit::testing::TlsFixture tls_;
    QElapsedTimer clock_;
    QHash<QByteArray, QList<qint64>> arrivals_;
    std::function<QByteArray(const kit::testing::RecordedRequest&)> script_ =
        [](const kit::testing::RecordedRequest&) { return kit::testing::httpResponse(503, {}); };
    kit::testing::ScriptedServer server_;
};

}  // namespace vesk::app::testing
