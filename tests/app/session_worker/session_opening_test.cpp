// The opening of a signed-in session over a real data folder and the real runtime, without a
// service: while a second session of the same profile holds its runtime open, the runtime answers
// busy, and the worker calls again after each pause up to its limit.
#include "app/session_worker/worker_fixture.h"

#include "kit/auth/stored_profile.h"
#include "kit/session/application_session.h"
#include "kit/support/event_loop.h"
#include "kit/support/sign_in_store_folder.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using testing::OpenedFolder;
using testing::page;
using testing::pagesOf;
using testing::WorkerRun;
using Message = AppModel::Message;
using Root = AppModel::Root;

constexpr int kSessionOpeningDeadlineMs = 20000;
constexpr int kPauseMs = 100;

// A second session of the worker's signed-in profile, made and ended on the worker's thread, that
// keeps the profile's runtime open while it lives.
class RuntimeHolder {
public:
    explicit RuntimeHolder(WorkerRun& run) : run_(run) {
        run_.onWorker([this](SessionWorker& worker) {
            const kit::AuthenticationEnvironment& environment = SessionWorkerProbe::environment(worker);
            authentication_ = std::make_unique<kit::Authentication>(environment);
            EXPECT_TRUE(authentication_->loadSignInRecord());
            session_ = std::make_unique<kit::ApplicationSession>(
                environment, *authentication_, QString::fromLatin1(kit::testing::kUserA),
                QString::fromLatin1(kClientLabel), kit::SessionOptions{kClientBuild, kit::WebSocketTimings{}});
            EXPECT_EQ(session_->openLocalRuntime(0), kit::OpenFailure::None);
        });
    }
    ~RuntimeHolder() { release(); }

    // Ends the holding session (on the worker's thread); idempotent.
    void release() {
        run_.onWorker([this](SessionWorker&) { releaseHere(); });
    }
    // The same, called on the worker's thread.
    void releaseHere() {
        session_.reset();
        authentication_.reset();
    }

private:
    WorkerRun& run_;
    std::unique_ptr<kit::Authentication> authentication_;
    std::unique_ptr<kit::ApplicationSession> session_;
};

class SessionOpeningTest : public testing::WorkerTest {
protected:
    void SetUp() override {
        OpenedFolder(paths_).store(kit::encodeStoredProfile(kit::testing::sampleProfile()));
    }

    testing::WorkerInputs shortened() const {
        testing::WorkerInputs made = inputs();
        made.timings.localRuntimeWaitMs = 0;
        made.timings.localRuntimeBusyRetryMs = kPauseMs;
        return made;
    }

    // Opens the session once, then closes it so that the holder can take the runtime.
    std::unique_ptr<WorkerRun> openedThenClosed() {
        std::unique_ptr<WorkerRun> run = started(shortened(), 2);
        const AppSnapshot opened = run->seen().lastSnapshot();
        EXPECT_TRUE(opened.is(Root::Home) || opened.is(Root::RegistrationKey)) << opened.root;
        EXPECT_EQ(run->onWorker([](SessionWorker& w) { return SessionWorkerProbe::localRuntimeCalls(w); }), 1);
        run->onWorker([](SessionWorker& worker) { SessionWorkerProbe::closeSession(worker); });
        return run;
    }

    static int calls(WorkerRun& run) {
        return run.onWorker([](SessionWorker& w) { return SessionWorkerProbe::localRuntimeCalls(w); });
    }
};

TEST_F(SessionOpeningTest, ARuntimeBusyTwentyTimesEndsTheOpeningAfterExactlyTwentyCalls) {
    const std::unique_ptr<WorkerRun> run = openedThenClosed();
    const int firstRoot = run->seen().lastSnapshot().root;
    RuntimeHolder holder(*run);

    QElapsedTimer clock;
    clock.start();
    run->post([](SessionWorker& worker) { worker.start(); });
    ASSERT_TRUE(run->seen().waitForPage(Root::RestoreFailed, Message::LocalDataFailed, kSessionOpeningDeadlineMs));
    const qint64 elapsed = clock.elapsed();

    EXPECT_EQ(pagesOf(run->seen().snapshots().mid(2)),
              (std::vector{page(Root::Restoring), page(Root::RestoreFailed, Message::LocalDataFailed)}));
    EXPECT_EQ(calls(*run), 20);
    // A pause follows every busy answer, the twentieth included.
    EXPECT_GE(elapsed, 20 * kPauseMs * 95 / 100 - 2);
    EXPECT_FALSE(run->onWorker([](SessionWorker& w) { return SessionWorkerProbe::sessionOpen(w); }));

    // Once the profile is free, Retry opens it.
    holder.release();
    run->post([](SessionWorker& worker) { worker.start(); });
    ASSERT_TRUE(run->seen().waitForSnapshots(6, kSessionOpeningDeadlineMs));
    EXPECT_EQ(run->seen().lastSnapshot().root, firstRoot);
    EXPECT_EQ(calls(*run), 1);
}

TEST_F(SessionOpeningTest, ARuntimeThatFreesUpDuringThePausesOpens) {
    const std::unique_ptr<WorkerRun> run = openedThenClosed();
    const int firstRoot = run->seen().lastSnapshot().root;
    RuntimeHolder holder(*run);

    run->post([](SessionWorker& worker) { worker.start(); });
    // Released on the worker's thread between two calls, as soon as three were answered busy.
    int releasedAfter = 0;
    ASSERT_TRUE(kit::testing::runUntil(
        [&] {
            return run->onWorker([&](SessionWorker& worker) {
                releasedAfter = SessionWorkerProbe::localRuntimeCalls(worker);
                if (releasedAfter < 3) return false;
                holder.releaseHere();
                return true;
            });
        },
        kSessionOpeningDeadlineMs, "three busy answers"));
    ASSERT_TRUE(run->seen().waitForSnapshots(4, kSessionOpeningDeadlineMs));
    EXPECT_EQ(pagesOf(run->seen().snapshots().mid(2)).front(), page(Root::Restoring));
    EXPECT_EQ(run->seen().lastSnapshot().root, firstRoot);
    EXPECT_EQ(calls(*run), releasedAfter + 1);
    EXPECT_TRUE(run->onWorker([](SessionWorker& w) { return SessionWorkerProbe::sessionOpen(w); }));
}

TEST_F(SessionOpeningTest, ClosingAnOpenSessionEmptiesTheListsWithFiveSignalsInOrder) {
    const std::unique_ptr<WorkerRun> run = started(shortened(), 2);
    ASSERT_TRUE(run->onWorker([](SessionWorker& w) { return SessionWorkerProbe::hasAlerts(w); }));
    // What the opening published (the cached lists) has arrived before the closing.
    run->onWorker([](SessionWorker&) {});
    kit::testing::runFor(50);
    const qsizetype before = run->seen().order().size();

    run->onWorker([](SessionWorker& worker) { SessionWorkerProbe::closeSession(worker); });
    run->onWorker([](SessionWorker&) {});
    kit::testing::runFor(50);
    EXPECT_EQ(run->seen().order().mid(before),
              (QStringList{"chatsChanged", "contactsChanged", "lookupChanged", "peerBusyChanged", "ownAvatarChanged"}));
    EXPECT_EQ(run->seen().spy("chatsChanged").last().at(0).value<ChatsView>(), ChatsView{});
    EXPECT_EQ(run->seen().spy("contactsChanged").last().at(0).value<ContactsView>(), ContactsView{});
    EXPECT_EQ(run->seen().spy("lookupChanged").last().at(0).value<LookupView>(), LookupView{});
    EXPECT_EQ(run->seen().spy("peerBusyChanged").last(), QVariantList{false});
    EXPECT_EQ(run->seen().spy("ownAvatarChanged").last(), QVariantList{QString()});
    EXPECT_FALSE(run->onWorker([](SessionWorker& w) {
        return SessionWorkerProbe::sessionOpen(w) || SessionWorkerProbe::hasAlerts(w);
    }));

    // A second closing has nothing left to empty.
    run->onWorker([](SessionWorker& worker) { SessionWorkerProbe::closeSession(worker); });
    run->onWorker([](SessionWorker&) {});
    kit::testing::runFor(50);
    EXPECT_EQ(run->seen().order().size(), before + 5);
}

}  // namespace
}  // namespace vesk::app
