/*
 * Translates enrolment error numbers to reported names and decides whether a state and an error
 * code may stand together. Both functions take raw numbers, so stored values can be tested before
 * anyone trusts them as enumerators. The size of the name table is the upper bound of valid codes
 * for both.
 */
#include "enrollment/device_enrollment_error.h"

#include "core/enum_number.h"

#include <array>

namespace vesk::runtime {
namespace {

// Indexed by code.
constexpr std::array<std::string_view, 16> kEnrollmentErrorNames = {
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

}  // namespace

std::string_view enrollmentErrorName(std::uint32_t code) {
    return code < kEnrollmentErrorNames.size() ? kEnrollmentErrorNames[code]
                                               : std::string_view("invalid_enrollment_error");
}

bool enrollmentErrorFitsState(std::uint32_t state, std::uint32_t code) {
    using Code = DeviceEnrollmentErrorCode;
    using State = DeviceEnrollmentState;
    // Rejects unknown numbers before the cast, so 16 fails here in every state.
    if (code >= kEnrollmentErrorNames.size()) {
        return false;
    }
    // Each code belongs to one group of states: code 13 fits only pending, code 14 only
    // refusedForDevice. A new code needs both a name in the table and a case here, or it fits no
    // state.
    switch (static_cast<Code>(code)) {
    case Code::none:
        return state == numberOf(State::pending) || state == numberOf(State::completed);
    case Code::transportUnavailable:
    case Code::serverUnavailable:
    case Code::rateLimited:
    case Code::authenticationRequired:
    case Code::protocolError:
    case Code::retryableFailure:
        return state == numberOf(State::pending);
    case Code::deviceConflict:
    case Code::deviceKeysConflict:
    case Code::deviceRevoked:
    case Code::deviceLimitExceeded:
    case Code::conflict:
        return state == numberOf(State::refusedForDevice);
    case Code::invalidRequest:
    case Code::unsupportedCryptoVersion:
    case Code::authenticationRejected:
    case Code::permanentRejected:
        return state == numberOf(State::refusedForGood);
    }
    return false;
}

}  // namespace vesk::runtime
