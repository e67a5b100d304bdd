// The taskbar badge's Linux form on a real X11 window under Xvfb: the launcher-entry count for
// the installed desktop id reaches the private session bus, and the count is drawn over the
// window's icon (cleared again at 0).
#include "app/shell/desktop_id.h"
#include "app/shell/taskbar_badge.h"
#include "app/support/launcher_entry_listener.h"
#include "kit/support/event_loop.h"
#include "support/private_desktop_session.h"

#include <QColor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QImage>
#include <QVariantMap>
#include <QWindow>

#include <gtest/gtest.h>

namespace vesk::app::testing {
namespace {

constexpr int kBadgeWindowDeadlineMs = 10000;

TEST(ShellBadgeWindowTest, SendsTheLauncherCountForTheDesktopIdAndDrawsItOverTheX11WindowIcon) {
    const std::string address = vesk::testing::privateDesktopSession();
    ASSERT_FALSE(address.empty());
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QDBusConnection listening =
        QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("launcher-entry-listener"));
    LauncherEntryListener listener;
    ASSERT_TRUE(listening.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                  QStringLiteral("Update"), &listener, SLOT(update(QString, QVariantMap))));

    QWindow window;
    window.resize(200, 100);
    window.show();
    TaskbarBadge badge(&window, makeLauncherEntryBadgeBackend());
    badge.setCount(7, QStringLiteral("Unread messages: 7"));
    ASSERT_TRUE(kit::testing::runUntil([&] { return listener.updates.size() == 1; }, kBadgeWindowDeadlineMs,
                                       "the launcher-entry update"));
    EXPECT_EQ(listener.updates[0].first, QStringLiteral("application://%1.desktop").arg(QLatin1String(kDesktopId)));
    EXPECT_EQ(listener.updates[0].second.value(QStringLiteral("count")).toLongLong(), 7);
    EXPECT_TRUE(listener.updates[0].second.value(QStringLiteral("count-visible")).toBool());

    // The window's icon carries the badge in its lower right quarter.
    ASSERT_FALSE(window.icon().isNull());
    const QImage icon = window.icon().pixmap(64, 64).toImage();
    ASSERT_EQ(icon.size(), QSize(64, 64));
    bool red = false;
    for (int y = 32; y < 64 && !red; ++y) {
        for (int x = 32; x < 64 && !red; ++x) red = QColor(icon.pixel(x, y)) == QColor(0xE5, 0x39, 0x35);
    }
    EXPECT_TRUE(red);

    badge.setCount(0, QStringLiteral("Unread messages: 0"));
    ASSERT_TRUE(kit::testing::runUntil([&] { return listener.updates.size() == 2; }, kBadgeWindowDeadlineMs,
                                       "the launcher-entry update to 0"));
    EXPECT_FALSE(listener.updates[1].second.value(QStringLiteral("count-visible")).toBool());
    EXPECT_TRUE(window.icon().isNull());
    QDBusConnection::disconnectFromBus(QStringLiteral("launcher-entry-listener"));
}

}  // namespace
}  // namespace vesk::app::testing
