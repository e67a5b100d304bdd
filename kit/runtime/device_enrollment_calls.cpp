// The device enrolment calls of the runtime facade: load (or begin) the enrolment record, prepare
// the new account's key ceremony for its enrolment, and hand the service's verdict back.
//
// Contract: the enrolment record crosses as a DeviceEnrollmentRecord only (readCeremonyResult);
// the two large results live on the heap for the one call. A verdict for a record of another
// generation than the facade's is answered with the stale-generation stage without a call: the
// runtime would refuse it the same way.
#include "kit/auth/device_enrollment_record.h"
#include "kit/http/value_checks.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_call_frame.h"
#include "kit/runtime/runtime_text.h"

namespace vesk::kit {
namespace {

using namespace runtime_call;

constexpr std::uint32_t kLoadEnrollmentVersion = 2;
constexpr std::uint32_t kEnrollmentCeremonyVersion = 2;
constexpr std::uint32_t kCompleteEnrollmentResultVersion = 3;
// The ceremony of a new account's enrolment: its registration bootstrap, escrowed under the
// runtime-owned registration key.
constexpr std::uint32_t kRegistrationEscrowKdfVersion = 2;

}  // namespace

RuntimeResult<DeviceEnrollmentRecord> Runtime::loadDeviceEnrollment(RuntimeGeneration generation) {
    using Result = RuntimeResult<DeviceEnrollmentRecord>;
    if (const auto failure = checkGeneration(generation)) return Result::failed(*failure);
    auto request = framed<VeskRuntimeLoadDeviceEnrollmentRequestV2>(kLoadEnrollmentVersion);
    request.generation = generation.value;
    request.accountId = runtimeTextView(localUserId());
    const auto result = framedOnHeap<VeskRuntimeLoadDeviceEnrollmentResultV2>(kLoadEnrollmentVersion);
    const std::uint32_t returned = entries_.loadDeviceEnrollmentV2(handle_, &request, result.get());
    return readCeremonyResult(returned, *result, generation.value);
}

std::optional<RuntimeFailure> Runtime::prepareAccountEnrollment(const QString& userId, const QString& userNumber,
                                                                RuntimeGeneration generation) {
    if (const auto failure = checkGeneration(generation)) return failure;
    const QByteArray user = userId.toUtf8();
    if (!isValidUtf16(userId) || user != localUserId() || !isCanonicalDecimal(userNumber)) return invalidInput();
    const QByteArray number = userNumber.toUtf8();

    auto request = framed<VeskRuntimeAccountCeremonyRequestV2>(kEnrollmentCeremonyVersion);
    request.generation = generation.value;
    request.enrollmentText = runtimeTextView(user);
    request.userId = runtimeTextView(user);
    request.securityAccountId = runtimeTextView(number);
    request.bootstrapMode = VESK_RUNTIME_BOOTSTRAP_REGISTRATION;
    request.escrowKdfVersion = kRegistrationEscrowKdfVersion;
    const auto result = framedOnHeap<VeskRuntimeAccountCeremonyResultV2>(kEnrollmentCeremonyVersion);
    if (const auto failure = returnFailure(entries_.accountEnrollmentPrepareV2(handle_, &request, result.get()))) {
        return failure;
    }
    const bool prepared = result->outcome == VESK_RUNTIME_ENROLLMENT_READY ||
                          result->outcome == VESK_RUNTIME_ENROLLMENT_COMPLETED;
    if (result->status != VESK_RUNTIME_ACCOUNT_OK || !prepared) {
        return runtimeFailure(RuntimeFailureKind::UnexpectedStatus, codeOf(result->outcome), result->status);
    }
    if (result->generation != generation.value) return malformedAnswer(result->status);
    return std::nullopt;
}

RuntimeResult<EnrollmentCompletionStage> Runtime::completeDeviceEnrollment(const DeviceEnrollmentRecord& record,
                                                                           EnrollmentAnswerClass answerClass,
                                                                           DeviceEnrollmentErrorCode code,
                                                                           const QString& deviceId) {
    using Result = RuntimeResult<EnrollmentCompletionStage>;
    if (handle_ == nullptr) return Result::failed(noRuntime());
    if (record.status != DeviceEnrollmentStatus::Ready || record.revision == 0 || record.deviceId.isEmpty() ||
        record.requestBody.isEmpty()) {
        return Result::failed(invalidInput());
    }
    if (generation_ == 0 || generation_ != record.generation) {
        return Result::success(EnrollmentCompletionStage::StaleGeneration);
    }
    const QByteArray recordDeviceId = record.deviceId.toLatin1();
    const QByteArray confirmedDeviceId = deviceId.toUtf8();
    const VeskRuntimeCompleteDeviceEnrollmentRequestV3 request = fillAccountRequestV3(
        record.generation, record, answerClass, code, localUserId(), recordDeviceId, confirmedDeviceId);
    auto result = framed<VeskRuntimeCompleteDeviceEnrollmentResultV3>(kCompleteEnrollmentResultVersion);
    const std::uint32_t returned = entries_.completeDeviceEnrollmentV3(handle_, &request, &result);
    return stageResult(returned, result.status);
}

}  // namespace vesk::kit
