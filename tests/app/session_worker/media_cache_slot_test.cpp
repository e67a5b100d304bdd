// The media cache command without a signed-in session: measuring and clearing both answer only
// "not measured", and nothing is cleared. (Measuring and clearing at Home with a chat open is in
// the conversation's live test.)
#include "app/session_worker/worker_fixture.h"

#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using MediaCacheSlot = testing::WorkerTest;

TEST_F(MediaCacheSlot, SignedOutEveryCallAnswersOnlyNotMeasured) {
    const std::unique_ptr<testing::WorkerRun> run = started(inputs(), 2);
    ASSERT_TRUE(run->seen().lastSnapshot().is(AppModel::Root::SignedOut));
    run->post([](SessionWorker& worker) { worker.cacheCommand(false); });
    run->post([](SessionWorker& worker) { worker.cacheCommand(true); });
    ASSERT_TRUE(kit::testing::runUntil([&] { return run->seen().count("cacheMeasured") == 2; }, 10000, "answers"));
    for (const QVariantList& answer : run->seen().spy("cacheMeasured")) EXPECT_EQ(answer.at(0).toLongLong(), -1);
    EXPECT_EQ(run->seen().count("cacheCleared"), 0);
}

}  // namespace
}  // namespace vesk::app
