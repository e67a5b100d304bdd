// The REST call of a device enrolment (POST "v1/devices/enroll"): its request and the
// classification of the service's answer.
//
// Contract: pure functions of their arguments; the answer is outside input. The request carries
// the runtime's body byte for byte, so every retry posts identical bytes. Every outcome pairs a
// class with a code the runtime accepts for it (Accepted with None; Retryable with 1..5 or 13;
// Unauthorized with AuthenticationRequired; Conflict with 6..9 or 14; Invalid with 10..12 or 15).
// Only an accepted outcome carries a device id, and only a 429 carries the Retry-After. An answer
// that is not listed is retryable with ProtocolError, never accepted.
#pragma once

#include "kit/auth/device_enrollment_record.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/http_request.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

struct EnrollmentOutcome {
    EnrollmentAnswerClass answerClass = EnrollmentAnswerClass::Retryable;
    DeviceEnrollmentErrorCode code = DeviceEnrollmentErrorCode::ProtocolError;
    QString deviceId;                              // the confirmed device id; Accepted only
    std::optional<std::int64_t> retryAfterSeconds; // the answer's Retry-After; 429 only

    bool operator==(const EnrollmentOutcome&) const = default;
};

// POST "v1/devices/enroll" on the current host with the request defaults (JSON accepted, the
// default bound, background flag set), "Bearer " + `token`, and `body` as the JSON body.
HttpRequest enrollmentRequest(const ApiEndpoints& endpoints, const QString& token, const QByteArray& body);

// The outcome of `answer` for an enrolment of `expectedDeviceId`.
EnrollmentOutcome evaluateEnrollmentAnswer(const HttpAnswer& answer, const QString& expectedDeviceId);

// {Unauthorized, AuthenticationRequired}: the service refused the token, or there was none.
EnrollmentOutcome unauthorizedEnrollmentOutcome();

// {Retryable, TransportUnavailable}: the exchange produced no answer, or the sign-in is closing.
EnrollmentOutcome unansweredEnrollmentOutcome();

}  // namespace vesk::kit
