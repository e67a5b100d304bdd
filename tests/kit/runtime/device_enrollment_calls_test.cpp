// The facade's device identity, registration key and enrolment calls on the real runtime over a
// temporary profile. An entry of the table is replaced only where a case needs an answer the real
// runtime cannot give (a malformed key or transcript) or must show that no call was made.
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace vesk::kit::testing {
namespace {

constexpr char kEnrollmentLabel[] = "Halvo Windows";
// Serves as a foreign user in the ceremony test and as a foreign device id in the verdict test.
constexpr char kOtherUser[] = "0a1b2c3d-0000-4000-8000-00000000000b";
constexpr char kEnrollmentNumber[] = "4200001";

// An open facade with its generation and the profile's device identity.
struct BoundRuntime {
    // Members are destroyed in reverse order, so the runtime closes while its profile folder still
    // exists.
    RuntimeProfileFolder folder;
    RuntimeGeneration generation;
    std::unique_ptr<Runtime> runtime;

    // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
    // allow. A failed open leaves runtime null, which is why each test first asserts
    // bound.runtime.
    explicit BoundRuntime(const RuntimeEntries& entries = RuntimeEntries{}) {
        OpenRuntimeResult opened = folder.open(0, entries);
        EXPECT_TRUE(opened.runtime);
        if (!opened.runtime) return;
        std::uint64_t value = 0;
        EXPECT_FALSE(opened.runtime->openGeneration(value));
        generation = RuntimeGeneration{value};
        DeviceIdentityState identity = DeviceIdentityState::Existed;
        EXPECT_FALSE(opened.runtime->bindProfile(QLatin1String(kEnrollmentLabel), generation, identity));
        runtime = std::move(opened.runtime);
    }
};

// At file scope because the entry is a plain function without room for context. It is not reset
// automatically, so a test sets it to zero before the calls it wants to count.
int completionCalls = 0;
std::uint32_t countedCompletion(VeskRuntimeHandle* handle, const VeskRuntimeCompleteDeviceEnrollmentRequestV3* request,
                                VeskRuntimeCompleteDeviceEnrollmentResultV3* result) {
    ++completionCalls;
    // Passes the request on unchanged, so the stages checked below are the real runtime's verdicts
    // and only the count is added.
    return vesk_runtime_handle_complete_device_enrollment_v3(handle, request, result);
}

TEST(DeviceEnrollmentCalls, ALoadBeginsThePlainEnrolmentOfThisDevice) {
    BoundRuntime bound;
    ASSERT_TRUE(bound.runtime);
    const RuntimeResult<DeviceEnrollmentRecord> loaded = bound.runtime->loadDeviceEnrollment(bound.generation);
    ASSERT_TRUE(loaded.value) << ::testing::PrintToString(loaded.failure);
    const DeviceEnrollmentRecord& record = *loaded.value;
    EXPECT_EQ(record.status, DeviceEnrollmentStatus::Ready);
    EXPECT_EQ(record.generation, bound.generation.value);
    // Revision 0 is one of the values the facade refuses when a record is completed, so a fresh
    // record must not carry it.
    EXPECT_NE(record.revision, 0u);
    // Compared as a whole, so key order and spacing count too. The plain enrolment has no escrow
    // part, unlike the body after an account preparation.
    EXPECT_EQ(record.requestBody, "{\"deviceId\":\"" + record.deviceId.toLatin1() + "\",\"platform\":\"windows\"}");

    // The same record again, and nothing for another generation.
    EXPECT_EQ(bound.runtime->loadDeviceEnrollment(bound.generation).value, record);
    // The generation opened last plus one was never opened, so it must be stale although the
    // profile has a valid record.
    EXPECT_EQ(bound.runtime->loadDeviceEnrollment(RuntimeGeneration{bound.generation.value + 1}).failure,
              runtimeFailure(RuntimeFailureKind::StaleGeneration));
}

TEST(DeviceEnrollmentCalls, TheVerdictMovesTheEnrolment) {
    RuntimeEntries entries;
    entries.completeDeviceEnrollmentV3 = &countedCompletion;
    BoundRuntime bound(entries);
    ASSERT_TRUE(bound.runtime);
    Runtime& runtime = *bound.runtime;
    // The inner value() throws when the load failed, which ends the test there instead of running
    // on with an empty record.
    const DeviceEnrollmentRecord record = runtime.loadDeviceEnrollment(bound.generation).value.value();
    completionCalls = 0;

    // Records that are not pending with an operation, a device id and a body are refused here.
    const std::function<void(DeviceEnrollmentRecord&)> breaks[] = {
        [](DeviceEnrollmentRecord& r) { r.status = DeviceEnrollmentStatus::Completed; },
        [](DeviceEnrollmentRecord& r) { r.revision = 0; },
        [](DeviceEnrollmentRecord& r) { r.deviceId.clear(); },
        [](DeviceEnrollmentRecord& r) { r.requestBody.clear(); },
    };
    // Each change starts from a fresh copy, so exactly one field is wrong. The other arguments are
    // those of the verdict that enrols at the end, so only the changed field can explain the
    // refusal.
    for (const auto& change : breaks) {
        DeviceEnrollmentRecord broken = record;
        change(broken);
        EXPECT_EQ(runtime.completeDeviceEnrollment(broken, EnrollmentAnswerClass::Accepted,
                                                   DeviceEnrollmentErrorCode::None, record.deviceId)
                      .failure,
                  runtimeFailure(RuntimeFailureKind::InvalidInput));
    }
    // A record of an earlier generation is stale without a call.
    DeviceEnrollmentRecord earlier = record;
    // One generation behind. The answer is a stage in value, whereas loadDeviceEnrollment reports
    // a stale generation as a failure.
    earlier.generation = record.generation - 1;
    EXPECT_EQ(runtime.completeDeviceEnrollment(earlier, EnrollmentAnswerClass::Accepted, DeviceEnrollmentErrorCode::None,
                                               record.deviceId)
                  .value,
              EnrollmentCompletionStage::StaleGeneration);
    // Shows that the four broken records and the stale one were stopped by the facade before the
    // entry.
    EXPECT_EQ(completionCalls, 0);

    struct Verdict {
        EnrollmentAnswerClass answerClass;
        DeviceEnrollmentErrorCode code;
        QString deviceId;
        EnrollmentCompletionStage stage;
    };
    // The order matters, since all five run against one enrolment. The first four leave it open,
    // as Pending or Refused, so the same unchanged record can still be enrolled by the last.
    // Unauthorized stays pending with AuthenticationRequired but is refused with RateLimited, and
    // Accepted is refused when the device id is not the record's.
    const Verdict verdicts[] = {
        {EnrollmentAnswerClass::Retryable, DeviceEnrollmentErrorCode::RateLimited, {}, EnrollmentCompletionStage::Pending},
        {EnrollmentAnswerClass::Unauthorized, DeviceEnrollmentErrorCode::RateLimited, {}, EnrollmentCompletionStage::Refused},
        {EnrollmentAnswerClass::Unauthorized, DeviceEnrollmentErrorCode::AuthenticationRequired, {},
         EnrollmentCompletionStage::Pending},
        {EnrollmentAnswerClass::Accepted, DeviceEnrollmentErrorCode::None, QLatin1String(kOtherUser),
         EnrollmentCompletionStage::Refused},
        {EnrollmentAnswerClass::Accepted, DeviceEnrollmentErrorCode::None, record.deviceId,
         EnrollmentCompletionStage::Enrolled},
    };
    for (const Verdict& v : verdicts) {
        SCOPED_TRACE(numberOf(v.answerClass));
        EXPECT_EQ(runtime.completeDeviceEnrollment(record, v.answerClass, v.code, v.deviceId).value, v.stage);
    }
    // One call for each verdict, so the two refusals also went through the entry and were not
    // decided ahead of it.
    EXPECT_EQ(completionCalls, 5);
    const RuntimeResult<DeviceEnrollmentRecord> completed = runtime.loadDeviceEnrollment(bound.generation);
    ASSERT_TRUE(completed.value);
    // Loading still works after completion and keeps the device id; only the status has moved.
    EXPECT_EQ(completed.value->status, DeviceEnrollmentStatus::Completed);
    EXPECT_EQ(completed.value->deviceId, record.deviceId);
}

// Follows one enrolment through its whole order: refused preparations, no key yet, preparation,
// reveal, an acknowledgement that comes too early, completion, and the acknowledgement that
// counts.
TEST(DeviceEnrollmentCalls, TheAccountCeremonyPreparesTheRegistrationEnrolment) {
    BoundRuntime bound;
    ASSERT_TRUE(bound.runtime);
    Runtime& runtime = *bound.runtime;
    const QString user = QLatin1String(kProfileUser);
    const RuntimeFailure invalid = runtimeFailure(RuntimeFailureKind::InvalidInput);
    EXPECT_EQ(runtime.prepareAccountEnrollment(QLatin1String(kOtherUser), QLatin1String(kEnrollmentNumber),
                                               bound.generation),
              invalid);
    // Differs from the accepted number only by its leading zero, which is enough for a refusal.
    EXPECT_EQ(runtime.prepareAccountEnrollment(user, QStringLiteral("04200001"), bound.generation), invalid);
    // The user is wrong here as well, yet the answer is StaleGeneration, so the generation is
    // checked before the user.
    EXPECT_EQ(runtime.prepareAccountEnrollment(QLatin1String(kOtherUser), QLatin1String(kEnrollmentNumber),
                                               RuntimeGeneration{0}),
              runtimeFailure(RuntimeFailureKind::StaleGeneration));
    // Nothing to reveal before the ceremony.
    const RuntimeResult<RegistrationKeyAnswer> before = runtime.revealRegistrationKey(bound.generation);
    // Having no key is an ordinary answer with an outcome, not a failure, so value must be
    // present.
    ASSERT_TRUE(before.value);
    EXPECT_EQ(before.value->outcome, RegistrationKeyOutcome::NoKey);

    ASSERT_EQ(runtime.prepareAccountEnrollment(user, QLatin1String(kEnrollmentNumber), bound.generation), std::nullopt);
    const DeviceEnrollmentRecord record = runtime.loadDeviceEnrollment(bound.generation).value.value();
    EXPECT_EQ(record.status, DeviceEnrollmentStatus::Ready);
    // The escrow part is what tells this body from the plain one that a load without preparation
    // gives.
    EXPECT_TRUE(record.requestBody.contains("\"escrow\":{")) << record.requestBody.toStdString();
    // A second preparation answers the same enrolment.
    ASSERT_EQ(runtime.prepareAccountEnrollment(user, QLatin1String(kEnrollmentNumber), bound.generation), std::nullopt);
    // Compares with the record loaded before, so the repeated preparation must not have begun a
    // new enrolment.
    EXPECT_EQ(runtime.loadDeviceEnrollment(bound.generation).value, record);

    // The key is revealed while the enrolment is pending and acknowledged only after it completed.
    const RuntimeResult<RegistrationKeyAnswer> revealed = runtime.revealRegistrationKey(bound.generation);
    ASSERT_TRUE(revealed.value) << ::testing::PrintToString(revealed.failure);
    EXPECT_EQ(revealed.value->outcome, RegistrationKeyOutcome::Key);
    // Only the length is compared, since the test has no expected key text.
    EXPECT_EQ(revealed.value->key.size(), 19);
    EXPECT_EQ(revealed.value->keyState, RegistrationKeyState::Pending);
    const RuntimeResult<RegistrationKeyAnswer> early = runtime.acknowledgeRegistrationKey(bound.generation);
    ASSERT_TRUE(early.value);
    // The early attempt is answered rather than failed, and the key state stays Pending, so it can
    // be repeated after completion.
    EXPECT_EQ(early.value->outcome, RegistrationKeyOutcome::NotCompleted);
    EXPECT_EQ(early.value->keyState, RegistrationKeyState::Pending);
    // Uses the record loaded before the reveal and the early acknowledgement, so neither of them
    // may make it outdated.
    ASSERT_EQ(runtime.completeDeviceEnrollment(record, EnrollmentAnswerClass::Accepted, DeviceEnrollmentErrorCode::None,
                                               record.deviceId)
                  .value,
              EnrollmentCompletionStage::Enrolled);
    const RuntimeResult<RegistrationKeyAnswer> acknowledged = runtime.acknowledgeRegistrationKey(bound.generation);
    ASSERT_TRUE(acknowledged.value);
    EXPECT_EQ(acknowledged.value->outcome, RegistrationKeyOutcome::Acknowledged);
    // Calls the general form with an explicit mode; generation 0 is stale here too, even though
    // the key exists.
    EXPECT_EQ(runtime.registrationKey(RegistrationKeyMode::Reveal, RuntimeGeneration{0}).failure,
              runtimeFailure(RuntimeFailureKind::StaleGeneration));
}

}  // namespace
}  // namespace vesk::kit::testing
