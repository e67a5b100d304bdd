// NetworkPathMonitor against a scripted reachability source (no QNetworkInformation backend).
#include "kit/network/network_path_monitor.h"
#include "kit/numbers.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_reachability.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <thread>

namespace vesk::kit {
namespace {

using ScriptedSource = testing::ScriptedReachability;

// The monitor's signals as words: "known 1", "changed Lost".
class Recorder {
public:
    explicit Recorder(NetworkPathMonitor& monitor) {
        QObject::connect(&monitor, &NetworkPathMonitor::pathKnown, [this](bool available) {
            events_.append(QStringLiteral("known %1").arg(available ? 1 : 0));
        });
        QObject::connect(&monitor, &NetworkPathMonitor::changed, [this](NetworkPathChange change) {
            static const char* const names[] = {"Restored", "Switched", "Lost"};
            events_.append(QStringLiteral("changed %1").arg(QLatin1String(names[numberOf(change)])));
        });
    }
    // The events since the last call.
    QStringList take() { return std::exchange(events_, {}); }

private:
    QStringList events_;
};

TEST(NetworkPathMonitor, WithoutAReachabilitySourceNothingIsEverEmitted) {
    NetworkPathMonitor none(nullptr);
    Recorder noneEvents(none);
    none.start();
    EXPECT_TRUE(noneEvents.take().isEmpty());

    ScriptedSource unsupported(false);
    NetworkPathMonitor monitor(&unsupported);
    Recorder events(monitor);
    monitor.start();
    unsupported.report(Reachability::Online);
    unsupported.switchMedium();
    EXPECT_TRUE(events.take().isEmpty());
}

TEST(NetworkPathMonitor, ReportsTheEdgesOfThePath) {
    ScriptedSource source;
    NetworkPathMonitor monitor(&source);
    Recorder events(monitor);
    source.switchMedium();  // before start and before any state
    monitor.start();
    EXPECT_TRUE(events.take().isEmpty());  // Unknown: nothing until the backend reports

    source.report(Reachability::Unknown);
    EXPECT_TRUE(events.take().isEmpty());
    source.switchMedium();  // no state yet
    EXPECT_TRUE(events.take().isEmpty());

    source.report(Reachability::Online);
    EXPECT_EQ(events.take(), QStringList{QStringLiteral("known 1")});  // first state: pathKnown only
    source.report(Reachability::Site);
    EXPECT_TRUE(events.take().isEmpty());
    source.switchMedium();
    EXPECT_EQ(events.take(), QStringList{QStringLiteral("changed Switched")});
    source.report(Reachability::Disconnected);
    EXPECT_EQ(events.take(), (QStringList{QStringLiteral("known 0"), QStringLiteral("changed Lost")}));
    source.switchMedium();  // unusable
    source.report(Reachability::Disconnected);
    EXPECT_TRUE(events.take().isEmpty());
    source.report(Reachability::Local);
    EXPECT_EQ(events.take(), (QStringList{QStringLiteral("known 1"), QStringLiteral("changed Restored")}));
}

TEST(NetworkPathMonitor, StartsFromTheLastReportedStateAndIgnoresMediaWithoutThatFeature) {
    ScriptedSource source(true, false);
    source.report(Reachability::Disconnected);
    NetworkPathMonitor monitor(&source);
    Recorder events(monitor);
    monitor.start();
    EXPECT_EQ(events.take(), QStringList{QStringLiteral("known 0")});
    source.report(Reachability::Online);
    EXPECT_EQ(events.take(), (QStringList{QStringLiteral("known 1"), QStringLiteral("changed Restored")}));
    source.switchMedium();
    EXPECT_TRUE(events.take().isEmpty());
}

TEST(NetworkPathMonitor, ASourceOnAnotherThreadReachesTheMonitorQueued) {
    // As in the program: the platform source reports on the GUI thread, the monitor lives on the
    // session thread. The reports are made on a thread started once everything is set up and
    // joined before the monitor's events run: Qt's event queue hands the signals over under its
    // futex-based lock, which the thread sanitizer cannot see, while a thread's start and join it
    // can (a QThread's end it sees only when wait() happens to block).
    ScriptedSource source;
    NetworkPathMonitor monitor(&source);
    Recorder events(monitor);
    monitor.start();
    std::thread other([&source] {
        source.report(Reachability::Online);
        source.report(Reachability::Disconnected);
    });
    other.join();
    EXPECT_TRUE(events.take().isEmpty());  // queued: nothing before the monitor's thread runs its events
    QStringList seen;
    EXPECT_TRUE(testing::runUntil([&] { seen += events.take(); return seen.size() == 3; }, 2000, "queued path events"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("known 1"), QStringLiteral("known 0"), QStringLiteral("changed Lost")}));
}

}  // namespace
}  // namespace vesk::kit
