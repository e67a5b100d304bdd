// Logouts against the loopback service: an enrolled device's ordered logout with the destruction
// in the journal's order, the same logout interrupted after its answer was recorded and finished
// at the next start, and a registration session's unbound logout. Each enrolled account costs
// three exchanges (registration, enrolment, logout); the unbound logout two.
#include "kit/auth/device_enrollment.h"
#include "kit/auth/logout_journal_handle.h"
#include "kit/auth/ordered_logout.h"
#include "kit/auth/recovery_runtime.h"
#include "kit/runtime/platform_binding.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_fixture.h"
#include "kit/support/logout_intent.h"
#include "kit/support/sign_in_store_folder.h"
#include "windows/runtime_secret_store.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vesk::kit {
namespace {

constexpr int kLiveLogoutDeadlineMs = 30000;

class OrderedLogoutLiveTest : public testing::LiveServiceTest {
protected:
    void SetUp() override {
        LiveServiceTest::SetUp();
        environment_ = folder_.environment(&endpoints(), client());
        authentication_ = std::make_unique<Authentication>(environment_);
        ASSERT_TRUE(authentication_->loadSignInRecord());
    }

    // Registers, opens the runtime, enrols the device and reads the logout transcript (which
    // spends the runtime), then closes the runtime so that the journal can own the profile.
    std::optional<LogoutTranscript> enrolAndBeginLogout() {
        Task<CredentialResult> registration = authentication_->registerAccount(
            uniqueEmail(), QStringLiteral("live password 1"), QStringLiteral("Leaving"));
        EXPECT_TRUE(testing::runTask(registration, kLiveLogoutDeadlineMs, "registration"));
        if (!registration.result() || !registration.result()->profile) return std::nullopt;
        const AuthenticatedProfile account = *registration.result()->profile;
        RuntimeGeneration generation{};
        const std::unique_ptr<Runtime> opened = testing::openBoundRuntime(environment_, account.userId, generation);
        if (!opened) return std::nullopt;
        Runtime& runtime = *opened;
        EXPECT_EQ(runtime.prepareAccountEnrollment(account.userId, account.userNumber, generation), std::nullopt);
        EnrollmentEnvironment enrolment{&runtime, generation, &endpoints(), client(), authentication_.get()};
        Task<EnrollmentResult> enrol = enrollDevice(enrolment, true);
        EXPECT_TRUE(testing::runTask(enrol, kLiveLogoutDeadlineMs, "enrolment"));
        EXPECT_FALSE(authentication_->deviceId().isEmpty());
        userId_ = account.userId;
        userNumber_ = account.userNumber;

        Task<bool> quiesce = authentication_->quiesceForLogout(account.userId, authentication_->deviceId());
        EXPECT_TRUE(testing::runTask(quiesce, kLiveLogoutDeadlineMs, "quiesce") && *quiesce.result());
        RuntimeResult<LogoutTranscript> transcript = runtime.deviceIdentity(account.userId);
        EXPECT_TRUE(transcript.value);
        if (transcript.value) {
            EXPECT_EQ(transcript.value->deviceId, authentication_->deviceId());
        }
        return std::move(transcript.value);
    }

    // Sends the transcript and records the service's answer in the journal; the handle is
    // returned, so the caller decides whether the flow goes on.
    std::unique_ptr<LogoutJournalHandle> sendAndRecord(const LogoutTranscript& transcript) {
        Task<OrderedLogoutHttpResponse> send = authentication_->sendOrderedLogout(transcript);
        EXPECT_TRUE(testing::runTask(send, kLiveLogoutDeadlineMs, "ordered logout"));
        if (!send.result() || !send.result()->answer) return nullptr;
        EXPECT_EQ(send.result()->answer->status, 200) << send.result()->answer->body.toStdString();
        binding_ = makePlatformBinding(environment_.logoutLayout, QByteArray::fromStdString(environment_.secretsRoot),
                                       userId_.toUtf8());
        EXPECT_TRUE(binding_);
        if (!binding_) return nullptr;
        LogoutJournalResult opened = openLogoutJournal(*binding_);
        EXPECT_TRUE(opened.value);
        if (!opened.value) return nullptr;
        EXPECT_EQ((*opened.value)->transcript(), transcript);
        EXPECT_EQ((*opened.value)->recordResponse(send.result()->answer->status, send.result()->answer->body),
                  std::nullopt);
        EXPECT_EQ((*opened.value)->state(), std::uint32_t{VESK_LOGOUT_STATUS_COMMITTED});
        return std::move(*opened.value);
    }

    // The next start: the pending logout is finished, and no profile is signed in.
    void startAndFinishTheLogout() {
        authentication_.reset();
        Task<PendingLogoutsResult> start = resumePendingLogouts(environment_);
        ASSERT_TRUE(testing::runTask(start, kLiveLogoutDeadlineMs, "start-up"));
        EXPECT_EQ(start.result()->outcome, PendingLogoutOutcome::Completed);
        ASSERT_TRUE(start.result()->authentication);
        EXPECT_FALSE(start.result()->authentication->currentProfile());
        expectDestroyed();
        EXPECT_EQ(folder_.layout().pendingIntentFor(userId_.toStdString()).state,
                  windows_platform::LogoutIntentState::cleared);
    }

    void expectDestroyed() {
        EXPECT_FALSE(testing::existsOnDisk(folder_.layout().profilePath(userId_.toStdString())));
        EXPECT_FALSE(testing::existsOnDisk(binding_->secrets().folder()));
        EXPECT_FALSE(folder_.stored());
    }

    testing::SignInStoreFolder folder_;
    AuthenticationEnvironment environment_;
    std::unique_ptr<PlatformBinding> binding_;
    std::unique_ptr<Authentication> authentication_;
    QString userId_;
    QString userNumber_;
};

TEST_F(OrderedLogoutLiveTest, AnEnrolledDeviceLogsOutAndIsDestroyedInTheJournalsOrder) {
    const std::optional<LogoutTranscript> transcript = enrolAndBeginLogout();
    ASSERT_TRUE(transcript);
    ASSERT_TRUE(testing::existsOnDisk(folder_.layout().profilePath(userId_.toStdString())));
    const std::unique_ptr<LogoutJournalHandle> handle = sendAndRecord(*transcript);
    ASSERT_TRUE(handle);

    Task<> drain = drainAuthentication(*authentication_);
    ASSERT_TRUE(testing::runTask(drain, kLiveLogoutDeadlineMs, "drain"));
    const LogoutEffectFunction effects = destructionEffects(environment_, *binding_, userId_, transcript->deviceId);
    std::vector<LogoutEffect> done;
    std::vector<bool> storedBefore;
    ASSERT_EQ(handle->advance([&](LogoutEffect effect) {
        storedBefore.push_back(folder_.stored().has_value());
        const unsigned answer = effects(effect);
        if (answer == 1) done.push_back(effect);
        return answer;
    }),
              std::nullopt);
    EXPECT_EQ(done, (std::vector<LogoutEffect>{LogoutEffect::None, LogoutEffect::RuntimeData, LogoutEffect::Secrets,
                                               LogoutEffect::SignIn}));
    EXPECT_EQ(storedBefore, (std::vector<bool>{true, true, true, true}));  // the sign-in goes last
    expectDestroyed();
    EXPECT_TRUE(authentication_->dropStaleProfile(userId_, transcript->deviceId));
}

TEST_F(OrderedLogoutLiveTest, ALogoutInterruptedAfterItsAnswerFinishesAtTheNextStart) {
    const std::optional<LogoutTranscript> transcript = enrolAndBeginLogout();
    ASSERT_TRUE(transcript);
    ASSERT_TRUE(sendAndRecord(*transcript));  // the flow ends here; the handle closes
    startAndFinishTheLogout();
}

// A logout killed after the runtime data was erased and before the secrets were (a child process
// carries out the journal's effects and ends in the second one) leaves the device identity beside
// no store. The runtime meets that only as a logout in progress, never as a store to refuse or to
// make anew; the next start finishes the logout, and the recovery runtime the user comes back
// through opens afterwards as a first creation, with no refusal.
TEST_F(OrderedLogoutLiveTest, ALogoutKilledBetweenTheStoreAndTheSecretsFinishesAtTheNextStart) {
    const std::optional<LogoutTranscript> transcript = enrolAndBeginLogout();
    ASSERT_TRUE(transcript);
    const std::string profileFolder = folder_.layout().profilePath(userId_.toStdString());
    {
        const std::unique_ptr<LogoutJournalHandle> handle = sendAndRecord(*transcript);
        ASSERT_TRUE(handle);
        Task<> drain = drainAuthentication(*authentication_);
        ASSERT_TRUE(testing::runTask(drain, kLiveLogoutDeadlineMs, "drain"));
        const LogoutEffectFunction effects = destructionEffects(environment_, *binding_, userId_, transcript->deviceId);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            handle->advance([&effects](LogoutEffect effect) {
                if (effect == LogoutEffect::Secrets) ::_exit(0);
                return effects(effect);
            });
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "killed at the secrets";
    }
    ASSERT_FALSE(testing::existsOnDisk(profileFolder)) << "the runtime data went";
    {
        const std::string item = "vesk.device.identity.v1";
        std::vector<std::uint8_t> identity;
        ASSERT_EQ(binding_->secrets().load(std::span(reinterpret_cast<const std::uint8_t*>(item.data()), item.size()),
                                           identity),
                  windows_platform::HostCallbackAnswer::success)
            << "the secrets stayed";
    }
    ASSERT_TRUE(folder_.stored());
    EXPECT_EQ(folder_.layout().pendingIntentFor(userId_.toStdString()).state,
              windows_platform::LogoutIntentState::clearing);

    // Before the next start finished it: refused as a logout in progress, and nothing is made.
    {
        const OpenRuntimeResult early = openRuntime(environment_.logoutLayout,
                                                    QByteArray::fromStdString(environment_.secretsRoot),
                                                    userId_.toUtf8(), 0);
        EXPECT_FALSE(early.runtime);
        ASSERT_TRUE(early.failure);
        EXPECT_EQ(early.failure->kind, RuntimeFailureKind::OpenRefused);
        EXPECT_EQ(early.failure->code, VESK_RUNTIME_OPEN_LOGOUT_IN_PROGRESS);
        EXPECT_FALSE(testing::existsOnDisk(folder_.layout().runtimeDatabasePath(userId_.toStdString())));
    }

    startAndFinishTheLogout();
    if (HasFatalFailure()) return;

    // The user comes back through the recovery: the intent is replaced, and the recovery runtime
    // opens over no store and no keys, a first creation.
    const std::unique_ptr<PlatformBinding> again = makePlatformBinding(
        environment_.logoutLayout, QByteArray::fromStdString(environment_.secretsRoot), userId_.toUtf8());
    ASSERT_TRUE(again);
    QString logoutId;
    {
        LogoutJournalResult journal = openLogoutJournal(*again);
        ASSERT_TRUE(journal.value);
        ASSERT_EQ((*journal.value)->replace(), std::nullopt);
        logoutId = (*journal.value)->logoutId();
    }
    RecoveryRuntimeResult recovery =
        openRecoveryRuntime(*again, userId_, userNumber_, logoutId, QStringLiteral("Halvo Windows"));
    ASSERT_TRUE(recovery.value) << "refused: " << recovery.failure.code;
    EXPECT_TRUE(testing::existsOnDisk(folder_.layout().runtimeDatabasePath(userId_.toStdString())));
}

TEST_F(OrderedLogoutLiveTest, ARegistrationSessionLogsOutUnbound) {
    Task<CredentialResult> registration =
        authentication_->registerAccount(uniqueEmail(), QStringLiteral("live password 1"), QStringLiteral("Brief"));
    ASSERT_TRUE(testing::runTask(registration, kLiveLogoutDeadlineMs, "registration"));
    ASSERT_TRUE(registration.result()->profile);
    const QString token = authentication_->bearerAuthorization().token;
    Task<bool> logout = authentication_->logOutUnbound();
    ASSERT_TRUE(testing::runTask(logout, kLiveLogoutDeadlineMs, "unbound logout"));
    EXPECT_TRUE(*logout.result());
    EXPECT_FALSE(authentication_->currentProfile());
    EXPECT_FALSE(folder_.stored());
    // The service no longer takes the registration token (a live one would be 403 here).
    const std::optional<HttpAnswer> me = call("GET", QStringLiteral("v1/me"), std::nullopt, token);
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 401);
}

}  // namespace
}  // namespace vesk::kit
