#include "kit/auth/enrollment_exchange.h"

#include "kit/http/error_code.h"
#include "kit/http/http_status.h"
#include "kit/json/json_document.h"

#include <QJsonObject>
#include <QJsonValue>

namespace vesk::kit {
namespace {

EnrollmentOutcome outcome(EnrollmentAnswerClass answerClass, DeviceEnrollmentErrorCode code) {
    return {answerClass, code, QString(), std::nullopt};
}

EnrollmentOutcome protocolError() {
    return outcome(EnrollmentAnswerClass::Retryable, DeviceEnrollmentErrorCode::ProtocolError);
}

// A 200 or 201: accepted only with {"deviceId": the expected id}.
EnrollmentOutcome acceptedAnswer(const HttpAnswer& answer, const QString& expectedDeviceId) {
    const std::optional<QJsonObject> body = parseJsonObject(answer.body);
    if (!body) return protocolError();
    const QJsonValue deviceId = body->value(QStringLiteral("deviceId"));
    if (!deviceId.isString() || deviceId.toString() != expectedDeviceId) return protocolError();
    EnrollmentOutcome accepted = outcome(EnrollmentAnswerClass::Accepted, DeviceEnrollmentErrorCode::None);
    accepted.deviceId = deviceId.toString();
    return accepted;
}

EnrollmentOutcome conflictAnswer(const QString& code) {
    if (code == QLatin1String("ACCOUNT_ESCROW_CONFLICT"))
        return outcome(EnrollmentAnswerClass::Conflict, DeviceEnrollmentErrorCode::Conflict);
    if (code == QLatin1String("REGISTRATION_COMPLETED")) return unauthorizedEnrollmentOutcome();
    if (code == QLatin1String("DEVICE_CONFLICT"))
        return outcome(EnrollmentAnswerClass::Conflict, DeviceEnrollmentErrorCode::DeviceConflict);
    if (code == QLatin1String("DEVICE_REVOKED"))
        return outcome(EnrollmentAnswerClass::Conflict, DeviceEnrollmentErrorCode::DeviceRevoked);
    if (code == QLatin1String("DEVICE_LIMIT_EXCEEDED"))
        return outcome(EnrollmentAnswerClass::Conflict, DeviceEnrollmentErrorCode::DeviceLimitExceeded);
    return protocolError();
}

EnrollmentOutcome badRequestAnswer(const QString& code) {
    if (code == QLatin1String("INVALID_INPUT"))
        return outcome(EnrollmentAnswerClass::Invalid, DeviceEnrollmentErrorCode::InvalidRequest);
    if (code == QLatin1String("ACCOUNT_ESCROW_REQUIRED"))
        return outcome(EnrollmentAnswerClass::Invalid, DeviceEnrollmentErrorCode::PermanentRejected);
    return protocolError();
}

}  // namespace

HttpRequest enrollmentRequest(const ApiEndpoints& endpoints, const QString& token, const QByteArray& body) {
    HttpRequest request;
    request.url = endpointPath(endpoints, QStringLiteral("v1/devices/enroll"));
    request.method = "POST";
    request.bearer = token;
    request.jsonBody = body;
    return request;
}

EnrollmentOutcome evaluateEnrollmentAnswer(const HttpAnswer& answer, const QString& expectedDeviceId) {
    const QString code = readErrorCode(answer);
    const int status = answer.status;
    if (status == kHttpOk || status == kHttpCreated) return acceptedAnswer(answer, expectedDeviceId);
    if (status == kHttpUnauthorized) return unauthorizedEnrollmentOutcome();
    if (status == kHttpRequestTimeout || status == kHttpTooEarly)
        return outcome(EnrollmentAnswerClass::Retryable, DeviceEnrollmentErrorCode::RetryableFailure);
    if (status == kHttpTooManyRequests) {
        EnrollmentOutcome limited = outcome(EnrollmentAnswerClass::Retryable, DeviceEnrollmentErrorCode::RateLimited);
        limited.retryAfterSeconds = answer.retryAfter;
        return limited;
    }
    if (status >= kHttpFirstServerError && status <= kHttpLastServerError)
        return outcome(EnrollmentAnswerClass::Retryable, DeviceEnrollmentErrorCode::ServerUnavailable);
    if (status == kHttpConflict) return conflictAnswer(code);
    if (status == kHttpBadRequest) return badRequestAnswer(code);
    return protocolError();
}

EnrollmentOutcome unauthorizedEnrollmentOutcome() {
    return outcome(EnrollmentAnswerClass::Unauthorized, DeviceEnrollmentErrorCode::AuthenticationRequired);
}

EnrollmentOutcome unansweredEnrollmentOutcome() {
    return outcome(EnrollmentAnswerClass::Retryable, DeviceEnrollmentErrorCode::TransportUnavailable);
}

}  // namespace vesk::kit
