// The start-up and restore of the session worker over a real data folder, the real sign-in store
// and the real logout journal: the first page from the stored record, the single-instance lock
// (another worker, another process), the data-protection key's lock held by another program, a
// folder that cannot be determined, and pending logouts answered later or interrupted by a second
// start (a scripted TLS server that stalls or answers).
#include "app/session_worker/worker_fixture.h"

#include "kit/auth/sign_in_entry.h"
#include "kit/support/event_loop.h"
#include "kit/support/logout_intent.h"
#include "kit/support/scripted_server.h"
#include "kit/support/sign_in_store_folder.h"
#include "kit/support/tls_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace vesk::app {
namespace {

using testing::OpenedFolder;
using testing::page;
using testing::pagesOf;
using testing::WorkerRun;
using Message = AppModel::Message;
using Root = AppModel::Root;
using InstanceLock = AppModel::InstanceLock;

constexpr int kSessionRestoreDeadlineMs = 20000;

kit::UpdateSource unreachableUpdateSource() {
    return kit::UpdateSource{QUrl(QStringLiteral("http://127.0.0.1:9/")), QByteArray(32, 'k')};
}

class SessionRestoreTest : public testing::WorkerTest {
protected:
    testing::WorkerInputs withUpdates() const {
        testing::WorkerInputs made = inputs();
        made.updateSource = unreachableUpdateSource();
        return made;
    }

    bool probe(WorkerRun& run, bool (*read)(const SessionWorker&)) {
        return run.onWorker([read](SessionWorker& worker) { return read(worker); });
    }
};

TEST_F(SessionRestoreTest, TheStoredRecordDecidesTheFirstPage) {
    struct Case {
        const char* name;
        std::optional<QByteArray> record;
        testing::Page last;
    };
    const kit::SignInEntry entry = kit::testing::sampleEntry();
    const Case cases[] = {
        {"no record", std::nullopt, page(Root::SignedOut)},
        {"a pending sign-in entry", kit::encodeSignInEntry(entry), page(Root::RecoveryKey)},
        {"a record that does not decode", QByteArray("not a sign-in record"),
         page(Root::RestoreFailed, Message::RestoreFailed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windows_platform::testing::PlatformFolder base;
        testing::WorkerInputs made = inputs();
        made.paths = windows_platform::layoutInBase(base.root());
        if (c.record) {
            OpenedFolder(made.paths).store(*c.record);
        }
        {
            const std::unique_ptr<WorkerRun> run = started(made, 2);
            const QList<AppSnapshot> snapshots = run->seen().snapshots();
            ASSERT_EQ(snapshots.size(), 2);
            EXPECT_EQ(snapshots[0], AppSnapshot{});
            EXPECT_EQ(pagesOf(snapshots)[1], c.last);
            EXPECT_FALSE(snapshots[1].busy);
            if (c.last == page(Root::RecoveryKey)) {
                EXPECT_EQ(snapshots[1].profile.userNumber, entry.userNumber);
                EXPECT_EQ(snapshots[1].profile.displayName, entry.displayName);
            }
        }
        // The record is never removed by a restore.
        EXPECT_EQ(OpenedFolder(made.paths).stored(), c.record);
    }
}

TEST_F(SessionRestoreTest, WithoutADataFolderTheRestoreFailsAndCreatesNothing) {
    testing::WorkerInputs made = withUpdates();
    made.paths = windows_platform::DataDirectoryLayout{};
    const std::unique_ptr<WorkerRun> run = started(made, 2);
    EXPECT_EQ(pagesOf(run->seen().snapshots()),
              (std::vector{page(Root::Restoring), page(Root::RestoreFailed, Message::LocalDataFailed)}));
    EXPECT_EQ(run->seen().instanceLocks(), QList{InstanceLock::NotHeld});
    EXPECT_FALSE(probe(*run, &SessionWorkerProbe::hasUpdates));
    EXPECT_FALSE(probe(*run, &SessionWorkerProbe::hasAuthentication));
    EXPECT_TRUE(QDir(QString::fromStdString(base_.root())).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST_F(SessionRestoreTest, ASecondWorkerOnTheFolderStopsUntilTheFirstIsGone) {
    auto first = started(inputs(), 2);
    ASSERT_EQ(first->seen().lastSnapshot().root, numberIn(Root::SignedOut));
    EXPECT_EQ(first->seen().instanceLocks(), QList{InstanceLock::Held});

    const std::unique_ptr<WorkerRun> second = started(withUpdates(), 2);
    EXPECT_EQ(pagesOf(second->seen().snapshots()),
              (std::vector{page(Root::Restoring), page(Root::RestoreFailed, Message::AlreadyRunning)}));
    EXPECT_EQ(second->seen().instanceLocks(), QList{InstanceLock::HeldElsewhere});
    EXPECT_FALSE(probe(*second, &SessionWorkerProbe::hasSignInStore));
    EXPECT_FALSE(probe(*second, &SessionWorkerProbe::hasUpdates));
    EXPECT_FALSE(probe(*second, &SessionWorkerProbe::hasAuthentication));
    EXPECT_TRUE(probe(*second, &SessionWorkerProbe::hasNetwork));
    // Without the update checker the update slots do nothing.
    second->post([](SessionWorker& worker) { worker.checkForUpdates(); });
    kit::testing::runFor(50);
    EXPECT_EQ(second->seen().count("updateChanged"), 0);

    first.reset();
    second->post([](SessionWorker& worker) { worker.start(); });
    ASSERT_TRUE(second->seen().waitForSnapshots(4, kSessionRestoreDeadlineMs));
    EXPECT_EQ(pagesOf(second->seen().snapshots().mid(2)), (std::vector{page(Root::Restoring), page(Root::SignedOut)}));
    EXPECT_EQ(second->seen().instanceLocks(), (QList{InstanceLock::HeldElsewhere, InstanceLock::Held}));
    EXPECT_TRUE(probe(*second, &SessionWorkerProbe::hasUpdates));
    // The update checker runs its first check at once.
    EXPECT_TRUE(kit::testing::runUntil([&] { return second->seen().count("updateChanged") > 0; },
                                       kSessionRestoreDeadlineMs, "first update check"));
}

TEST_F(SessionRestoreTest, AnotherProcessHoldingTheLockStopsTheRestore) {
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child takes the lock, says so, and keeps it until the parent closes its pipe.
        ::close(ready[0]);
        ::close(release[1]);
        const posix::Descriptor lock = windows_platform::acquireInstanceLock(paths_, nullptr);
        const char held = lock.valid() ? 'y' : 'n';
        if (::write(ready[1], &held, 1) != 1) ::_exit(2);
        char ignored;
        while (::read(release[0], &ignored, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');

    const std::unique_ptr<WorkerRun> run = started(inputs(), 2);
    EXPECT_EQ(pagesOf(run->seen().snapshots()).back(), page(Root::RestoreFailed, Message::AlreadyRunning));
    EXPECT_EQ(run->seen().instanceLocks(), QList{InstanceLock::HeldElsewhere});

    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(ready[0]);

    run->post([](SessionWorker& worker) { worker.start(); });
    ASSERT_TRUE(run->seen().waitForSnapshots(4, kSessionRestoreDeadlineMs));
    EXPECT_EQ(pagesOf(run->seen().snapshots()).back(), page(Root::SignedOut));
    EXPECT_EQ(run->seen().instanceLocks(), (QList{InstanceLock::HeldElsewhere, InstanceLock::Held}));
}

// Another program holds the data-protection key's lock past the wait's bound, as while its
// keyring unlock prompt stays open: the stored record cannot be read now, and the person is told
// the device's secure storage is unavailable, as under a locked keyring, not that the sign-in
// could not be restored. The wait passes: once the lock is free the person's Retry reads the
// record.
TEST_F(SessionRestoreTest, WhileAnotherProgramHoldsTheKeysLockTheRestoreSaysSecureStorageUntilRetry) {
    const kit::SignInEntry entry = kit::testing::sampleEntry();
    OpenedFolder(paths_).store(kit::encodeSignInEntry(entry));
    const windows_platform::testing::ScopedProtectionLockWait shortWait(100);
    windows_platform::testing::HeldProtectionLock held(home_.configHome());
    ASSERT_TRUE(held.held());

    const std::unique_ptr<WorkerRun> run = started(inputs(), 2);
    EXPECT_EQ(pagesOf(run->seen().snapshots()),
              (std::vector{page(Root::Restoring), page(Root::RestoreFailed, Message::SecureStorage)}));
    // The instance lock was told taken while the restore still waited for the key, not after.
    EXPECT_EQ(run->seen().instanceLocks(), QList{InstanceLock::Held});
    EXPECT_EQ(run->seen().order().mid(0, 3),
              (QStringList{"snapshotChanged", "instanceLockChanged", "snapshotChanged"}));

    held.release();
    run->post([](SessionWorker& worker) { worker.start(); });
    ASSERT_TRUE(run->seen().waitForSnapshots(4, kSessionRestoreDeadlineMs));
    EXPECT_EQ(pagesOf(run->seen().snapshots().mid(2)), (std::vector{page(Root::Restoring), page(Root::RecoveryKey)}));
    EXPECT_EQ(run->seen().lastSnapshot().profile.userNumber, entry.userNumber);
}

// Pending logouts against a scripted TLS server: the journal, the runtime and the sign-in store
// are real; the service's answers are chosen by the test.
class PendingLogoutRestoreTest : public SessionRestoreTest {
protected:
    PendingLogoutRestoreTest()
        : server_([this](const kit::testing::RecordedRequest& request) { return script_(request); },
                  tls_.serverConfiguration()) {}

    testing::WorkerInputs towardsServer() const {
        testing::WorkerInputs made = inputs();
        made.endpoints = kit::ApiEndpoints{{server_.baseUrl()}, 0};
        made.trust = tls_.trust();
        return made;
    }

    // Records an ordered logout's intent for each user, as a logout that stopped before sending.
    void leaveIntents(std::initializer_list<const char*> users) {
        const OpenedFolder folder(paths_);
        for (const char* user : users) {
            ASSERT_TRUE(kit::testing::recordLogoutIntent(folder.environment(), QLatin1String(user)));
        }
    }

    windows_platform::LogoutIntentState stateOf(const char* user) const {
        const OpenedFolder folder(paths_);
        return folder.logoutLayout().pendingIntentFor(user).state;
    }

    kit::testing::TlsFixture tls_;
    kit::testing::ScriptedServer::Script script_ = [](const kit::testing::RecordedRequest&) {
        return kit::testing::httpResponse(503, {});
    };
    kit::testing::ScriptedServer server_;
};

TEST_F(PendingLogoutRestoreTest, ALogoutToBeRetriedLaterLeavesTheLaterEntriesAndBuildsNoAuthentication) {
    leaveIntents({kit::testing::kUserA, kit::testing::kUserB});
    const windows_platform::LogoutIntentState laterBefore = stateOf(kit::testing::kUserB);

    {
        const std::unique_ptr<WorkerRun> run = started(towardsServer(), 2);
        EXPECT_EQ(pagesOf(run->seen().snapshots()),
                  (std::vector{page(Root::Restoring), page(Root::RestoreFailed, Message::NetworkNeeded)}));
        EXPECT_FALSE(probe(*run, &SessionWorkerProbe::hasAuthentication));
    }
    ASSERT_EQ(server_.requests().size(), 1);
    EXPECT_EQ(server_.requests()[0].target, "/v1/auth/logout/ordered");
    EXPECT_TRUE(server_.requests()[0].body.contains(kit::testing::kUserA));
    EXPECT_EQ(stateOf(kit::testing::kUserB), laterBefore);
}

TEST_F(PendingLogoutRestoreTest, ASecondStartCancelsTheFirstWhileItWaitsForTheService) {
    leaveIntents({kit::testing::kUserA});
    int seen = 0;
    script_ = [&seen](const kit::testing::RecordedRequest&) {
        // The first logout request is never answered; later ones are told to try again later.
        return ++seen == 1 ? QByteArray() : kit::testing::httpResponse(503, {});
    };

    const std::unique_ptr<WorkerRun> run = started(towardsServer(), 1);
    ASSERT_TRUE(kit::testing::runUntil([this] { return server_.requests().size() == 1; }, kSessionRestoreDeadlineMs,
                                       "first logout request"));
    run->post([](SessionWorker& worker) { worker.start(); });
    ASSERT_TRUE(run->seen().waitForSnapshots(3, kSessionRestoreDeadlineMs));
    kit::testing::runFor(200);
    EXPECT_EQ(pagesOf(run->seen().snapshots()),
              (std::vector{page(Root::Restoring), page(Root::Restoring),
                           page(Root::RestoreFailed, Message::NetworkNeeded)}));
    EXPECT_EQ(server_.requests().size(), 2);
}

TEST_F(PendingLogoutRestoreTest, DestroyingTheWorkerWhileTheRestoreWaitsPublishesNothingMore) {
    leaveIntents({kit::testing::kUserA});
    script_ = [](const kit::testing::RecordedRequest&) { return QByteArray(); };
    std::unique_ptr<WorkerRun> run = started(towardsServer(), 1);
    ASSERT_TRUE(kit::testing::runUntil([this] { return server_.requests().size() == 1; }, kSessionRestoreDeadlineMs,
                                       "logout request"));
    testing::WorkerSignals& seen = run->seen();
    run->stop();
    kit::testing::runFor(50);
    // Nothing after the page and the lock taken before the wait.
    EXPECT_EQ(seen.order(), (QStringList{"snapshotChanged", "instanceLockChanged"}));
    run.reset();
    // The folder is free again.
    EXPECT_TRUE(windows_platform::acquireInstanceLock(paths_, nullptr).valid());
}

}  // namespace
}  // namespace vesk::app
