// Storage of this device's enrolment record.
#pragma once

namespace vesk::runtime {

class DeviceEnrollmentStorePort {
public:
    virtual ~DeviceEnrollmentStorePort() = default;

protected:
    DeviceEnrollmentStorePort() = default;
    DeviceEnrollmentStorePort(const DeviceEnrollmentStorePort&) = default;
    DeviceEnrollmentStorePort& operator=(const DeviceEnrollmentStorePort&) = default;
};

}  // namespace vesk::runtime
