// The people actions of a real connected session when its path monitor reports the network path
// lost and found again: every action is refused with "No connection." without taking the busy
// flag or sending anything, and once the session is connected again they run.
#include "app/peers/peer_probe.h"

#include "kit/session/network_session_fixture.h"
#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

using K = kit::NetworkStateKind;
using kit::testing::runUntil;
using T = PeerText;

constexpr int kLivePeerPathDeadlineMs = 30000;

class PeerPathLive : public kit::testing::NetworkSessionTest {
protected:
    void TearDown() override {
        projection.reset();
        NetworkSessionTest::TearDown();
    }

    std::unique_ptr<PeerProjection> projection;
};

TEST_F(PeerPathLive, ALostPathRefusesEveryActionUntilTheSessionIsBack) {
    prepareParties(1);
    kit::testing::SessionParty* anna = openParty(0, QStringLiteral("Anna"), kit::testing::shortNetworkTimings());
    ASSERT_TRUE(anna);
    anna->reachability.report(kit::Reachability::Online);
    ASSERT_TRUE(anna->session->startNetworkWork());
    ASSERT_TRUE(reaches(*anna, K::Connected));
    projection = std::make_unique<PeerProjection>(*anna->session, anna->profile.userNumber, [] {});
    QList<PeerNotice> notices;
    QList<bool> busy;
    QList<LookupView> lookups;
    QObject::connect(projection.get(), &PeerProjection::notice, [&](const PeerNotice& notice) { notices.append(notice); });
    QObject::connect(projection.get(), &PeerProjection::busyChanged, [&](bool value) { busy.append(value); });
    QObject::connect(projection.get(), &PeerProjection::lookupChanged, [&](const LookupView& view) { lookups.append(view); });
    projection->start();

    anna->reachability.report(kit::Reachability::Disconnected);
    ASSERT_TRUE(runUntil([&] { return anna->session->networkPathAvailable() == std::optional<bool>(false); },
                         kLivePeerPathDeadlineMs, "path lost"));
    const QString someone = QStringLiteral("987654321098765");  // nobody's number
    projection->addContact(someone);
    projection->deleteChat(QStringLiteral("0c0c0c0c-0000-4000-8000-0000000000e1"));
    EXPECT_EQ(notices, (QList<PeerNotice>{{true, T::NoConnection, T::None}, {true, T::NoConnection, T::None}}));
    EXPECT_TRUE(busy.isEmpty()) << "refused before the busy flag";
    projection->findContact(someone);
    ASSERT_TRUE(runUntil([&] { return !lookups.isEmpty() && lookups.last().kind == Peer::LookupKind::LookupFailed; },
                         kLivePeerPathDeadlineMs, "lookup refused"));
    EXPECT_EQ(lookups.last().message, T::NoConnection);

    // The path comes back; once connected, the lookup goes to the service and finds nobody.
    anna->reachability.report(kit::Reachability::Online);
    ASSERT_TRUE(runUntil([&] { return anna->session->networkPathAvailable() == std::optional<bool>(true); },
                         kLivePeerPathDeadlineMs, "path back"));
    ASSERT_TRUE(reaches(*anna, K::Connected));
    projection->findContact(someone);
    ASSERT_TRUE(runUntil([&] { return lookups.last().kind != Peer::LookupKind::Searching; }, kLivePeerPathDeadlineMs,
                         "answered"));
    EXPECT_EQ(lookups.last().kind, Peer::LookupKind::NotFound);
}

}  // namespace
}  // namespace vesk::app
