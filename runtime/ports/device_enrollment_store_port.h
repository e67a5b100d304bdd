// Storage of this device's enrolment record (runtime_device_enrollment): at most one row; every
// read takes the whole table and a second row is a corrupt record. An enrolment is born pending
// by saveEnrollmentIntent and leaves pending only through updateEnrollmentState; completed and
// the two refusals are final. Nothing deletes the row.
//
// Invalid arguments are answered before the store lock is taken; every operation is refused
// while an explicit transaction is open.
#pragma once

#include "ports/device_enrollment_record.h"

#include <cstdint>
#include <string_view>

namespace vesk::runtime {

class DeviceEnrollmentStorePort {
public:
    virtual ~DeviceEnrollmentStorePort() = default;

    // The stored enrolment of `accountId`. failed with "invalid_enrollment_account",
    // "enrollment_load_transaction_open", "enrollment_load_failed", "corrupt_enrollment_record"
    // or "enrollment_account_profile_mismatch" (another account's enrolment is stored).
    virtual DeviceEnrollmentResult<EnrollmentLoad> loadDeviceEnrollment(std::string_view accountId) = 0;
    // Stores the intent (state pending, code none) unless an enrolment is stored; answers with
    // the stored record otherwise. failed with "invalid_enrollment_intent",
    // "enrollment_transaction_failed", "enrollment_load_failed", "corrupt_enrollment_record" or
    // "enrollment_intent_persist_failed".
    virtual DeviceEnrollmentResult<EnrollmentIntentSave> saveEnrollmentIntent(
        const DeviceEnrollmentRecord& intent) = 0;
    // Moves the pending row of `intent` (as saved) to `state` with `code`, which must fit it.
    virtual EnrollmentUpdate updateEnrollmentState(const DeviceEnrollmentRecord& intent, std::uint32_t state,
                                                   std::int32_t code) = 0;

protected:
    DeviceEnrollmentStorePort() = default;
    DeviceEnrollmentStorePort(const DeviceEnrollmentStorePort&) = default;
    DeviceEnrollmentStorePort& operator=(const DeviceEnrollmentStorePort&) = default;
};

}  // namespace vesk::runtime
