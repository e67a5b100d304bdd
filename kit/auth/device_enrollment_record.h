// The runtime's device-enrolment record as the client reads it, and the two other halves of the
// enrolment's C conversation: the completion request that hands the service's verdict back, and
// the reading of the completion's stage. Used by the facade's enrolment calls and by a runtime
// opened before a session exists.
//
// Contract (readCeremonyResult): a result struct is outside input. A record is handed out only
// when every rule holds: return code 0; device id at most 1024 bytes, body at most 16384 bytes,
// status 1..10; the body copied out through the runtime's own copy function with exactly the
// announced length; the device id empty or a lower-case UUID; a Ready record with a revision,
// device id, body and the expected generation (or any non-zero generation when none is
// expected); any other status with generation and revision both 0. A record that breaks a rule
// is MalformedAnswer and nothing of it is copied (the bounds are checked before the copy).
//
// Contract (fillAccountRequestV3): the request's views point into the byte arrays passed in,
// which must outlive the call the request is given to; an empty value is a null view.
#pragma once

#include "kit/numbers.h"
#include "kit/runtime/runtime_result.h"

#include <vesk/runtime.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// The device enrolment as the runtime's load reports it (DeviceEnrollmentRecord::status). Ready
// is pending (the service's verdict is not recorded yet), Completed holds the service's
// acceptance; every other value is a closed enrolment. The load never answers 4; a record that
// carries it is read as closed like the others.
enum class DeviceEnrollmentStatus : std::uint32_t {
    Ready = 1,
    Completed = 2,
    MissingDeviceIdentity = 3,
    InvalidRequest = 5,  // also what a run that failed on this computer reports (EnrollmentResult)
    IntentConflict = 6,
    Rejected = 7,
    RejectedPermanently = 8,
    Failed = 9,
    StaleGeneration = 10,
};
// The load result's status is read as this enum unchanged.
static_assert(numberOf(DeviceEnrollmentStatus::Ready) == VESK_RUNTIME_LOAD_ENROLLMENT_READY &&
              numberOf(DeviceEnrollmentStatus::Completed) == VESK_RUNTIME_LOAD_ENROLLMENT_COMPLETED &&
              numberOf(DeviceEnrollmentStatus::MissingDeviceIdentity) == VESK_RUNTIME_LOAD_ENROLLMENT_MISSING_DEVICE_IDENTITY &&
              numberOf(DeviceEnrollmentStatus::InvalidRequest) == VESK_RUNTIME_LOAD_ENROLLMENT_INVALID_REQUEST &&
              numberOf(DeviceEnrollmentStatus::IntentConflict) == VESK_RUNTIME_LOAD_ENROLLMENT_INTENT_CONFLICT &&
              numberOf(DeviceEnrollmentStatus::Rejected) == VESK_RUNTIME_LOAD_ENROLLMENT_REJECTED &&
              numberOf(DeviceEnrollmentStatus::RejectedPermanently) == VESK_RUNTIME_LOAD_ENROLLMENT_REJECTED_PERMANENTLY &&
              numberOf(DeviceEnrollmentStatus::Failed) == VESK_RUNTIME_LOAD_ENROLLMENT_FAILED &&
              numberOf(DeviceEnrollmentStatus::StaleGeneration) == VESK_RUNTIME_LOAD_ENROLLMENT_STALE_GENERATION);

// The normalised error code the runtime stores with an enrolment; the runtime spells the names
// in lower snake case ("none", "transport_unavailable", ...). DeviceKeysConflict and
// UnsupportedCryptoVersion are produced by the runtime only.
enum class DeviceEnrollmentErrorCode : std::uint32_t {
    None = 0,
    TransportUnavailable = 1,
    ServerUnavailable = 2,
    RateLimited = 3,
    AuthenticationRequired = 4,
    ProtocolError = 5,
    DeviceConflict = 6,
    DeviceKeysConflict = 7,
    DeviceRevoked = 8,
    DeviceLimitExceeded = 9,
    InvalidRequest = 10,
    UnsupportedCryptoVersion = 11,
    AuthenticationRejected = 12,
    RetryableFailure = 13,
    Conflict = 14,
    PermanentRejected = 15,
};
// The completion request carries the code's number unchanged.
static_assert(numberOf(DeviceEnrollmentErrorCode::None) == VESK_RUNTIME_ENROLLMENT_ERROR_NONE &&
              numberOf(DeviceEnrollmentErrorCode::TransportUnavailable) == VESK_RUNTIME_ENROLLMENT_ERROR_TRANSPORT_UNAVAILABLE &&
              numberOf(DeviceEnrollmentErrorCode::ServerUnavailable) == VESK_RUNTIME_ENROLLMENT_ERROR_SERVER_UNAVAILABLE &&
              numberOf(DeviceEnrollmentErrorCode::RateLimited) == VESK_RUNTIME_ENROLLMENT_ERROR_RATE_LIMITED &&
              numberOf(DeviceEnrollmentErrorCode::AuthenticationRequired) == VESK_RUNTIME_ENROLLMENT_ERROR_AUTHENTICATION_REQUIRED &&
              numberOf(DeviceEnrollmentErrorCode::ProtocolError) == VESK_RUNTIME_ENROLLMENT_ERROR_PROTOCOL_ERROR &&
              numberOf(DeviceEnrollmentErrorCode::DeviceConflict) == VESK_RUNTIME_ENROLLMENT_ERROR_DEVICE_CONFLICT &&
              numberOf(DeviceEnrollmentErrorCode::DeviceKeysConflict) == VESK_RUNTIME_ENROLLMENT_ERROR_DEVICE_KEYS_CONFLICT &&
              numberOf(DeviceEnrollmentErrorCode::DeviceRevoked) == VESK_RUNTIME_ENROLLMENT_ERROR_DEVICE_REVOKED &&
              numberOf(DeviceEnrollmentErrorCode::DeviceLimitExceeded) == VESK_RUNTIME_ENROLLMENT_ERROR_DEVICE_LIMIT_EXCEEDED &&
              numberOf(DeviceEnrollmentErrorCode::InvalidRequest) == VESK_RUNTIME_ENROLLMENT_ERROR_INVALID_REQUEST &&
              numberOf(DeviceEnrollmentErrorCode::UnsupportedCryptoVersion) == VESK_RUNTIME_ENROLLMENT_ERROR_UNSUPPORTED_CRYPTO_VERSION &&
              numberOf(DeviceEnrollmentErrorCode::AuthenticationRejected) == VESK_RUNTIME_ENROLLMENT_ERROR_AUTHENTICATION_REJECTED &&
              numberOf(DeviceEnrollmentErrorCode::RetryableFailure) == VESK_RUNTIME_ENROLLMENT_ERROR_RETRYABLE_FAILURE &&
              numberOf(DeviceEnrollmentErrorCode::Conflict) == VESK_RUNTIME_ENROLLMENT_ERROR_CONFLICT &&
              numberOf(DeviceEnrollmentErrorCode::PermanentRejected) == VESK_RUNTIME_ENROLLMENT_ERROR_PERMANENT_REJECTED);

// The class of the service's answer to an enrolment, as the runtime takes it with the code.
enum class EnrollmentAnswerClass : std::uint32_t {
    Accepted = 1,      // with code None only
    Retryable = 2,     // also a malformed answer; the enrolment stays pending
    Unauthorized = 3,  // with AuthenticationRequired only; stays pending
    Conflict = 4,      // closes the enrolment
    Invalid = 5,       // closes the enrolment
};
// The completion request carries the class's number unchanged as its outcome.
static_assert(numberOf(EnrollmentAnswerClass::Accepted) == VESK_RUNTIME_ENROLLMENT_OUTCOME_ACCEPTED &&
              numberOf(EnrollmentAnswerClass::Retryable) == VESK_RUNTIME_ENROLLMENT_OUTCOME_RETRYABLE &&
              numberOf(EnrollmentAnswerClass::Unauthorized) == VESK_RUNTIME_ENROLLMENT_OUTCOME_AUTHENTICATION_REQUIRED &&
              numberOf(EnrollmentAnswerClass::Conflict) == VESK_RUNTIME_ENROLLMENT_OUTCOME_REJECTED &&
              numberOf(EnrollmentAnswerClass::Invalid) == VESK_RUNTIME_ENROLLMENT_OUTCOME_REJECTED_PERMANENTLY);

// What the runtime answered when it took an enrolment verdict; None when it took none.
enum class EnrollmentCompletionStage : std::uint32_t {
    None = 0,
    Enrolled = 1,         // the acceptance is recorded
    Pending = 2,          // retryable and unauthorised answers
    Conflict = 3,         // closed after a conflict
    Invalid = 4,          // closed as invalid
    Refused = 5,          // the verdict does not fit the enrolment
    NotStored = 6,        // the completion could not be stored
    StaleGeneration = 7,  // the record belongs to another runtime generation
    StaleOperation = 8,   // the enrolment operation is no longer the current one
};
// The completion result's status is read as this enum unchanged.
static_assert(numberOf(EnrollmentCompletionStage::Enrolled) == VESK_RUNTIME_COMPLETE_ENROLLMENT_COMPLETED &&
              numberOf(EnrollmentCompletionStage::Pending) == VESK_RUNTIME_COMPLETE_ENROLLMENT_PENDING &&
              numberOf(EnrollmentCompletionStage::Conflict) == VESK_RUNTIME_COMPLETE_ENROLLMENT_REJECTED &&
              numberOf(EnrollmentCompletionStage::Invalid) == VESK_RUNTIME_COMPLETE_ENROLLMENT_REJECTED_PERMANENTLY &&
              numberOf(EnrollmentCompletionStage::Refused) == VESK_RUNTIME_COMPLETE_ENROLLMENT_INVALID &&
              numberOf(EnrollmentCompletionStage::NotStored) == VESK_RUNTIME_COMPLETE_ENROLLMENT_STORE_FAILED &&
              numberOf(EnrollmentCompletionStage::StaleGeneration) == VESK_RUNTIME_COMPLETE_ENROLLMENT_STALE_GENERATION &&
              numberOf(EnrollmentCompletionStage::StaleOperation) == VESK_RUNTIME_COMPLETE_ENROLLMENT_STALE_OPERATION);

struct DeviceEnrollmentRecord {
    DeviceEnrollmentStatus status = DeviceEnrollmentStatus::Failed;
    QString deviceId;        // lower-case UUID, or empty
    QByteArray requestBody;  // the JSON body the runtime wrote for the service; sent unchanged
    std::uint64_t generation = 0;  // the runtime generation of a Ready record
    std::uint64_t revision = 0;    // the enrolment operation of a Ready record; never 0 then

    bool operator==(const DeviceEnrollmentRecord&) const = default;
};

// The record of a load (or recovery preparation) answered with `returned` and `result`.
RuntimeResult<DeviceEnrollmentRecord> readCeremonyResult(std::uint32_t returned,
                                                         const VeskRuntimeLoadDeviceEnrollmentResultV2& result,
                                                         std::optional<std::uint64_t> expectedGeneration);

// The completion request: header version 3, then the fields in the C order.
VeskRuntimeCompleteDeviceEnrollmentRequestV3 fillAccountRequestV3(std::uint64_t generation,
                                                                  const DeviceEnrollmentRecord& record,
                                                                  EnrollmentAnswerClass answerClass,
                                                                  DeviceEnrollmentErrorCode code,
                                                                  const QByteArray& profileName,
                                                                  const QByteArray& recordDeviceId,
                                                                  const QByteArray& confirmedDeviceId);

// The completion's answer: a non-zero return is InterfaceError with that code; a stage outside
// 1..8 is MalformedAnswer with the stage; otherwise the stage.
RuntimeResult<EnrollmentCompletionStage> stageResult(std::uint32_t returned, std::uint32_t stage);

}  // namespace vesk::kit
