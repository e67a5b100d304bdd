// Storage of the consumptions of this device's one-time prekeys and their successors.
#pragma once

namespace vesk::runtime {

class LocalOneTimePrekeyStorePort {
public:
    virtual ~LocalOneTimePrekeyStorePort() = default;

protected:
    LocalOneTimePrekeyStorePort() = default;
    LocalOneTimePrekeyStorePort(const LocalOneTimePrekeyStorePort&) = default;
    LocalOneTimePrekeyStorePort& operator=(const LocalOneTimePrekeyStorePort&) = default;
};

}  // namespace vesk::runtime
