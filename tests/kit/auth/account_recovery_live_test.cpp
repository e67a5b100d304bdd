// Account recovery against the loopback service: the first computer registers and enrols the
// account and reveals its registration key, which is the recovery key; a second computer (its own
// data folder and runtime) signs in with the password, gets a pending entry and recovers with that
// key. Each test costs the first computer's two exchanges, the sign-in and the three recovery
// requests (fewer when a step is refused).
#include "kit/auth/authentication.h"
#include "kit/auth/device_enrollment.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_fixture.h"
#include "kit/support/logout_intent.h"
#include "kit/support/sign_in_store_folder.h"

#include <gtest/gtest.h>

#include <memory>

namespace vesk::kit {
namespace {

constexpr int kLiveRecoveryDeadlineMs = 60000;
const QString kLiveRecoveryLabel = QStringLiteral("Halvo Windows");

class AccountRecoveryLiveTest : public testing::LiveServiceTest {
protected:
    // The first computer's account, and the second computer signed in with its password.
    void SetUp() override {
        LiveServiceTest::SetUp();
        email_ = uniqueEmail();
        first_ = testing::EnrolledAccount::create(endpoints(), client(), email_, QStringLiteral("Recovering"));
        ASSERT_TRUE(first_);
        ASSERT_FALSE(first_->registrationKey().isEmpty());
        second_ = std::make_unique<testing::SignInStoreFolder>();
        environment_ = second_->environment(&endpoints(), client());
        authentication_ = load();
        Task<SignInResult> signIn =
            authentication_->signIn(email_, QString::fromLatin1(testing::kEnrolledAccountPassword));
        ASSERT_TRUE(testing::runTask(signIn, kLiveRecoveryDeadlineMs, "sign-in"));
        ASSERT_TRUE(signIn.result()->success) << numberOf(signIn.result()->outcome);
        ASSERT_FALSE(signIn.result()->success->signedIn);
        ASSERT_EQ(authentication_->authenticationState().state, AuthenticationState::EntryPending);
    }
    void TearDown() override {
        authentication_.reset();
        second_.reset();  // before the first computer's folder: each sets XDG_CONFIG_HOME
        first_.reset();
    }

    std::unique_ptr<Authentication> load() {
        auto authentication = std::make_unique<Authentication>(environment_);
        EXPECT_TRUE(authentication->loadSignInRecord());
        return authentication;
    }

    RecoveryResult enter(Authentication& authentication, std::optional<QString> key) {
        Task<RecoveryResult> task = authentication.enterRecoveryKey(std::move(key), kLiveRecoveryLabel);
        if (!testing::runTask(task, kLiveRecoveryDeadlineMs, "recovery")) return {};
        return *task.result();
    }

    std::optional<SignInEntry> storedEntry() { return decodeSignInEntry(second_->stored().value_or("")); }

    QString email_;
    std::unique_ptr<testing::EnrolledAccount> first_;
    std::unique_ptr<testing::SignInStoreFolder> second_;
    AuthenticationEnvironment environment_;
    std::unique_ptr<Authentication> authentication_;
};

TEST_F(AccountRecoveryLiveTest, TheSecondComputerTakesTheAccountOverAndEnrols) {
    const QString oldToken = first_->token();
    const RecoveryResult result = enter(*authentication_, first_->registrationKey());
    ASSERT_EQ(result.outcome, RecoveryOutcome::Entered) << numberOf(result.failure);
    EXPECT_EQ(result.profile.userId, first_->profile().userId);

    const std::optional<StoredProfile> profile = decodeStoredProfile(second_->stored().value_or(""));
    ASSERT_TRUE(profile);
    EXPECT_NE(profile->deviceID, first_->deviceId());
    EXPECT_FALSE(profile->pendingAdmission);
    EXPECT_FALSE(profile->registrationSession);
    EXPECT_EQ(authentication_->authenticationState().state, AuthenticationState::SignedInConfirmed);

    // The replaced device's token is refused from now on.
    const std::optional<HttpAnswer> old = call("GET", QStringLiteral("v1/me"), std::nullopt, oldToken);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->status, 401);

    // The session opens as usual: the recovered enrolment is accepted and posts its plain body.
    RuntimeGeneration generation{};
    const std::unique_ptr<Runtime> runtime = testing::openBoundRuntime(environment_, profile->userID, generation);
    ASSERT_TRUE(runtime);
    const RuntimeResult<DeviceEnrollmentRecord> record = runtime->loadDeviceEnrollment(generation);
    ASSERT_TRUE(record.value);
    EXPECT_EQ(record.value->status, DeviceEnrollmentStatus::Completed);
    EXPECT_EQ(record.value->deviceId, profile->deviceID);
    EXPECT_FALSE(record.value->requestBody.contains("escrow"));
    EnrollmentEnvironment enrolment{runtime.get(), generation, &endpoints(), client(), authentication_.get()};
    Task<EnrollmentResult> enrol = enrollDevice(enrolment, true);
    ASSERT_TRUE(testing::runTask(enrol, kLiveRecoveryDeadlineMs, "enrolment"));
    EXPECT_TRUE(enrol.result()->enrolled) << numberOf(enrol.result()->code);
    EXPECT_EQ(authentication_->deviceId(), profile->deviceID);
}

TEST_F(AccountRecoveryLiveTest, ARestartAfterTheChallengeWasStoredResumesThere) {
    ASSERT_TRUE(injectFailure(QStringLiteral("POST /v1/device-replacement/complete"), 503));
    const RecoveryResult interrupted = enter(*authentication_, first_->registrationKey());
    EXPECT_EQ(interrupted.outcome, RecoveryOutcome::RetryLater);
    const std::optional<SignInEntry> entry = storedEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->accountGeneration, 1);
    EXPECT_FALSE(entry->challengeID.isEmpty());

    authentication_ = load();
    const RecoveryResult resumed = enter(*authentication_, std::nullopt);
    ASSERT_EQ(resumed.outcome, RecoveryOutcome::Entered) << numberOf(resumed.failure);
    const std::optional<StoredProfile> profile = decodeStoredProfile(second_->stored().value_or(""));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->deviceID, entry->deviceID);
}

TEST_F(AccountRecoveryLiveTest, TheWrongKeyChangesNothing) {
    const RecoveryResult result = enter(*authentication_, QStringLiteral("AAAA-AAAA-AAAA-AAAA"));
    EXPECT_EQ(result.outcome, RecoveryOutcome::WrongKey) << numberOf(result.failure);
    const std::optional<SignInEntry> entry = storedEntry();
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->accountGeneration);
    EXPECT_TRUE(entry->deviceID.isEmpty());
    EXPECT_EQ(authentication_->authenticationState().state, AuthenticationState::EntryPending);
}

}  // namespace
}  // namespace vesk::kit
