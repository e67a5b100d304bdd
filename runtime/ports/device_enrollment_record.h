// This device's enrolment with its account as runtime_device_enrollment keeps it: the intent
// (account, device, the request body byte for byte as it is sent, a revision) and its outcome.
// The store keeps at most one. The numbers are stored, so they never change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

// The state of the enrolment record.
enum class DeviceEnrollmentState : std::uint32_t {
    pending = 1,           // not yet completed
    completed = 2,
    refusedForDevice = 3,  // refused because of this device or its keys
    refusedForGood = 4,
};

// The normalized error code of the record's last answer; the states admit codes as
// enrollmentErrorFitsState (enrollment/device_enrollment_error.h) says.
enum class DeviceEnrollmentErrorCode : std::uint32_t {
    none = 0,
    transportUnavailable = 1,
    serverUnavailable = 2,
    rateLimited = 3,
    authenticationRequired = 4,
    protocolError = 5,
    deviceConflict = 6,
    deviceKeysConflict = 7,
    deviceRevoked = 8,
    deviceLimitExceeded = 9,
    invalidRequest = 10,
    unsupportedCryptoVersion = 11,
    authenticationRejected = 12,
    retryableFailure = 13,
    conflict = 14,
    permanentRejected = 15,
};

struct DeviceEnrollmentRecord {
    std::string accountId;    // non-empty
    std::string deviceId;     // non-empty
    std::string requestBody;  // non-empty; never holds a token or a password
    DeviceEnrollmentState state = DeviceEnrollmentState::pending;
    DeviceEnrollmentErrorCode normalizedErrorCode = DeviceEnrollmentErrorCode::none;
    std::int64_t revision = 0;  // > 0

    bool operator==(const DeviceEnrollmentRecord&) const = default;
};

// The answer of saveEnrollmentIntent.
enum class EnrollmentIntentSave : std::uint32_t {
    pending = 0,            // stored now, or this intent is already stored and pending
    completed = 1,          // this intent already completed
    refusedForDevice = 2,   // this intent already ended in a conflict; reason: its code's name
    refusedForGood = 3,     // this intent already ended in a rejection; reason: its code's name
    conflict = 4,           // another enrolment is stored: "enrollment_account_profile_mismatch",
                            // "enrollment_intent_conflict"
    failed = 5,             // nothing written; see the reasons at the store port
};

// The answer of loadDeviceEnrollment.
enum class EnrollmentLoad : std::uint32_t {
    none = 0,
    found = 1,
    failed = 2,
};

// The answer of updateEnrollmentState.
enum class EnrollmentUpdate : std::uint32_t {
    updated = 0,
    alreadyInOutcome = 1,  // the row already holds this outcome for this intent
    notPending = 2,        // the stored enrolment is not this pending intent any more
    failed = 3,            // invalid, refused, a stored row outside the rules, or a failed statement
};

// The answer of the save and the load: the status is an EnrollmentIntentSave or EnrollmentLoad
// number, as the operation says.
template <typename Status>
struct DeviceEnrollmentResult {
    Status status;
    std::optional<DeviceEnrollmentRecord> record;
    std::string reason;
};

}  // namespace vesk::runtime
