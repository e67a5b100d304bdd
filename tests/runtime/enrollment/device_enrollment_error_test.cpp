// The enrolment error codes: their names and the codes each state admits, as tables.
#include "enrollment/device_enrollment_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>

namespace vesk::runtime {
namespace {

TEST(DeviceEnrollmentError, NamesByCode) {
    const char* const names[] = {
        "none",
        "transport_unavailable",
        "server_unavailable",
        "rate_limited",
        "authentication_required",
        "protocol_error",
        "device_conflict",
        "device_keys_conflict",
        "device_revoked",
        "device_limit_exceeded",
        "invalid_request",
        "unsupported_crypto_version",
        "authentication_rejected",
        "retryable_failure",
        "conflict",
        "permanent_rejected",
    };
    for (std::uint32_t code = 0; code < 16; ++code) {
        EXPECT_EQ(enrollmentErrorName(code), names[code]) << code;
    }
    EXPECT_EQ(enrollmentErrorName(static_cast<std::uint32_t>(DeviceEnrollmentErrorCode::permanentRejected)),
              "permanent_rejected");
    for (const std::uint32_t code : {16u, 255u, std::numeric_limits<std::uint32_t>::max()}) {
        EXPECT_EQ(enrollmentErrorName(code), "invalid_enrollment_error") << code;
    }
}

// Indexed by the stored state number, on purpose: numbers outside DeviceEnrollmentState are
// checked too.
TEST(DeviceEnrollmentError, FitsStateAsATable) {
    const std::set<std::uint32_t> admitted[] = {
        {},                        // state 0
        {0, 1, 2, 3, 4, 5, 13},    // 1: not yet completed
        {0},                       // 2: completed
        {6, 7, 8, 9, 14},          // 3: refused because of this device or its keys
        {10, 11, 12, 15},          // 4: refused for good
        {},                        // state 5
    };
    for (std::uint32_t state = 0; state < std::size(admitted); ++state) {
        for (std::uint32_t code = 0; code <= 17; ++code) {
            EXPECT_EQ(enrollmentErrorFitsState(state, code), admitted[state].count(code) == 1)
                << "state " << state << " code " << code;
        }
    }
    for (const std::uint32_t state : {6u, 255u, std::numeric_limits<std::uint32_t>::max()}) {
        EXPECT_FALSE(enrollmentErrorFitsState(state, 0)) << state;
    }
}

}  // namespace
}  // namespace vesk::runtime
