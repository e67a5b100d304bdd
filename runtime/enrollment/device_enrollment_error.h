// The reported names of the device enrolment record's normalized error codes
// (ports/device_enrollment_record.h), and the codes each enrolment state admits.
#pragma once

#include "ports/device_enrollment_record.h"

#include <cstdint>
#include <string_view>

namespace vesk::runtime {

// The name the runtime reports for a code ("transport_unavailable", ...);
// "invalid_enrollment_error" for any number outside 0..15.
std::string_view enrollmentErrorName(std::uint32_t code);

// `state` is the stored number of a DeviceEnrollmentState. pending admits 0..5 and 13; completed
// only 0; refusedForDevice 6..9 and 14; refusedForGood 10..12 and 15. No other number admits any
// code.
bool enrollmentErrorFitsState(std::uint32_t state, std::uint32_t code);

}  // namespace vesk::runtime
