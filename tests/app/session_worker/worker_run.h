// WorkerRun: a SessionWorker run the way the application model runs it: created on the test's
// thread without a parent, moved to a started QThread named "session", deleted there (with what it
// released for deferred deletion) before the thread ends, reached only through queued invocations
// and observed through WorkerSignals.
//
// SessionWorkerProbe reads the worker's members and calls its private operations; the test runs
// it on the worker's thread through WorkerRun::onWorker.
#pragma once

#include "app/session_worker/session_worker.h"
#include "app/session_worker/worker_signals.h"

#include "kit/http/network_client.h"

#include <QMetaObject>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vesk::app {

class SessionWorkerProbe {
public:
    static bool hasAuthentication(const SessionWorker& worker) { return worker.authentication_ != nullptr; }
    static bool hasUpdates(const SessionWorker& worker) { return worker.updates_ != nullptr; }
    static bool hasSignInStore(const SessionWorker& worker) { return worker.signInStore_ != nullptr; }
    static bool hasNetwork(const SessionWorker& worker) { return worker.network_ != nullptr; }
    static bool networkActive(const SessionWorker& worker) { return worker.network_ && worker.network_->active; }
    static bool hasDataDirectory(const SessionWorker& worker) { return worker.dataDirectory_ != nullptr; }
    static bool accountFlowRunning(const SessionWorker& worker) {
        return worker.accountTask_.valid() && !worker.accountTask_.finished();
    }
    static bool sessionCheckDeferred(const SessionWorker& worker) { return worker.sessionCheckDeferred_; }
    static void setDeletingAccount(SessionWorker& worker, bool deleting) { worker.deletingAccount_ = deleting; }
    static void scheduleSessionCheck(SessionWorker& worker) { worker.scheduleSessionCheck(); }
    // What a posted session check runs when it arrives.
    static void runSessionCheck(SessionWorker& worker) { worker.runSessionCheck(); }
    // What a connected session with a stale account summary starts.
    static void startAccountCheck(SessionWorker& worker) { worker.startAccountCheck(); }
    static void closeSession(SessionWorker& worker) { worker.closeSession(); }
    static void publishSnapshot(SessionWorker& worker, const AppSnapshot& snapshot) {
        worker.publishSnapshot(snapshot);
    }
    static bool sessionEnded(const SessionWorker& worker) { return worker.sessionEnded(); }
    static AppSnapshot snapshot(const SessionWorker& worker) { return worker.snapshot_; }
    static bool sessionOpen(const SessionWorker& worker) { return worker.session_ != nullptr; }
    static bool hasAlerts(const SessionWorker& worker) { return worker.alerts_ != nullptr; }
    static int localRuntimeCalls(const SessionWorker& worker) { return worker.localRuntimeCalls_; }
    static bool leaving(const SessionWorker& worker) { return worker.leaving_; }
    static bool deletingAccount(const SessionWorker& worker) { return worker.deletingAccount_; }
    static const kit::AuthenticationEnvironment& environment(const SessionWorker& worker) {
        return worker.environment_;
    }
    static kit::ApplicationSession* session(const SessionWorker& worker) { return worker.session_.get(); }
    static kit::Authentication* authentication(const SessionWorker& worker) { return worker.authentication_.get(); }
    static PeerProjection* peers(const SessionWorker& worker) { return worker.peers_.get(); }
    // ---- The open conversation ----
    static bool hasConversation(const SessionWorker& worker) { return worker.conversation_ != nullptr; }
    static ConversationProjection* conversation(const SessionWorker& worker) { return worker.conversation_.get(); }
    static void closeConversationOf(SessionWorker& worker, const QString& chatId) {
        worker.closeConversationOf(chatId);
    }
    // ---- end of the open conversation ----
    // The settings commands.
    static void setInstallerLauncher(SessionWorker& worker, InstallerLauncher launcher) {
        worker.installerLauncher_ = std::move(launcher);
    }
    static std::uint64_t profileEditor(const SessionWorker& worker) { return worker.profileEditor_; }
    static bool dialogGateOpen(const SessionWorker& worker) { return worker.dialogGateOpen(); }
};

namespace testing {

struct WorkerInputs {
    windows_platform::DataDirectoryLayout paths;
    kit::ApiEndpoints endpoints;
    kit::ExtraTrust trust;
    std::optional<kit::UpdateSource> updateSource;
    AppTimings timings;
    // The application's photo store, shared as the model shares it; none unless a test needs photos.
    std::shared_ptr<PhotoStore> photos;
};

class WorkerRun {
public:
    explicit WorkerRun(WorkerInputs inputs, bool personPresent = true);
    ~WorkerRun();
    WorkerRun(const WorkerRun&) = delete;
    WorkerRun& operator=(const WorkerRun&) = delete;

    WorkerSignals& seen() { return *signals_; }

    // Queues `call` on the worker's thread, as the application model queues a slot.
    void post(std::function<void(SessionWorker&)> call);
    // Runs `call` on the worker's thread and waits for it.
    template <typename F>
    auto onWorker(F call) -> decltype(call(std::declval<SessionWorker&>())) {
        using Result = decltype(call(std::declval<SessionWorker&>()));
        SessionWorker* worker = worker_;
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(worker_, [&call, worker] { call(*worker); }, Qt::BlockingQueuedConnection);
        } else {
            Result result{};
            QMetaObject::invokeMethod(
                worker_, [&call, &result, worker] { result = call(*worker); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }

    // Asks the worker to refresh its people lists and waits until a published chat list holds
    // `chat`; false after `deadlineMs`.
    bool waitForChatListed(const QString& chat, int deadlineMs);

    // Ends the thread; the worker is destroyed on it before this returns. Idempotent.
    void stop();

private:
    QThread thread_;
    SessionWorker* worker_;
    QObject* anchor_;  // lives on the worker's thread until it ends
    std::unique_ptr<WorkerSignals> signals_;
};

}  // namespace testing
}  // namespace vesk::app
