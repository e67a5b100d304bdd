// The session worker's core on its "session" thread: the connection a session state shows, the
// snapshot's publication, the slot guards (only the picture and media-cache commands answer when
// refused), the teardown without projections, the session check, and the person-present flag.
#include "app/session_worker/worker_fixture.h"

#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using testing::page;
using testing::pagesOf;
using testing::WorkerRun;
using Connection = AppModel::Connection;
using Message = AppModel::Message;
using Root = AppModel::Root;

// Lets every signal already queued towards the test's thread arrive.
void drain(WorkerRun& run) {
    // The empty call returns once the worker's thread has run it, so every call posted earlier has
    // been handled by then and its signals are already on their way.
    run.onWorker([](SessionWorker&) {});
    // Signals from the worker's thread are delivered when this thread's event loop turns. Without
    // this a check that nothing was emitted could pass too early.
    kit::testing::runFor(20);
}

TEST(ConnectionMapping, SessionStatesMapToTheConnectionShown) {
    // The state is a plain int, so the table can also hold -1. The two connections are the results
    // expected for a second argument of false and of true.
    struct Case {
        int state;
        Connection unbound;
        Connection bound;
    };
    // States 3 to 10 give the same connection whatever the flag is; the others follow it. For
    // example, 7 is Connected in both columns, while 0 is Offline without the flag and Bound with
    // it.
    const Case cases[] = {
        {0, Connection::Offline, Connection::Bound},        {1, Connection::Offline, Connection::Bound},
        {2, Connection::Offline, Connection::Bound},        {3, Connection::Enrolling, Connection::Enrolling},
        {4, Connection::Waiting, Connection::Waiting},      {5, Connection::Connecting, Connection::Connecting},
        {6, Connection::Syncing, Connection::Syncing},      {7, Connection::Connected, Connection::Connected},
        {8, Connection::UpdateRequired, Connection::UpdateRequired},
        {9, Connection::SignInAgain, Connection::SignInAgain},
        {10, Connection::Failed, Connection::Failed},       {11, Connection::Offline, Connection::Bound},
        {12, Connection::Offline, Connection::Bound},       {-1, Connection::Offline, Connection::Bound},
    };
    for (const Case& c : cases) {
        // A failure then names the state it happened for, as the two expectations are the same for
        // every row.
        SCOPED_TRACE(c.state);
        EXPECT_EQ(connectionForSessionState(c.state, false), c.unbound);
        EXPECT_EQ(connectionForSessionState(c.state, true), c.bound);
    }
}

class SessionWorkerTest : public testing::WorkerTest {};

TEST_F(SessionWorkerTest, EverySnapshotIsPublishedAlsoWhenEqualToTheLast) {
    const std::unique_ptr<WorkerRun> run = started(inputs(), 2);
    AppSnapshot same = run->onWorker([](SessionWorker& worker) { return SessionWorkerProbe::snapshot(worker); });
    // Both publications happen in one call on the worker's thread, with the value it already
    // shows, so a comparison with the last snapshot anywhere on the way would drop them.
    run->onWorker([&same](SessionWorker& worker) {
        SessionWorkerProbe::publishSnapshot(worker, same);
        SessionWorkerProbe::publishSnapshot(worker, same);
    });
    // The start gave two snapshots, Restoring and the page after it, so two more make four. The
    // repeated ones are at indexes 2 and 3.
    ASSERT_TRUE(run->seen().waitForSnapshots(4, 5000));
    const QList<AppSnapshot> snapshots = run->seen().snapshots();
    EXPECT_EQ(snapshots.value(2), same);
    EXPECT_EQ(snapshots.value(3), same);
}

// A refused dialog command is still answered in its dialog's own form (the model marked the
// dialog busy when it sent it); every other refused slot emits nothing.
TEST_F(SessionWorkerTest, RefusedSlotsEmitNothingButTheDialogsPictureAndCacheAnswers) {
    const std::unique_ptr<WorkerRun> run = started(inputs(), 2);
    // The refusals below depend on this page: with a session open, several of the commands would
    // start real work instead.
    ASSERT_EQ(run->seen().lastSnapshot().root, numberIn(Root::SignedOut));
    // A busy sign-in page (a sign-in under way).
    run->onWorker([](SessionWorker& worker) {
        // Copying the current snapshot and changing one field keeps the signed-out page, so the
        // busy flag is the one difference.
        AppSnapshot busy = SessionWorkerProbe::snapshot(worker);
        busy.busy = true;
        SessionWorkerProbe::publishSnapshot(worker, busy);
    });
    // The busy snapshot has to arrive before the order is recorded below, or its signal would
    // count as an answer to one of the calls.
    ASSERT_TRUE(run->seen().waitForSnapshots(3, 5000));
    const QStringList before = run->seen().order();

    // Busy and signed out, no session: every guard but start's fails (and so do the flows not
    // built here).
    const std::function<void(SessionWorker&)> calls[] = {
        [](SessionWorker& w) { w.checkForUpdates(); },  // no update source
        [](SessionWorker& w) { w.installUpdate(); },
        [](SessionWorker& w) { w.login(QStringLiteral("a@example.test"), QStringLiteral("password 1")); },
        [](SessionWorker& w) { w.registerAccount(QStringLiteral("a@example.test"), QStringLiteral("pw"), {}); },
        [](SessionWorker& w) { w.enterRecoveryKey(QStringLiteral("key")); },
        [](SessionWorker& w) { w.cancelEntry(); },
        [](SessionWorker& w) { w.confirmRegistrationKeySaved(); },
        [](SessionWorker& w) { w.logout(); },
        [](SessionWorker& w) { w.deleteAccount(QStringLiteral("password 1")); },
        [](SessionWorker& w) { w.resetInstallation(); },
        [](SessionWorker& w) { w.refreshPeers(); },
        [](SessionWorker& w) { w.deleteChat(QStringLiteral("chat")); },
        [](SessionWorker& w) { w.findContact(QStringLiteral("4200001")); },
        [](SessionWorker& w) { w.addContact(QStringLiteral("4200001")); },
        [](SessionWorker& w) { w.approveRequest(QStringLiteral("4200001")); },
        [](SessionWorker& w) { w.rejectRequest(QStringLiteral("4200001")); },
        [](SessionWorker& w) { w.setBlocked(QStringLiteral("4200001"), true); },
        [](SessionWorker& w) { w.deleteContact(QStringLiteral("4200001")); },
        [](SessionWorker& w) { w.openConversation(1, QStringLiteral("chat"), {}, {}, std::nullopt); },
        [](SessionWorker& w) { w.conversationCommand(1, QStringLiteral("refresh"), {}, {}, 1); },
        [](SessionWorker& w) { w.conversationPhoto(1, QImage(4, 4, QImage::Format_RGB32)); },
        [](SessionWorker& w) { w.profileCommand(1, false, {}); },
        [](SessionWorker& w) { w.avatarCommand(QString()); },
        [](SessionWorker& w) { w.cacheCommand(true); },
        [](SessionWorker& w) { w.requestPasswordChange(1, QStringLiteral("a"), QStringLiteral("b"), {}); },
        [](SessionWorker& w) { w.confirmPasswordChange(1, QStringLiteral("c"), QStringLiteral("123456")); },
        [](SessionWorker& w) { w.notificationCommand(1, QStringLiteral("chat"), QStringLiteral("m"), true, 1); },
        [](SessionWorker& w) { w.reportCommand(1, QStringLiteral("r"), QStringLiteral("4200001"), 1, {}, {}); },
        [](SessionWorker& w) { w.setPersonPresent(true); },  // no change
    };
    // The calls are posted in table order and handled on one thread, which lets the answers be
    // compared as a single ordered list.
    for (const auto& call : calls) run->post(call);
    drain(*run);

    // Skipping the signals of the start-up leaves the seven answers. The password signal appears
    // twice because the request and the confirmation each answer through it; the other 22 calls
    // leave no entry.
    EXPECT_EQ(run->seen().order().mid(before.size()),
              (QStringList{"profileChanged", "avatarChange", "cacheMeasured", "passwordChange", "passwordChange",
                           "notificationAnswer", "reportAnswer"}));
    // The leading 1 is the editor number passed to the command. The editor is told it is neither
    // busy nor ready, as no fields were loaded.
    EXPECT_EQ(run->seen().spy("profileChanged").value(0),
              (QVariantList{1ULL, QVariantMap{{"busy", false}, {"ready", false}, {"error", QStringLiteral("unavailable")}}}));
    // A refused request and a refused confirmation give the same answer. Its error differs from
    // "wrongCode", which the live settings test expects when the service rejects a code.
    const QVariantList passwordRefused{1ULL, QVariantMap{{"busy", false}, {"error", QStringLiteral("failed")}}};
    EXPECT_EQ(run->seen().spy("passwordChange"), (QList<QVariantList>{passwordRefused, passwordRefused}));
    // The answer names the chat as well as the command's number, so both must come back as they
    // were passed in.
    EXPECT_EQ(run->seen().spy("notificationAnswer").value(0),
              (QVariantList{1ULL, QVariantMap{{"busy", false}, {"chat", QStringLiteral("chat")},
                                              {"failure", QStringLiteral("unanswered")}}}));
    EXPECT_EQ(run->seen().spy("reportAnswer").value(0), (QVariantList{1ULL, QStringLiteral("generic")}));
    const QVariantList avatar = run->seen().spy("avatarChange").value(0);
    EXPECT_EQ(avatar, (QVariantList{false, QString()}));
    // A refusal answers with -1, which cannot be mistaken for the size of an empty cache.
    EXPECT_EQ(run->seen().spy("cacheMeasured").value(0), (QVariantList{qlonglong{-1}}));
    // The login, registration and deletion calls above must not have left an account flow behind.
    EXPECT_FALSE(run->onWorker([](SessionWorker& worker) { return SessionWorkerProbe::accountFlowRunning(worker); }));
}

TEST_F(SessionWorkerTest, ClosingWithoutProjectionsEmitsNothingAndDestructionFreesTheLock) {
    std::unique_ptr<WorkerRun> run = started(inputs(), 2);
    // Taken after the start's two snapshots, so what is counted later can come from the closing
    // alone.
    const int emitted = static_cast<int>(run->seen().order().size());
    run->onWorker([](SessionWorker& worker) { SessionWorkerProbe::closeSession(worker); });
    drain(*run);
    EXPECT_EQ(run->seen().order().size(), emitted);

    // While the worker lives the folder is locked; once it is destroyed a new worker starts on it.
    bool alreadyRunning = false;
    // The lock refuses a second taker even inside the same process. The flag tells this case from
    // a lock that could not be taken for another reason.
    EXPECT_FALSE(windows_platform::acquireInstanceLock(paths_, &alreadyRunning).valid());
    EXPECT_TRUE(alreadyRunning);
    // Stopping destroys the worker and with it the lock it holds; the next run needs the folder
    // free before it starts.
    run->stop();
    run.reset();
    const std::unique_ptr<WorkerRun> next = started(inputs(), 2);
    // Had the lock survived, the second page would be RestoreFailed with AlreadyRunning instead of
    // SignedOut.
    EXPECT_EQ(pagesOf(next->seen().snapshots()), (std::vector{page(Root::Restoring), page(Root::SignedOut)}));
}

TEST_F(SessionWorkerTest, ASessionCheckDuringAnAccountDeletionIsOnlyDeferred) {
    const std::unique_ptr<WorkerRun> run = started(inputs(), 2);
    const int emitted = static_cast<int>(run->seen().order().size());
    // Signed out: the sign-in has ended.
    EXPECT_TRUE(run->onWorker([](SessionWorker& worker) { return SessionWorkerProbe::sessionEnded(worker); }));

    // Without an open session the check starts nothing.
    run->onWorker([](SessionWorker& worker) { SessionWorkerProbe::scheduleSessionCheck(worker); });
    drain(*run);
    // Both flags stay false: the check neither began a flow nor left a decision for later, since
    // there was no session to check.
    EXPECT_FALSE(run->onWorker([](SessionWorker& worker) {
        return SessionWorkerProbe::accountFlowRunning(worker) || SessionWorkerProbe::sessionCheckDeferred(worker);
    }));

    // While the deletion's requests run, the check only leaves the decision to the deletion.
    run->onWorker([](SessionWorker& worker) {
        SessionWorkerProbe::setDeletingAccount(worker, true);
        SessionWorkerProbe::scheduleSessionCheck(worker);
        // Posted: nothing has happened yet inside the caller.
        EXPECT_FALSE(SessionWorkerProbe::sessionCheckDeferred(worker));
    });
    // The check runs from the worker's queue, so the deferral can be seen only after the queue has
    // been worked through.
    drain(*run);
    EXPECT_TRUE(run->onWorker([](SessionWorker& worker) { return SessionWorkerProbe::sessionCheckDeferred(worker); }));
    EXPECT_FALSE(run->onWorker([](SessionWorker& worker) { return SessionWorkerProbe::accountFlowRunning(worker); }));
    // The count dates from before the first check, so this covers both of them: neither may emit a
    // signal.
    EXPECT_EQ(run->seen().order().size(), emitted);
}

TEST_F(SessionWorkerTest, TheNetworkClientFollowsThePersonPresentFlag) {
    // The run is built by hand because the person-present flag has to begin as false here; the
    // start and the wait for the two snapshots follow explicitly.
    testing::WorkerRun run(inputs(), false);
    run.post([](SessionWorker& worker) { worker.start(); });
    ASSERT_TRUE(run.seen().waitForSnapshots(2, 20000));
    EXPECT_FALSE(run.onWorker([](SessionWorker& worker) { return SessionWorkerProbe::networkActive(worker); }));
    run.post([](SessionWorker& worker) { worker.setPersonPresent(true); });
    // No wait is needed, as this read is queued behind the posted change and runs after it on the
    // same thread.
    EXPECT_TRUE(run.onWorker([](SessionWorker& worker) { return SessionWorkerProbe::networkActive(worker); }));
    run.post([](SessionWorker& worker) { worker.setPersonPresent(false); });
    EXPECT_FALSE(run.onWorker([](SessionWorker& worker) { return SessionWorkerProbe::networkActive(worker); }));
}

}  // namespace
}  // namespace vesk::app
