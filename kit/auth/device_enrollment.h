// Device enrolment, the client half: load the runtime's enrolment record, post its body to the
// service with the signed-in person's bearer token, classify the answer, hand the verdict back
// to the runtime and, once the service accepted the device, bind its id to the sign-in profile.
//
// Contract:
// - Runs on the session thread as coroutines; suspends only while the one HTTP exchange runs.
//   The runtime and provider calls are synchronous. Everything named by the environment must
//   outlive the Task.
// - The body goes out byte for byte as the runtime wrote it, identical on every retry. No host
//   failover happens here and a 401 is never reported to the authentication: the caller's loop
//   and continueEnrollment handle both. While the sign-in closes nothing is sent.
// - The enrolment state lives in the runtime; this code never writes it, it only hands the
//   service's verdict over (completeDeviceEnrollment). The bearer token is never logged or kept.
// - A run that fails on this computer (a runtime call, the profile binding) reports
//   {status InvalidRequest (5), localFailure}; nothing is stored here.
#pragma once

#include "kit/auth/device_enrollment_record.h"
#include "kit/auth/enrollment_authorization_provider.h"
#include "kit/auth/enrollment_exchange.h"
#include "kit/coroutine/task.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/network_client.h"
#include "kit/runtime/runtime.h"

#include <cstdint>
#include <optional>

namespace vesk::kit {

// What one enrolment needs; owned by the caller.
struct EnrollmentEnvironment {
    Runtime* runtime = nullptr;
    RuntimeGeneration generation;
    ApiEndpoints* endpoints = nullptr;
    NetworkClient* networkClient = nullptr;
    EnrollmentAuthorizationProvider* provider = nullptr;
};

struct EnrollmentResult {
    DeviceEnrollmentStatus enrollmentState = DeviceEnrollmentStatus::InvalidRequest;  // the record's
    EnrollmentCompletionStage completionStage = EnrollmentCompletionStage::None;
    bool completionKnown = false;  // the runtime took a verdict in this run
    bool enrolled = false;         // enrolled and bound to the sign-in profile
    DeviceEnrollmentErrorCode code = DeviceEnrollmentErrorCode::None;
    std::optional<std::int64_t> retryAfterSeconds;
    bool localFailure = false;  // the run failed on this computer, not at the service

    bool operator==(const EnrollmentResult&) const = default;
};

// One enrolment run. `retryAllowed` lets an unauthorised answer ask the provider what to do.
Task<EnrollmentResult> enrollDevice(EnrollmentEnvironment& environment, bool retryAllowed);

// Hands `outcome` to the runtime for `record` (a Ready record): the result of the runtime's
// completion, or a local failure.
EnrollmentResult recordEnrollmentAnswer(EnrollmentEnvironment& environment, const DeviceEnrollmentRecord& record,
                                        const EnrollmentOutcome& outcome);

// The unauthorised branch of enrollDevice (the service refused the token, or there was none).
Task<EnrollmentResult> continueEnrollment(EnrollmentEnvironment& environment, DeviceEnrollmentRecord record,
                                          bool retryAllowed);

}  // namespace vesk::kit
