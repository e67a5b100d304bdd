// The notification-area icon over a recording tray: retries while the desktop has no tray host
// and the one report when they end, and choices reaching the shell only through the event loop.
#include "app/shell/notification_area_icon.h"

#include "app/shell/recording_tray.h"
#include "kit/support/event_loop.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk::app::testing {
namespace {

using kit::testing::runFor;
using kit::testing::runUntil;

constexpr int kNotificationIconDeadlineMs = 10000;
const NotificationAreaIcon::Texts kTexts{QStringLiteral("Halvo"), QStringLiteral("Open Halvo"),
                                         QStringLiteral("Quit Halvo")};

TEST(NotificationAreaIconTest, RetriesAFixedNumberOfTimesWithoutATrayHost) {
    auto record = std::make_shared<TrayRecord>();
    record->hostAvailable = false;
    auto icon = NotificationAreaIcon::create(std::make_unique<RecordingTray>(record), kTexts, {}, {1, 3});
    ASSERT_NE(icon, nullptr);
    QSignalSpy ended(icon.get(), &NotificationAreaIcon::retriesEnded);
    ASSERT_TRUE(
        runUntil([&] { return record->adds == 4; }, kNotificationIconDeadlineMs, "the first add and three retries"));
    runFor(50);  // room for a retry too many
    EXPECT_EQ(record->adds, 4);
    EXPECT_FALSE(icon->isAdded());
    EXPECT_EQ(ended.size(), 1);
    icon.reset();
    EXPECT_EQ(record->removes, 1);
}

TEST(NotificationAreaIconTest, IsAddedOnceATrayHostAppears) {
    auto record = std::make_shared<TrayRecord>();
    record->acceptFromAdd = 3;
    auto icon = NotificationAreaIcon::create(std::make_unique<RecordingTray>(record), kTexts, {}, {1, 30});
    QSignalSpy ended(icon.get(), &NotificationAreaIcon::retriesEnded);
    EXPECT_FALSE(icon->isAdded());
    ASSERT_TRUE(runUntil([&] { return icon->isAdded(); }, kNotificationIconDeadlineMs, "the icon added"));
    EXPECT_EQ(record->adds, 3);
    EXPECT_EQ(ended.size(), 0);
    EXPECT_EQ(icon->retries(), 0);
    EXPECT_EQ(record->tooltip, QStringLiteral("Halvo"));
}

TEST(NotificationAreaIconTest, QueuesChoices) {
    auto record = std::make_shared<TrayRecord>();
    int opened = 0;
    auto icon = NotificationAreaIcon::create(std::make_unique<RecordingTray>(record), kTexts,
                                             {[&opened] { ++opened; }, {}}, {1, 30});
    ASSERT_TRUE(icon->isAdded());

    // A choice runs on the event loop, not inside the desktop's call; an empty callback is skipped.
    record->callbacks.open();
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(record->callbacks.quit);
    ASSERT_TRUE(runUntil([&] { return opened == 1; }, kNotificationIconDeadlineMs, "the open choice"));

    // A choice made while the icon goes is dropped with it.
    record->callbacks.open();
    icon.reset();
    runFor(20);
    EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace vesk::app::testing
