// The statuses of the enrolment and recovery entries, named after the C header's numbers, and the
// conversions from the runtime's answers. The load status also answers the recovery enrolment
// preparation, which adds notConfirmed.
#pragma once

#include <vesk/runtime.h>

#include "core/enum_number.h"
#include "ports/account_security_status.h"
#include "ports/device_enrollment_operations.h"

#include <cstdint>

namespace vesk::runtime {

// The enumerators take their numbers from the C header, so numberOf of a status is the value a C
// caller compares with. loadStatusOf and recoveryRefusalOf both answer in this type, and of the
// two only recoveryRefusalOf gives notConfirmed.
enum class LoadEnrollmentStatus : std::uint32_t {
    ready = VESK_RUNTIME_LOAD_ENROLLMENT_READY,
    completed = VESK_RUNTIME_LOAD_ENROLLMENT_COMPLETED,
    missingDeviceIdentity = VESK_RUNTIME_LOAD_ENROLLMENT_MISSING_DEVICE_IDENTITY,
    notConfirmed = VESK_RUNTIME_LOAD_ENROLLMENT_NOT_CONFIRMED,
    invalidRequest = VESK_RUNTIME_LOAD_ENROLLMENT_INVALID_REQUEST,
    intentConflict = VESK_RUNTIME_LOAD_ENROLLMENT_INTENT_CONFLICT,
    rejected = VESK_RUNTIME_LOAD_ENROLLMENT_REJECTED,
    rejectedPermanently = VESK_RUNTIME_LOAD_ENROLLMENT_REJECTED_PERMANENTLY,
    failed = VESK_RUNTIME_LOAD_ENROLLMENT_FAILED,
    staleGeneration = VESK_RUNTIME_LOAD_ENROLLMENT_STALE_GENERATION,
};

// The load operation's kinds; every kind the load never answers is failed.
constexpr LoadEnrollmentStatus loadStatusOf(EnrollmentPreparationKind kind) noexcept {
    switch (kind) {
        case EnrollmentPreparationKind::ready: return LoadEnrollmentStatus::ready;
        case EnrollmentPreparationKind::completed: return LoadEnrollmentStatus::completed;
        case EnrollmentPreparationKind::missingDeviceIdentity: return LoadEnrollmentStatus::missingDeviceIdentity;
        case EnrollmentPreparationKind::invalidRequest: return LoadEnrollmentStatus::invalidRequest;
        case EnrollmentPreparationKind::intentConflict: return LoadEnrollmentStatus::intentConflict;
        case EnrollmentPreparationKind::rejected: return LoadEnrollmentStatus::rejected;
        case EnrollmentPreparationKind::rejectedPermanently: return LoadEnrollmentStatus::rejectedPermanently;
        // A named constant stands here among the enumerators. As a case label it has to differ in
        // value from the kinds above, or the switch does not compile.
        case kLoadStaleGeneration: return LoadEnrollmentStatus::staleGeneration;
        // A kind added later also lands here, and is reported as failed until it gets a case of
        // its own.
        default: return LoadEnrollmentStatus::failed;
    }
}

// A ceremony refusal of the recovery enrolment preparation.
constexpr LoadEnrollmentStatus recoveryRefusalOf(AccountSecurityStatus status) noexcept {
    switch (status) {
        // Both end as notConfirmed, so a C caller cannot tell notFound from refused.
        case AccountSecurityStatus::notFound:
        case AccountSecurityStatus::refused: return LoadEnrollmentStatus::notConfirmed;
        case AccountSecurityStatus::invalid: return LoadEnrollmentStatus::invalidRequest;
        case AccountSecurityStatus::conflict: return LoadEnrollmentStatus::intentConflict;
        case AccountSecurityStatus::staleGeneration: return LoadEnrollmentStatus::staleGeneration;
        // Whatever has no case above ends as failed, so call this only once the answer is known to
        // be a refusal.
        default: return LoadEnrollmentStatus::failed;
    }
}

// These numbers must run one above those of EnrollmentCompletionStatus, in the same order, because
// completeStatusOf shifts and casts instead of switching. A status inserted on one side alone
// would change the meaning of those after it.
enum class CompleteEnrollmentStatus : std::uint32_t {
    completed = VESK_RUNTIME_COMPLETE_ENROLLMENT_COMPLETED,
    pending = VESK_RUNTIME_COMPLETE_ENROLLMENT_PENDING,
    rejected = VESK_RUNTIME_COMPLETE_ENROLLMENT_REJECTED,
    rejectedPermanently = VESK_RUNTIME_COMPLETE_ENROLLMENT_REJECTED_PERMANENTLY,
    invalid = VESK_RUNTIME_COMPLETE_ENROLLMENT_INVALID,
    storeFailed = VESK_RUNTIME_COMPLETE_ENROLLMENT_STORE_FAILED,
    staleGeneration = VESK_RUNTIME_COMPLETE_ENROLLMENT_STALE_GENERATION,
    staleOperation = VESK_RUNTIME_COMPLETE_ENROLLMENT_STALE_OPERATION,
};

// The completion status + 1; any other runtime value is storeFailed.
constexpr CompleteEnrollmentStatus completeStatusOf(EnrollmentCompletionStatus status) noexcept {
    // staleOperation is taken as the highest runtime number: 0 becomes 1, and anything above
    // staleOperation becomes storeFailed instead of a cast value with no enumerator. A status
    // added after it needs this bound moved.
    const std::uint32_t number = numberOf(status);
    return number <= numberOf(EnrollmentCompletionStatus::staleOperation)
               ? static_cast<CompleteEnrollmentStatus>(number + 1)
               : CompleteEnrollmentStatus::storeFailed;
}

// Pins completed and staleOperation at compile time; the statuses between them rest on both lists
// keeping the same order.
static_assert(numberOf(completeStatusOf(EnrollmentCompletionStatus::completed)) == VESK_RUNTIME_COMPLETE_ENROLLMENT_COMPLETED);
static_assert(completeStatusOf(EnrollmentCompletionStatus::staleOperation) == CompleteEnrollmentStatus::staleOperation);
// The server outcomes in the C header also sit one above the runtime's numbers. Renumbering
// accepted or rejectedPermanently on one side alone stops the build here.
static_assert(numberOf(EnrollmentServerOutcome::accepted) + 1 == VESK_RUNTIME_ENROLLMENT_OUTCOME_ACCEPTED);
static_assert(numberOf(EnrollmentServerOutcome::rejectedPermanently) + 1 ==
              VESK_RUNTIME_ENROLLMENT_OUTCOME_REJECTED_PERMANENTLY);

}  // namespace vesk::runtime
