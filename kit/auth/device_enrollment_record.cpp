#include "kit/auth/device_enrollment_record.h"
#include "kit/numbers.h"

#include "kit/http/value_checks.h"
#include "kit/runtime/runtime_text.h"

#include <cstring>

namespace vesk::kit {
namespace {

constexpr std::uint32_t kCompleteEnrollmentRequestVersion = 3;

RuntimeResult<DeviceEnrollmentRecord> malformed(std::uint32_t status) {
    return RuntimeResult<DeviceEnrollmentRecord>::failed(
        runtimeFailure(RuntimeFailureKind::MalformedAnswer, static_cast<std::int32_t>(status)));
}

bool isLoadStatus(std::uint32_t status) {
    return status >= numberOf(DeviceEnrollmentStatus::Ready) && status <= numberOf(DeviceEnrollmentStatus::StaleGeneration);
}

// The body through the runtime's copy function: exactly the announced length, or nothing.
std::optional<QByteArray> copyBody(const VeskRuntimeLoadDeviceEnrollmentResultV2& result) {
    QByteArray body(static_cast<qsizetype>(result.requestBodyLength), '\0');
    std::uint64_t length = 0;
    VeskRuntimeHostBuffer out{reinterpret_cast<std::uint8_t*>(body.data()), static_cast<std::uint64_t>(body.size()),
                              &length};
    if (vesk_runtime_copy_enrollment_body_v2(&result, &out) != VESK_RUNTIME_RETURN_RAN) return std::nullopt;
    if (length != result.requestBodyLength) return std::nullopt;
    return body;
}

VeskRuntimeText view(const QByteArray& bytes) { return runtimeTextView(bytes); }

}  // namespace

RuntimeResult<DeviceEnrollmentRecord> readCeremonyResult(std::uint32_t returned,
                                                         const VeskRuntimeLoadDeviceEnrollmentResultV2& result,
                                                         std::optional<std::uint64_t> expectedGeneration) {
    if (returned != VESK_RUNTIME_RETURN_RAN) return malformed(0);
    const std::uint32_t status = result.status;
    if (!isLoadStatus(status) || result.deviceIdLength > VESK_RUNTIME_ENROLLMENT_DEVICE_ID_MAX ||
        result.requestBodyLength > VESK_RUNTIME_ENROLLMENT_REQUEST_BODY_MAX) {
        return malformed(status);
    }
    const std::optional<QByteArray> body = copyBody(result);
    if (!body) return malformed(status);
    const std::optional<QString> deviceId = decodeRuntimeText(result.deviceId, result.deviceIdLength);
    if (!deviceId || (!deviceId->isEmpty() && !isUuidText(*deviceId))) return malformed(status);

    DeviceEnrollmentRecord record;
    record.status = static_cast<DeviceEnrollmentStatus>(status);
    record.deviceId = *deviceId;
    record.requestBody = *body;
    record.generation = result.generation;
    record.revision = result.revision;
    if (record.status == DeviceEnrollmentStatus::Ready) {
        const bool generationFits =
            expectedGeneration ? record.generation == *expectedGeneration : record.generation != 0;
        if (record.revision == 0 || record.deviceId.isEmpty() || record.requestBody.isEmpty() || !generationFits) {
            return malformed(status);
        }
    } else if (record.generation != 0 || record.revision != 0) {
        return malformed(status);
    }
    return RuntimeResult<DeviceEnrollmentRecord>::success(std::move(record));
}

VeskRuntimeCompleteDeviceEnrollmentRequestV3 fillAccountRequestV3(std::uint64_t generation,
                                                                  const DeviceEnrollmentRecord& record,
                                                                  EnrollmentAnswerClass answerClass,
                                                                  DeviceEnrollmentErrorCode code,
                                                                  const QByteArray& profileName,
                                                                  const QByteArray& recordDeviceId,
                                                                  const QByteArray& confirmedDeviceId) {
    VeskRuntimeCompleteDeviceEnrollmentRequestV3 request;
    std::memset(&request, 0, sizeof request);
    request.size = static_cast<std::uint32_t>(sizeof request);
    request.version = kCompleteEnrollmentRequestVersion;
    request.generation = generation;
    request.revision = record.revision;
    request.outcome = numberOf(answerClass);
    request.errorCode = numberOf(code);
    request.accountId = view(profileName);
    request.deviceId = view(recordDeviceId);
    request.requestBody = view(record.requestBody);
    request.serverDeviceId = view(confirmedDeviceId);
    return request;
}

RuntimeResult<EnrollmentCompletionStage> stageResult(std::uint32_t returned, std::uint32_t stage) {
    using Result = RuntimeResult<EnrollmentCompletionStage>;
    if (returned != VESK_RUNTIME_RETURN_RAN) {
        return Result::failed(runtimeFailure(RuntimeFailureKind::InterfaceError, static_cast<std::int32_t>(returned)));
    }
    if (stage < numberOf(EnrollmentCompletionStage::Enrolled) || stage > numberOf(EnrollmentCompletionStage::StaleOperation)) {
        return Result::failed(runtimeFailure(RuntimeFailureKind::MalformedAnswer, static_cast<std::int32_t>(stage)));
    }
    return Result::success(static_cast<EnrollmentCompletionStage>(stage));
}

}  // namespace vesk::kit
