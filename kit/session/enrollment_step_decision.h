// What the network work's enrolment step does with one result of enrollDevice.
//
// Contract (tested in this order): a local failure is retried without failover; an enrolled
// device ends the step bound; codes 4 and 12 (the sign-in was refused) end the work Unauthorized
// without reporting it; a pending completion and the codes 1, 2, 3, 5 and 13 are retried, code 1
// (no answer) also fails over to the next host unless the network is known to be down; every other
// result (codes 0, 6 to 11, 14, 15, unknown codes) ends the work Failed with "enrollment <code>".
#pragma once

#include "kit/auth/device_enrollment.h"

#include <QString>

#include <cstdint>

namespace vesk::kit {

enum class EnrollmentStepAction : std::uint32_t {
    Bound = 0,          // the device session is bound
    Retry = 1,          // pause, then try again
    RetryFailOver = 2,  // as Retry, after moving to the next host when the network is not known down
    Unauthorized = 3,   // publish Unauthorized and end the work
    Failed = 4,         // publish Failed with the failure text and end the work
};

struct EnrollmentStepDecision {
    EnrollmentStepAction action = EnrollmentStepAction::Failed;
    QString failure;  // Failed only: "enrollment <code>"

    bool operator==(const EnrollmentStepDecision&) const = default;
};

EnrollmentStepDecision decideEnrollmentStep(const EnrollmentResult& result);

}  // namespace vesk::kit
