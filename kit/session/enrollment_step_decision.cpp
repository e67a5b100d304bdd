/*
 * Maps one enrolment result to the step's next action through ordered tests in which the first
 * match wins, so a local failure is retried whatever the other fields hold.
 */
#include "kit/session/enrollment_step_decision.h"

namespace vesk::kit {

EnrollmentStepDecision decideEnrollmentStep(const EnrollmentResult& result) {
    using Code = DeviceEnrollmentErrorCode;
    if (result.localFailure) return {EnrollmentStepAction::Retry, {}};
    if (result.enrolled) return {EnrollmentStepAction::Bound, {}};
    if (result.code == Code::AuthenticationRequired || result.code == Code::AuthenticationRejected) {
        return {EnrollmentStepAction::Unauthorized, {}};
    }
    // The stage counts only when the completion is known. A pending one keeps the step retrying
    // even with a code that would otherwise end the work.
    const bool completionPending =
        result.completionKnown && result.completionStage == EnrollmentCompletionStage::Pending;
    const bool retryableCode = result.code == Code::TransportUnavailable || result.code == Code::ServerUnavailable ||
                               result.code == Code::RateLimited || result.code == Code::ProtocolError ||
                               result.code == Code::RetryableFailure;
    if (!completionPending && !retryableCode) {
        return {EnrollmentStepAction::Failed, QStringLiteral("enrollment %1").arg(numberOf(result.code))};
    }
    // Tested after the failure exit, so it only chooses between the two kinds of retry.
    if (result.code == Code::TransportUnavailable) return {EnrollmentStepAction::RetryFailOver, {}};
    return {EnrollmentStepAction::Retry, {}};
}

}  // namespace vesk::kit
