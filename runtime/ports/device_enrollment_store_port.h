// Storage of this device's enrolment record.
#pragma once

#include <cstdint>

namespace vesk::runtime {

// The state of the enrolment record; stored (runtime_device_enrollment), so the numbers never
// change.
enum class DeviceEnrollmentState : std::uint32_t {
    pending = 1,           // not yet completed
    completed = 2,
    refusedForDevice = 3,  // refused because of this device or its keys
    refusedForGood = 4,
};

class DeviceEnrollmentStorePort {
public:
    virtual ~DeviceEnrollmentStorePort() = default;

protected:
    DeviceEnrollmentStorePort() = default;
    DeviceEnrollmentStorePort(const DeviceEnrollmentStorePort&) = default;
    DeviceEnrollmentStorePort& operator=(const DeviceEnrollmentStorePort&) = default;
};

}  // namespace vesk::runtime
