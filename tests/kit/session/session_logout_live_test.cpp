// The session's logout against the loopback service: a 401 to the ordered logout is carried out
// like an accepted one; a logout whose lock is held elsewhere destroys nothing and is finished by
// the next start's pending-logout work; a new account whose enrolment the service rejected logs
// out unbound.
#include "kit/session/network_session_fixture.h"

#include "kit/auth/ordered_logout.h"
#include "kit/runtime/platform_binding.h"
#include "kit/support/event_loop.h"

#include "windows/runtime_secret_store.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <utility>

namespace vesk::kit::testing {
namespace {

using K = NetworkStateKind;

const QString kOrderedLogout = QStringLiteral("POST /v1/auth/logout/ordered");

class SessionLogoutLive : public NetworkSessionTest {
protected:
    SessionParty* connected() {
        prepareParties(1);
        SessionParty* party = openParty(0, QStringLiteral("Leaving"), shortNetworkTimings());
        if (!party || !party->session->startNetworkWork() || !reaches(*party, K::Connected)) return nullptr;
        return party;
    }

    std::optional<LogoutOutcome> logOut(SessionParty& party) {
        Task<LogoutOutcome> logout = party.session->logOut();
        if (!runTask(logout, 30000, "the logout")) return std::nullopt;
        return *logout.result();
    }

    // The party's profile folder and secrets folder (read before the logout: making a binding
    // afterwards would make the secrets folder again).
    static std::pair<std::string, std::string> localData(SessionParty& party) {
        const std::unique_ptr<PlatformBinding> binding =
            makePlatformBinding(party.environment.logoutLayout, QByteArray::fromStdString(party.environment.secretsRoot),
                                party.profile.userId.toUtf8());
        return {party.folder->layout().profilePath(party.profile.userId.toStdString()),
                binding ? binding->secrets().folder() : std::string()};
    }
    static void expectDestroyed(SessionParty& party, const std::pair<std::string, std::string>& data) {
        EXPECT_FALSE(existsOnDisk(data.first)) << "runtime data";
        EXPECT_FALSE(existsOnDisk(data.second)) << "secrets";
        EXPECT_FALSE(party.folder->stored()) << "sign-in record";
    }
    static bool kept(SessionParty& party, const std::pair<std::string, std::string>& data) {
        return existsOnDisk(data.first) && existsOnDisk(data.second) && party.folder->stored();
    }
};

TEST_F(SessionLogoutLive, AnUnauthorizedAnswerIsCarriedOutLikeAnAcceptedOne) {
    SessionParty* party = connected();
    ASSERT_TRUE(party);
    const auto data = localData(*party);
    ASSERT_TRUE(injectFailure(kOrderedLogout, 401, QStringLiteral("UNAUTHORIZED")));
    EXPECT_EQ(logOut(*party), LogoutOutcome::Completed);
    EXPECT_EQ(party->session->sessionState().kind, K::Closed);
    expectDestroyed(*party, data);
    EXPECT_FALSE(party->authentication->currentProfile());
}

TEST_F(SessionLogoutLive, AHeldLogoutLockDestroysNothingAndTheNextStartFinishesTheLogout) {
    SessionParty* party = connected();
    ASSERT_TRUE(party);
    const auto data = localData(*party);
    {
        const std::unique_ptr<windows_platform::LogoutOperationOwner> elsewhere =
            party->environment.logoutLayout->acquireLogoutOperation();
        ASSERT_TRUE(elsewhere);
        EXPECT_EQ(logOut(*party), LogoutOutcome::Failed);
    }
    EXPECT_EQ(party->session->sessionState().kind, K::Closed);
    EXPECT_TRUE(kept(*party, data)) << "nothing unrecorded is destroyed";
    EXPECT_EQ(party->folder->layout().pendingIntentFor(party->profile.userId.toStdString()).status,
              windows_platform::PendingIntentStatus::found);

    // The next start sends the same transcript again and carries the answer out.
    party->session.reset();
    party->authentication.reset();
    Task<PendingLogoutsResult> resumed = resumePendingLogouts(party->environment);
    ASSERT_TRUE(runTask(resumed, 30000, "the next start"));
    EXPECT_EQ(resumed.result()->outcome, PendingLogoutOutcome::Completed);
    expectDestroyed(*party, data);
}

TEST_F(SessionLogoutLive, ARejectedRegistrationLogsOutUnbound) {
    // Three answers: an unauthorised answer may be tried once more before it counts.
    QJsonObject failure{{"route", QStringLiteral("POST /v1/devices/enroll")}, {"status", 409},
                        {"code", QStringLiteral("DEVICE_REVOKED")}, {"count", 3}};
    ASSERT_TRUE(control("POST", QStringLiteral("failures"), failure));
    prepareParties(1);
    SessionParty* party = openParty(0, QStringLiteral("Rejected"), shortNetworkTimings());
    ASSERT_TRUE(party);
    ASSERT_TRUE(party->session->startNetworkWork());
    ASSERT_TRUE(reaches(*party, K::Failed));
    ASSERT_TRUE(runUntil([&] { return party->session->registrationUnconfirmed(); }, 10000, "the work ended"));

    EXPECT_EQ(logOut(*party), LogoutOutcome::Completed);
    EXPECT_TRUE(party->session->isEnding());
    EXPECT_EQ(party->session->sessionState().kind, K::Closed);
    EXPECT_FALSE(party->folder->stored()) << "the sign-in record";
    EXPECT_FALSE(party->authentication->currentProfile());
}

}  // namespace
}  // namespace vesk::kit::testing
