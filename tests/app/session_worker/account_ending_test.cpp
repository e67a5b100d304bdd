// Logout, account deletion and the session check of a signed-in worker whose account was made at
// the loopback service and whose service is then a scripted TLS server: answers the service would
// not give (503 three times, 425, a stalled request, a 401 on the account check) are chosen here.
// The data folder, the runtime and the sign-in store are real. Also the installation reset's rule
// and its refusal while another open holds the instance lock.
#include "app/session_worker/scripted_service.h"

#include "kit/auth/authentication.h"
#include "kit/session/application_session.h"
#include "kit/session/session_fixture.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_server.h"
#include "kit/support/tls_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

namespace vesk::app {
namespace {

using testing::OpenedFolder;
using testing::page;
using testing::pagesOf;
using testing::WorkerRun;
using kit::testing::RecordedRequest;
using Message = AppModel::Message;
using Root = AppModel::Root;

constexpr int kAccountEndingDeadlineMs = testing::kScriptedDeadlineMs;
constexpr char kDeletionPath[] = "/v1/me/deletion";

QByteArray errorAnswer(int status, const char* code) {
    return testing::serviceError(status, code);
}

class ScriptedAccountTest : public testing::ScriptedServiceTest {
protected:
    static bool pendingDeletion(WorkerRun& run) {
        return run.onWorker(
            [](SessionWorker& worker) { return SessionWorkerProbe::authentication(worker)->hasPendingDeletion(); });
    }
};

TEST_F(ScriptedAccountTest, ADeletionWithoutAnAnswerIsTriedThreeTimesOneAndTwoSecondsApart) {
    clock_.start();
    const std::unique_ptr<WorkerRun> run = boundAtHome(towardsServer());
    ASSERT_TRUE(run);
    const int before = run->seen().count("snapshotChanged");

    run->post([](SessionWorker& worker) { worker.deleteAccount(QString::fromLatin1(testing::kLivePassword)); });
    ASSERT_TRUE(run->seen().waitForPage(Root::Home, Message::ServerUnavailable, kAccountEndingDeadlineMs));
    const QList<AppSnapshot> pages = run->seen().snapshots().mid(before);
    ASSERT_EQ(pages.size(), 2) << run->seen().describe();
    EXPECT_TRUE(pages[0].busy && pages[0].says(Message::None));

    const std::vector<qint64> at = arrivalsOf(kDeletionPath);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_GE(at[1] - at[0], 1000 * 95 / 100 - 2);
    EXPECT_GE(at[2] - at[1], 2000 * 95 / 100 - 2);
    // Every attempt names the one deletion, which stays pending for a later try.
    const QList<QByteArray> bodies = bodiesTo(kDeletionPath);
    EXPECT_EQ(bodies.value(0), bodies.value(1));
    EXPECT_EQ(bodies.value(1), bodies.value(2));
    EXPECT_TRUE(pendingDeletion(*run));
    EXPECT_FALSE(run->onWorker([](SessionWorker& w) { return SessionWorkerProbe::deletingAccount(w); }));
}

TEST_F(ScriptedAccountTest, ADeletionRefusedOtherwiseShowsItsMessageAndClearsThePendingDeletion) {
    script_ = [](const RecordedRequest& request) {
        return request.target == kDeletionPath ? kit::testing::httpResponse(425, {})
                                               : kit::testing::httpResponse(503, {});
    };
    const std::unique_ptr<WorkerRun> run = boundAtHome(towardsServer());
    ASSERT_TRUE(run);
    run->post([](SessionWorker& worker) { worker.deleteAccount(QStringLiteral("password 1")); });
    ASSERT_TRUE(run->seen().waitForPage(Root::Home, Message::AccountDeleteFailed, kAccountEndingDeadlineMs));
    EXPECT_EQ(requestsTo(kDeletionPath), 1);
    EXPECT_FALSE(pendingDeletion(*run));
}

TEST_F(ScriptedAccountTest, ASessionCheckDuringTheDeletionWaitsForItsAnswer) {
    std::unique_ptr<WorkerRun> run;
    // The check arrives while the deletion request waits for its answer; then the answer refuses.
    script_ = [&run](const RecordedRequest& request) {
        if (request.target != kDeletionPath) return kit::testing::httpResponse(503, {});
        run->post([](SessionWorker& worker) { SessionWorkerProbe::runSessionCheck(worker); });
        return errorAnswer(403, "INVALID_PASSWORD");
    };
    run = boundAtHome(towardsServer());
    ASSERT_TRUE(run);
    const int before = run->seen().count("snapshotChanged");

    run->post([](SessionWorker& worker) { worker.deleteAccount(QStringLiteral("password 1")); });
    // After the answer the check runs: the sign-in is still valid, so the session opens again
    // (without a Restoring page).
    ASSERT_TRUE(run->seen().waitForSnapshots(before + 3, kAccountEndingDeadlineMs)) << run->seen().describe();
    const QList<AppSnapshot> pages = run->seen().snapshots().mid(before);
    EXPECT_EQ(pagesOf(pages), (std::vector{page(Root::Home), page(Root::Home, Message::AccountDeleteWrongPassword),
                                           page(Root::Home)}))
        << run->seen().describe();
    EXPECT_TRUE(pages[0].busy);
    EXPECT_TRUE(run->onWorker([](SessionWorker& w) { return SessionWorkerProbe::sessionCheckDeferred(w); }));
    EXPECT_EQ(requestsTo(kDeletionPath), 1);
    EXPECT_FALSE(pendingDeletion(*run));
}

// A deletion first unanswered (503), then refused with the wrong password, is settled: a later
// refusal of the sign-in is a plain sign-out that keeps the local data, not the ordered logout
// of an ended deletion.
TEST_F(ScriptedAccountTest, ARefusalAfterAWrongPasswordKeepsTheLocalData) {
    std::atomic<int> deletions{0};
    script_ = [&deletions](const RecordedRequest& request) {
        if (request.target == kDeletionPath) {
            return ++deletions == 1 ? kit::testing::httpResponse(503, {}) : errorAnswer(403, "INVALID_PASSWORD");
        }
        if (request.target == "/v1/me") return errorAnswer(401, "UNAUTHORIZED");
        return kit::testing::httpResponse(503, {});
    };
    std::unique_ptr<WorkerRun> run = boundAtHome(towardsServer());
    ASSERT_TRUE(run);
    const QString userId = run->seen().lastSnapshot().profile.userId;
    ASSERT_FALSE(userId.isEmpty());

    run->post([](SessionWorker& worker) { worker.deleteAccount(QStringLiteral("password 1")); });
    ASSERT_TRUE(run->seen().waitForPage(Root::Home, Message::AccountDeleteWrongPassword, kAccountEndingDeadlineMs))
        << run->seen().describe();
    EXPECT_EQ(requestsTo(kDeletionPath), 2);
    EXPECT_FALSE(pendingDeletion(*run));

    // The account check the next connected state would run meets a 401.
    run->onWorker([](SessionWorker& worker) {
        kit::testing::SessionProbe(*SessionWorkerProbe::session(worker)).bindDeviceSession();
        SessionWorkerProbe::startAccountCheck(worker);
    });
    ASSERT_TRUE(run->seen().waitForPage(Root::SignedOut, Message::None, kAccountEndingDeadlineMs))
        << run->seen().describe();
    EXPECT_EQ(requestsTo("/v1/me"), 1);
    run.reset();
    EXPECT_EQ(requestsTo("/v1/auth/logout/ordered"), 0);
    const OpenedFolder folder(paths_);
    EXPECT_TRUE(windows_platform::testing::exists(folder.logoutLayout().profilePath(userId.toStdString())));
}

TEST_F(ScriptedAccountTest, ARefusedAccountCheckSettlesTheSessionToSignedOut) {
    script_ = [](const RecordedRequest& request) {
        return request.target == "/v1/me" ? errorAnswer(401, "UNAUTHORIZED") : kit::testing::httpResponse(503, {});
    };
    const std::unique_ptr<WorkerRun> run = boundAtHome(towardsServer());
    ASSERT_TRUE(run);
    const int before = run->seen().count("snapshotChanged");
    // The account check waits for a bound device session; the scripted server never binds one.
    run->onWorker([](SessionWorker& worker) {
        kit::testing::SessionProbe(*SessionWorkerProbe::session(worker)).bindDeviceSession();
    });

    ASSERT_TRUE(run->seen().waitForPage(Root::SignedOut, Message::None, kAccountEndingDeadlineMs));
    // Settled without the restore's Restoring page; the lists were emptied before the page came.
    EXPECT_EQ(pagesOf(run->seen().snapshots().mid(before)), (std::vector{page(Root::SignedOut)}));
    EXPECT_FALSE(run->onWorker([](SessionWorker& w) { return SessionWorkerProbe::sessionOpen(w); }));
    run->stop();
    EXPECT_FALSE(OpenedFolder(paths_).stored());
}

TEST_F(ScriptedAccountTest, AStartDuringALogoutEndsItAndLeavesTheWorkerNotLeaving) {
    script_ = [this](const RecordedRequest& request) {
        if (request.target == "/v1/auth/logout/ordered" && requestsTo("/v1/auth/logout/ordered") == 1) {
            return QByteArray();
        }
        return kit::testing::httpResponse(503, {});
    };
    const std::unique_ptr<WorkerRun> run = boundAtHome(towardsServer());
    ASSERT_TRUE(run);
    run->post([](SessionWorker& worker) { worker.logout(); });
    ASSERT_TRUE(kit::testing::runUntil([this] { return requestsTo("/v1/auth/logout/ordered") == 1; },
                                       kAccountEndingDeadlineMs, "ordered logout request"));
    EXPECT_TRUE(run->onWorker([](SessionWorker& w) { return SessionWorkerProbe::leaving(w); }));
    // A second logout while the first waits does nothing.
    const int during = run->seen().count("snapshotChanged");
    run->post([](SessionWorker& worker) { worker.logout(); });
    run->onWorker([](SessionWorker&) {});
    kit::testing::runFor(50);
    EXPECT_EQ(run->seen().count("snapshotChanged"), during);

    run->post([](SessionWorker& worker) { worker.start(); });
    ASSERT_TRUE(run->seen().waitForSnapshots(during + 2, kAccountEndingDeadlineMs));
    EXPECT_EQ(run->seen().snapshots().value(during).root, numberIn(Root::Restoring));
    EXPECT_FALSE(run->onWorker([](SessionWorker& w) { return SessionWorkerProbe::leaving(w); }));
}

// A signed-in account whose device the service never bound (the enrolment is answered 503).
class UnboundAccountTest : public ScriptedAccountTest {
protected:
    // The worker on the key page, then shown Home as if the key had been confirmed.
    std::unique_ptr<WorkerRun> unboundAtHome() {
        {
            const OpenedFolder folder(paths_);
            kit::Authentication authentication(folder.environment(&endpoints(), client()));
            EXPECT_TRUE(authentication.loadSignInRecord());
            if (!registerAccount(authentication)) return nullptr;
        }
        auto run = std::make_unique<WorkerRun>(towardsServer());
        run->post([](SessionWorker& worker) { worker.start(); });
        EXPECT_TRUE(run->seen().waitForPage(Root::RegistrationKey, Message::None, kAccountEndingDeadlineMs));
        kit::testing::runUntil(
            [&run] {
                return run->onWorker([](SessionWorker& worker) {
                    return SessionWorkerProbe::session(worker)->sessionState().kind ==
                           kit::NetworkStateKind::WaitingToRetry;
                });
            },
            kAccountEndingDeadlineMs, "the enrolment waits");
        run->onWorker([](SessionWorker& worker) {
            AppSnapshot home = SessionWorkerProbe::snapshot(worker);
            home.root = numberIn(Root::Home);
            home.registrationKey.clear();
            SessionWorkerProbe::publishSnapshot(worker, home);
        });
        EXPECT_TRUE(run->seen().waitForPage(Root::Home, Message::None, kAccountEndingDeadlineMs));
        return run;
    }
};

TEST_F(UnboundAccountTest, LogoutAndDeletionNeedABoundDevice) {
    const std::unique_ptr<WorkerRun> run = unboundAtHome();
    ASSERT_TRUE(run);

    // The deletion shows its busy page before it finds that it cannot begin.
    int before = run->seen().count("snapshotChanged");
    run->post([](SessionWorker& worker) { worker.deleteAccount(QStringLiteral("password 1")); });
    ASSERT_TRUE(run->seen().waitForPage(Root::Home, Message::AccountDeleteFailed, kAccountEndingDeadlineMs));
    QList<AppSnapshot> pages = run->seen().snapshots().mid(before);
    ASSERT_EQ(pages.size(), 2) << run->seen().describe();
    EXPECT_TRUE(pages[0].busy && pages[0].says(Message::None));
    EXPECT_EQ(requestsTo(kDeletionPath), 0);

    before = run->seen().count("snapshotChanged");
    run->post([](SessionWorker& worker) { worker.logout(); });
    ASSERT_TRUE(run->seen().waitForPage(Root::Home, Message::LogoutNeedsBinding, kAccountEndingDeadlineMs));
    pages = run->seen().snapshots().mid(before);
    ASSERT_EQ(pages.size(), 2) << run->seen().describe();
    EXPECT_TRUE(pages[0].busy);
    EXPECT_FALSE(pages[1].resetOffered);
    EXPECT_TRUE(run->onWorker([](SessionWorker& w) { return SessionWorkerProbe::sessionOpen(w); }));
    EXPECT_FALSE(run->onWorker([](SessionWorker& w) { return SessionWorkerProbe::leaving(w); }));
    EXPECT_TRUE(run->onWorker([](SessionWorker& w) {
        return SessionWorkerProbe::authentication(w)->currentProfile().has_value();
    }));
}

// The installation reset without a service.
class ResetTest : public testing::WorkerTest {};

TEST_F(ResetTest, AResetWhileAnotherOpenHoldsTheLockTouchesNothing) {
    // A file where the runtime folder belongs: the data folder cannot be opened, and the reset is
    // offered on the failed page.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(paths_.auth)));
    QFile blocker(QString::fromStdString(paths_.runtime));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const std::unique_ptr<WorkerRun> run = started(inputs(), 2);
    ASSERT_EQ(pagesOf(run->seen().snapshots()).back(), page(Root::RestoreFailed, Message::LocalDataFailed));

    {
        const posix::Descriptor held = windows_platform::acquireInstanceLock(paths_, nullptr);
        ASSERT_TRUE(held.valid());
        run->post([](SessionWorker& worker) { worker.resetInstallation(); });
        ASSERT_TRUE(run->seen().waitForPage(Root::RestoreFailed, Message::AlreadyRunning, kAccountEndingDeadlineMs));
        EXPECT_EQ(pagesOf(run->seen().snapshots().mid(2)),
                  (std::vector{page(Root::Restoring), page(Root::RestoreFailed, Message::AlreadyRunning)}));
        EXPECT_TRUE(QFile::exists(QString::fromStdString(paths_.runtime)));
        EXPECT_TRUE(QDir(QString::fromStdString(paths_.auth)).exists());

        // That page offers no reset.
        run->post([](SessionWorker& worker) { worker.resetInstallation(); });
        run->onWorker([](SessionWorker&) {});
        kit::testing::runFor(50);
        EXPECT_EQ(run->seen().count("snapshotChanged"), 4);
    }

    // Without the other open, Retry fails on the file again, and the reset then erases it.
    run->post([](SessionWorker& worker) { worker.start(); });
    ASSERT_TRUE(run->seen().waitForPage(Root::RestoreFailed, Message::LocalDataFailed, kAccountEndingDeadlineMs));
    run->post([](SessionWorker& worker) { worker.resetInstallation(); });
    ASSERT_TRUE(run->seen().waitForPage(Root::SignedOut, Message::None, kAccountEndingDeadlineMs));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(paths_.runtime)).isDir());
    // What the shell listens by: nobody here held the lock, then another open did, then nobody
    // again, and the reset's restore holds it.
    using InstanceLock = AppModel::InstanceLock;
    EXPECT_EQ(run->seen().instanceLocks(), (QList{InstanceLock::NotHeld, InstanceLock::HeldElsewhere,
                                                  InstanceLock::NotHeld, InstanceLock::Held}));
}

}  // namespace
}  // namespace vesk::app
