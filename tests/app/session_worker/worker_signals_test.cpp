// The waits of the worker tests' signal view (WorkerSignals) one after another, on a real worker
// publishing the snapshots the test hands it: a page wait after a count wait finds the page the
// count ended on, and a page wait never returns on the page an earlier page wait returned on, also
// when a count wait between them ends there.
#include "app/session_worker/worker_fixture.h"

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using testing::WorkerRun;
using Message = AppModel::Message;
using Root = AppModel::Root;

// Generous: each wait below is answered by snapshots already queued or published at once.
constexpr int kWorkerSignalsDeadlineMs = 10000;

class WorkerSignalsTest : public testing::WorkerTest {
protected:
    // Publishes Home for the person named `name` through `run`'s worker, `busy` or not.
    static void publishHome(WorkerRun& run, const char* name, bool busy) {
        run.onWorker([name, busy](SessionWorker& worker) {
            AppSnapshot home = SessionWorkerProbe::snapshot(worker);
            home.root = numberIn(Root::Home);
            home.busy = busy;
            home.profile.email = QString::fromLatin1(name);
            SessionWorkerProbe::publishSnapshot(worker, home);
        });
    }
};

TEST_F(WorkerSignalsTest, APageWaitSeesWhereACountEndedAndNeverAPageAnEarlierPageWaitReturnedOn) {
    // The start's two snapshots, counted: the second is the sign-in page, which a page wait finds.
    const std::unique_ptr<WorkerRun> run = started(inputs(), 2);
    ASSERT_TRUE(run->seen().lastSnapshot().is(Root::SignedOut));
    ASSERT_TRUE(run->seen().waitForPage(Root::SignedOut, Message::None, kWorkerSignalsDeadlineMs));
    EXPECT_EQ(run->seen().reached(), run->seen().snapshots().at(1));

    // Home published busy, then ready in a snapshot that a count wait ends on.
    publishHome(*run, "first", true);
    publishHome(*run, "first", false);
    ASSERT_TRUE(run->seen().waitForSnapshots(4, kWorkerSignalsDeadlineMs));
    ASSERT_TRUE(run->seen().waitForPage(Root::Home, Message::None, kWorkerSignalsDeadlineMs));
    EXPECT_EQ(run->seen().reached().profile.email, QStringLiteral("first"));
    EXPECT_FALSE(run->seen().reached().busy);

    // The next page wait for Home looks past that one, whatever count wait ends on it meanwhile.
    ASSERT_TRUE(run->seen().waitForSnapshots(4, kWorkerSignalsDeadlineMs));
    publishHome(*run, "second", false);
    ASSERT_TRUE(run->seen().waitForPage(Root::Home, Message::None, kWorkerSignalsDeadlineMs));
    EXPECT_EQ(run->seen().reached().profile.email, QStringLiteral("second"));
    EXPECT_EQ(run->seen().reached(), run->seen().snapshots().at(4));
}

}  // namespace
}  // namespace vesk::app
