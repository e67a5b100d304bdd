// The requests and answers of the device enrolment operations of the account facade: beginning an
// account enrolment (with escrow), loading a plain one, recording the service's verdict, the
// registration key, and making sure the device has an identity. The numbers cross the C interface
// and never change.
#pragma once

#include "core/sensitive_bytes.h"
#include "ports/client_kind.h"
#include "ports/device_enrollment_record.h"
#include "ports/device_identity.h"
#include "ports/runtime_lifecycle_port.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

// The escrow's key derivation: a secret of the person's (8..256 bytes) or a 10-byte recovery
// secret.
enum class EscrowKdfVersion : std::uint32_t {
    personSecret = 1,
    recoverySecret = 2,
};

struct EnrollmentPreparationRequest {
    std::string accountId;
    SensitiveBytes keyMaterial;
    std::uint32_t escrowKdfVersion = 0;  // an EscrowKdfVersion number; others are refused
    RuntimeGeneration generation = 0;
};

// The kinds of begin and load. Load answers stale with 8 (its SecretFailed never occurs).
enum class EnrollmentPreparationKind : std::int32_t {
    ready = 0,
    completed = 1,
    missingDeviceIdentity = 2,
    invalidRequest = 3,
    intentConflict = 4,
    rejected = 5,
    rejectedPermanently = 6,
    failed = 7,
    secretFailed = 8,  // load: stale generation
    staleGeneration = 9,
};
inline constexpr EnrollmentPreparationKind kLoadStaleGeneration = EnrollmentPreparationKind::secretFailed;

struct EnrollmentPreparation {
    EnrollmentPreparationKind kind = EnrollmentPreparationKind::failed;
    std::string deviceId;
    std::string requestBody;
    std::string reason;
    std::int64_t revision = 0;         // 0 unless ready
    RuntimeGeneration generation = 0;
};

enum class EnrollmentServerOutcome : std::uint32_t {
    accepted = 0,
    retryable = 1,
    authenticationRequired = 2,
    rejected = 3,
    rejectedPermanently = 4,
};

struct EnrollmentCompletionRequest {
    std::string accountId;
    std::string deviceId;
    std::string requestBody;
    std::uint32_t serverOutcome = 0;  // an EnrollmentServerOutcome number; others read as retryable
    std::string serverDeviceId;       // may be empty
    std::uint32_t errorCode = 0;      // a DeviceEnrollmentErrorCode number
    RuntimeGeneration generation = 0;
    std::int64_t revision = 0;
};

enum class EnrollmentCompletionStatus : std::uint32_t {
    completed = 0,
    pending = 1,
    rejected = 2,
    rejectedPermanently = 3,
    invalid = 4,
    storeFailed = 5,
    staleGeneration = 6,
    staleOperation = 7,
};

struct EnrollmentCompletion {
    EnrollmentCompletionStatus status = EnrollmentCompletionStatus::invalid;
    std::string reason;
};

enum class RegistrationKeyAnswer : std::int32_t {
    revealed = 0,
    acknowledged = 1,
    noRegistrationKey = 2,
    enrollmentNotCompleted = 3,
    staleGeneration = 4,
    failure = 5,
};

// What the enrolment record says, for the registration key's answer.
enum class EnrollmentSummary : std::int32_t {
    none = 0,
    pending = 1,
    completed = 2,
    rejected = 3,  // either refusal
};

struct RegistrationKeyResult {
    RegistrationKeyAnswer status = RegistrationKeyAnswer::failure;
    SensitiveText keyText;  // the 19-character recovery key form; revealed only
    EnrollmentSummary summary = EnrollmentSummary::none;
};

enum class DeviceIdentityResolutionStatus : std::uint32_t {
    created = 0,
    existing = 1,
    invalidInput = 2,
    staleGeneration = 3,
    idGenerationFailed = 4,
    saveFailed = 5,
};

struct DeviceIdentityResolution {
    DeviceIdentityResolutionStatus status = DeviceIdentityResolutionStatus::invalidInput;
    std::optional<DeviceIdentity> identity;  // created and existing only
};

}  // namespace vesk::runtime
