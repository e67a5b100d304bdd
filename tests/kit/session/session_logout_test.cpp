// The session's logout over a real data folder without a service (the endpoints name a closed
// port, so an ordered logout that gets that far has no answer): the refusals before anything
// starts, what a logout that has begun leaves of the session, the refusals that keep the runtime
// open, and the effects the journal asks of the session.
#include "kit/session/session_fixture.h"

#include "kit/runtime/platform_binding.h"
#include "kit/session/logout_effects.h"
#include "kit/support/event_loop.h"

#include "windows/runtime_secret_store.h"

#include <gtest/gtest.h>

namespace vesk::kit::testing {
namespace {

std::uint32_t noDeviceIdentity(VeskRuntimeHandle*, const VeskRuntimeReadDeviceIdentityRequestV1*,
                               VeskRuntimeReadDeviceIdentityResultV1*) {
    return VESK_RUNTIME_RETURN_NULL_POINTER;
}

std::optional<LogoutOutcome> endedAtOnce(Task<LogoutOutcome>& logout) {
    logout.start();
    if (!logout.finished()) return std::nullopt;
    return *logout.result();
}

class SessionLogout : public SessionFixture {
protected:
    // An open session whose stored profile holds `deviceId` (the runtime's own when empty), as a
    // session of a bound device has it.
    std::unique_ptr<ApplicationSession> openBound(const RuntimeEntries& entries = RuntimeEntries{},
                                                  const QString& deviceId = QString()) {
        std::unique_ptr<ApplicationSession> session = openSession(entries);
        StoredProfile profile = sampleProfile();
        profile.deviceID = deviceId.isEmpty() ? SessionProbe(*session).deviceId() : deviceId;
        signIn(profile);
        return session;
    }

    static bool refusesRuntimeCalls(ApplicationSession& session) {
        return !session.localRuntime(false) &&
               session.registrationKey().failure.kind == RuntimeFailureKind::NoRuntime &&
               session.openLocalRuntime(0) == OpenFailure::Refused;
    }
};

TEST_F(SessionLogout, WithoutARuntimeOrOnceBegunALogoutFailsAtOnce) {
    auto closed = makeSession();
    Task<LogoutOutcome> unopened = closed->logOut();
    EXPECT_EQ(endedAtOnce(unopened), LogoutOutcome::Failed);
    EXPECT_FALSE(closed->isEnding());

    auto session = openBound();
    SessionProbe probe(*session);
    Task<LogoutOutcome> first = session->logOut();
    EXPECT_EQ(endedAtOnce(first), std::nullopt) << "waits for the service";
    // Begun: the session is ending and refuses the runtime though the runtime is still open.
    EXPECT_TRUE(session->isEnding());
    EXPECT_NE(probe.runtime(), nullptr);
    EXPECT_TRUE(refusesRuntimeCalls(*session));
    Task<LogoutOutcome> second = session->logOut();
    EXPECT_EQ(endedAtOnce(second), LogoutOutcome::Failed);

    // No answer: the runtime closes for good and the journal keeps the entry for the next start.
    ASSERT_TRUE(runUntil([&] { return first.finished(); }, 30000, "the ordered logout ends"));
    EXPECT_EQ(*first.result(), LogoutOutcome::Unreachable);
    EXPECT_EQ(probe.runtime(), nullptr);
    EXPECT_EQ(session->sessionState().kind, NetworkStateKind::Closed);
    EXPECT_TRUE(refusesRuntimeCalls(*session));
    const windows_platform::PendingIntent intent = layout().pendingIntentFor(kUserA);
    EXPECT_EQ(intent.status, windows_platform::PendingIntentStatus::found);
    EXPECT_EQ(intent.state, windows_platform::LogoutIntentState::admitted);
    EXPECT_TRUE(existsOnDisk(layout().profilePath(kUserA))) << "nothing destroyed";
    EXPECT_TRUE(storedRecord());
}

TEST_F(SessionLogout, AnUnquiescedAuthenticationOrAMissingTranscriptFailsWithTheRuntimeOpen) {
    RuntimeEntries noTranscript;
    noTranscript.readDeviceIdentityV1 = &noDeviceIdentity;
    struct Case {
        const char* name;
        RuntimeEntries entries;
        QString storedDevice;  // empty: the runtime's own
    };
    const Case cases[] = {{"the stored profile holds another device", RuntimeEntries{}, QString::fromLatin1(kDeviceA)},
                          {"the runtime gives no transcript", noTranscript, QString()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = openBound(c.entries, c.storedDevice);
        Task<LogoutOutcome> logout = session->logOut();
        ASSERT_TRUE(runTask(logout, 10000, "the logout"));
        EXPECT_EQ(*logout.result(), LogoutOutcome::Failed);
        EXPECT_NE(SessionProbe(*session).runtime(), nullptr) << "the runtime stays open, unused";
        EXPECT_TRUE(session->isEnding());
        EXPECT_TRUE(refusesRuntimeCalls(*session));
        EXPECT_NE(layout().pendingIntentFor(kUserA).status, windows_platform::PendingIntentStatus::found);
        session.reset();
        signIn();
    }
}

TEST_F(SessionLogout, AnUnboundSessionWhoseRegistrationIsNotUnconfirmedNeedsBinding) {
    auto session = openSession();  // the stored profile holds no device
    Task<LogoutOutcome> logout = session->logOut();
    ASSERT_TRUE(runTask(logout, 10000, "the logout"));
    EXPECT_EQ(*logout.result(), LogoutOutcome::NeedsBinding);
    EXPECT_FALSE(session->isEnding());
    EXPECT_TRUE(session->localRuntime(false)) << "nothing was logged out";
    EXPECT_TRUE(storedRecord());
}

TEST_F(SessionLogout, TheSignInIsErasedOnlyOnceTheAuthenticationIsDrained) {
    {
        auto session = openSession();  // makes the profile's storage
    }
    const std::unique_ptr<PlatformBinding> binding = makePlatformBinding(
        &layout(), QByteArray::fromStdString(environment().secretsRoot), QByteArray(kUserA));
    ASSERT_TRUE(binding);
    ASSERT_TRUE(existsOnDisk(layout().profilePath(kUserA)));
    ASSERT_TRUE(existsOnDisk(binding->secrets().folder()));
    const LogoutEffectFunction effects = sessionLogoutEffects(
        destructionEffects(environment(), *binding, QString::fromLatin1(kUserA), QString()), authentication());

    EXPECT_EQ(effects(LogoutEffect::None), 1u);
    EXPECT_EQ(effects(static_cast<LogoutEffect>(9)), 7u);
    EXPECT_EQ(effects(LogoutEffect::SignIn), numberOf(SignInEraseRefusal::NotDrained));
    EXPECT_TRUE(storedRecord()) << "not drained: nothing erased";
    EXPECT_EQ(effects(LogoutEffect::RuntimeData), 1u);
    EXPECT_FALSE(existsOnDisk(layout().profilePath(kUserA)));
    EXPECT_EQ(effects(LogoutEffect::Secrets), 1u);
    EXPECT_FALSE(existsOnDisk(binding->secrets().folder()));

    authentication().beginClosing();
    EXPECT_EQ(effects(LogoutEffect::SignIn), 1u);
    EXPECT_FALSE(storedRecord());
}

}  // namespace
}  // namespace vesk::kit::testing
