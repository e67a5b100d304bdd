// A new account's device enrols against the loopback service: registration through the
// authentication, the real runtime on the profile's folders, the account ceremony, enrollDevice
// over real HTTPS, and the registration key revealed before and acknowledged after. Three
// exchanges with the service in all.
#include "kit/auth/authentication.h"
#include "kit/auth/device_enrollment.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_fixture.h"
#include "kit/support/sign_in_store_folder.h"

#include <gtest/gtest.h>

#include <memory>

namespace vesk::kit {
namespace {

// One account goes through the whole enrolment in an order that cannot be changed. Registration
// gives the user id, the runtime is opened for that id, a generation is opened and bound, and the
// account ceremony prepares the record that enrollDevice sends. The key is revealed before the
// enrolment and acknowledged after it. The outcome is checked on both sides: the runtime's record
// and the stored sign-in profile must name the same device id.
constexpr int kLiveEnrollmentDeadlineMs = 30000;

class DeviceEnrollmentLiveTest : public testing::LiveServiceTest {
protected:
    // When the deadline passes, the task has no result to read, so a default one is returned and
    // the caller's comparison fails in its place.
    EnrollmentResult enroll(EnrollmentEnvironment& environment) {
        Task<EnrollmentResult> task = enrollDevice(environment, true);
        if (!testing::runTask(task, kLiveEnrollmentDeadlineMs, "enrolment")) return {};
        return *task.result();
    }
};

TEST_F(DeviceEnrollmentLiveTest, ANewAccountEnrolsItsDeviceAndAcknowledgesItsKey) {
    const testing::SignInStoreFolder folder;
    // The sign-in store and the runtime take their paths from this one environment, so both work
    // on the same profile.
    const AuthenticationEnvironment environment = folder.environment(&endpoints(), client());
    Authentication authentication(environment);
    ASSERT_TRUE(authentication.loadSignInRecord());
    Task<CredentialResult> registration =
        authentication.registerAccount(uniqueEmail(), QStringLiteral("live password 1"), QStringLiteral("Enrolling"));
    ASSERT_TRUE(testing::runTask(registration, kLiveEnrollmentDeadlineMs, "registration"));
    ASSERT_TRUE(registration.result()->profile) << numberOf(registration.result()->outcome);
    const AuthenticatedProfile account = *registration.result()->profile;

    OpenRuntimeResult opened = openRuntime(environment.logoutLayout, QByteArray::fromStdString(environment.secretsRoot),
                                           account.userId.toUtf8(), 0);
    ASSERT_TRUE(opened.runtime);
    Runtime& runtime = *opened.runtime;
    std::uint64_t value = 0;
    // These calls return a failure when there is one, so false means success, and the generation
    // arrives through the argument.
    ASSERT_FALSE(runtime.openGeneration(value));
    const RuntimeGeneration generation{value};
    // Set to the opposite of what is expected, so that Created can only come from the call.
    DeviceIdentityState identity = DeviceIdentityState::Existed;
    ASSERT_FALSE(runtime.bindProfile(QStringLiteral("Halvo Windows"), generation, identity));
    EXPECT_EQ(identity, DeviceIdentityState::Created);
    ASSERT_EQ(runtime.prepareAccountEnrollment(account.userId, account.userNumber, generation), std::nullopt);
    const RuntimeResult<RegistrationKeyAnswer> revealed = runtime.revealRegistrationKey(generation);
    ASSERT_TRUE(revealed.value);
    EXPECT_EQ(revealed.value->outcome, RegistrationKeyOutcome::Key);
    // Kept from before the request, to show later that completion changed the status but not the
    // device id or the body.
    const DeviceEnrollmentRecord pending = runtime.loadDeviceEnrollment(generation).value.value();
    ASSERT_EQ(pending.status, DeviceEnrollmentStatus::Ready);

    // The service answers 201; the runtime records the acceptance and the profile takes the id.
    EnrollmentEnvironment enrolment{&runtime, generation, &endpoints(), client(), &authentication};
    // The same environment serves both runs, so the second one finds what the first left in the
    // runtime and the profile.
    const EnrollmentResult first = enroll(enrolment);
    EXPECT_EQ(first, (EnrollmentResult{DeviceEnrollmentStatus::Ready, EnrollmentCompletionStage::Enrolled, true, true,
                                       DeviceEnrollmentErrorCode::None, std::nullopt, false}));
    const DeviceEnrollmentRecord accepted = runtime.loadDeviceEnrollment(generation).value.value();
    EXPECT_EQ(accepted.status, DeviceEnrollmentStatus::Completed);
    EXPECT_EQ(accepted.deviceId, pending.deviceId);
    EXPECT_EQ(accepted.requestBody, pending.requestBody);
    EXPECT_EQ(authentication.deviceId(), pending.deviceId);
    const std::optional<StoredProfile> stored = decodeStoredProfile(folder.stored().value_or(""));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->deviceID, pending.deviceId);
    // Taking the device id also ends the registration session in the stored profile.
    EXPECT_FALSE(stored->registrationSession);

    // The same body again gets the same answer; nothing changes.
    const EnrollmentResult again = enroll(enrolment);
    // The record was already Completed when this run began, so there is no completion stage to
    // report, in contrast to Enrolled in the first run.
    EXPECT_EQ(again, (EnrollmentResult{DeviceEnrollmentStatus::Completed, EnrollmentCompletionStage::None, false, true,
                                       DeviceEnrollmentErrorCode::None, std::nullopt, false}));
    EXPECT_EQ(authentication.deviceId(), pending.deviceId);

    const RuntimeResult<RegistrationKeyAnswer> acknowledged = runtime.acknowledgeRegistrationKey(generation);
    ASSERT_TRUE(acknowledged.value);
    EXPECT_EQ(acknowledged.value->outcome, RegistrationKeyOutcome::Acknowledged);
}

}  // namespace
}  // namespace vesk::kit
