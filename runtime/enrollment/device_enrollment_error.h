// The normalized error code of the device enrolment record, its reported name, and the codes
// each enrolment state admits. The numbers are stored (runtime_device_enrollment), so they never
// change.
#pragma once

#include "ports/device_enrollment_store_port.h"

#include <cstdint>
#include <string_view>

namespace vesk::runtime {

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

// The name the runtime reports for a code ("transport_unavailable", ...);
// "invalid_enrollment_error" for any number outside 0..15.
std::string_view enrollmentErrorName(std::uint32_t code);

// `state` is the stored number of a DeviceEnrollmentState. pending admits 0..5 and 13; completed
// only 0; refusedForDevice 6..9 and 14; refusedForGood 10..12 and 15. No other number admits any
// code.
bool enrollmentErrorFitsState(std::uint32_t state, std::uint32_t code);

}  // namespace vesk::runtime
