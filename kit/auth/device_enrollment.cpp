#include "kit/auth/device_enrollment.h"

#include "kit/http/http_exchange.h"
#include "kit/http/value_checks.h"

#include <utility>

namespace vesk::kit {
namespace {

EnrollmentResult localFailure() {
    EnrollmentResult result;
    result.enrollmentState = DeviceEnrollmentStatus::InvalidRequest;
    result.localFailure = true;
    return result;
}

// A result the runtime was not asked about: the record's state and the run's code.
EnrollmentResult untaken(DeviceEnrollmentStatus state, DeviceEnrollmentErrorCode code,
                         std::optional<std::int64_t> retryAfterSeconds = std::nullopt, bool enrolled = false) {
    EnrollmentResult result;
    result.enrollmentState = state;
    result.enrolled = enrolled;
    result.code = code;
    result.retryAfterSeconds = retryAfterSeconds;
    return result;
}

// The bearer of the run: an available token of the opaque-token form, else none.
std::optional<QString> usableToken(const BearerAuthorization& authorization) {
    if (authorization.state != BearerState::Available || !isOpaqueToken(authorization.token)) return std::nullopt;
    return authorization.token;
}

}  // namespace

EnrollmentResult recordEnrollmentAnswer(EnrollmentEnvironment& environment, const DeviceEnrollmentRecord& record,
                                        const EnrollmentOutcome& outcome) {
    const RuntimeResult<EnrollmentCompletionStage> completion = environment.runtime->completeDeviceEnrollment(
        record, outcome.answerClass, outcome.code, outcome.deviceId);
    if (!completion.value) return localFailure();
    EnrollmentResult result;
    result.enrollmentState = record.status;
    result.completionStage = *completion.value;
    result.completionKnown = true;
    result.enrolled = *completion.value == EnrollmentCompletionStage::Enrolled;
    result.code = outcome.code;
    result.retryAfterSeconds = outcome.retryAfterSeconds;
    return result;
}

Task<EnrollmentResult> continueEnrollment(EnrollmentEnvironment& environment, DeviceEnrollmentRecord record,
                                          bool retryAllowed) {
    const bool pending = record.status == DeviceEnrollmentStatus::Ready;
    const EnrollmentResult recorded =
        pending ? recordEnrollmentAnswer(environment, record, unauthorizedEnrollmentOutcome())
                : untaken(record.status, DeviceEnrollmentErrorCode::AuthenticationRequired);
    if (recorded.localFailure || !retryAllowed ||
        (pending && recorded.completionStage != EnrollmentCompletionStage::Pending)) {
        co_return recorded;
    }
    const RefusedAuthorization refusal = environment.provider->authorizationState();
    if (refusal == RefusedAuthorization::RetryOnce) {
        Task<EnrollmentResult> again = enrollDevice(environment, false);
        EnrollmentResult result = co_await again;
        co_return result;
    }
    if (refusal == RefusedAuthorization::RegistrationIncomplete) co_return recorded;
    // The sign-in is refused for good.
    if (!pending) co_return untaken(record.status, DeviceEnrollmentErrorCode::AuthenticationRejected);
    const RuntimeResult<EnrollmentCompletionStage> rejected = environment.runtime->completeDeviceEnrollment(
        record, EnrollmentAnswerClass::Invalid, DeviceEnrollmentErrorCode::AuthenticationRejected, QString());
    if (!rejected.value) co_return localFailure();
    EnrollmentResult result = untaken(record.status, DeviceEnrollmentErrorCode::AuthenticationRejected);
    result.completionStage = *rejected.value;
    result.completionKnown = true;
    co_return result;
}

Task<EnrollmentResult> enrollDevice(EnrollmentEnvironment& environment, bool retryAllowed) {
    const RuntimeResult<DeviceEnrollmentRecord> loaded = environment.runtime->loadDeviceEnrollment(environment.generation);
    if (!loaded.value) co_return localFailure();
    const DeviceEnrollmentRecord& record = *loaded.value;
    const bool pending = record.status == DeviceEnrollmentStatus::Ready;
    if (!pending && record.status != DeviceEnrollmentStatus::Completed) {
        co_return untaken(record.status, DeviceEnrollmentErrorCode::None);
    }
    if (record.deviceId.isEmpty() || record.requestBody.isEmpty()) co_return localFailure();

    const BearerAuthorization authorization = environment.provider->bearerAuthorization();
    if (authorization.state == BearerState::Closing) {
        if (pending) co_return recordEnrollmentAnswer(environment, record, unansweredEnrollmentOutcome());
        co_return untaken(record.status, DeviceEnrollmentErrorCode::TransportUnavailable);
    }
    const std::optional<QString> token = usableToken(authorization);
    if (!token) {
        Task<EnrollmentResult> unauthorized = continueEnrollment(environment, record, retryAllowed);
        EnrollmentResult result = co_await unauthorized;
        co_return result;
    }

    Task<HttpOutcome> exchange = runHttpExchange(environment.networkClient,
                                                 enrollmentRequest(*environment.endpoints, *token, record.requestBody));
    const HttpOutcome answered = co_await exchange;
    const EnrollmentOutcome outcome =
        answered.answer ? evaluateEnrollmentAnswer(*answered.answer, record.deviceId) : unansweredEnrollmentOutcome();
    if (outcome.answerClass == EnrollmentAnswerClass::Unauthorized) {
        Task<EnrollmentResult> unauthorized = continueEnrollment(environment, record, retryAllowed);
        EnrollmentResult result = co_await unauthorized;
        co_return result;
    }

    if (!pending) {
        const bool confirmed =
            outcome.answerClass == EnrollmentAnswerClass::Accepted && outcome.deviceId == record.deviceId;
        if (!confirmed) co_return untaken(record.status, outcome.code, outcome.retryAfterSeconds);
        if (!environment.provider->bindDevice(record.deviceId, *token)) co_return localFailure();
        co_return untaken(record.status, outcome.code, outcome.retryAfterSeconds, true);
    }
    const EnrollmentResult result = recordEnrollmentAnswer(environment, record, outcome);
    if (!result.localFailure && result.enrolled && !environment.provider->bindDevice(record.deviceId, *token)) {
        co_return localFailure();
    }
    co_return result;
}

}  // namespace vesk::kit
