// A device identity store that answers the identity a test sets (or none) and never saves.
#pragma once

#include "ports/device_identity_store_port.h"

#include <optional>

namespace vesk::runtime::testing {

class FixedDeviceIdentity final : public DeviceIdentityStorePort {
public:
    std::optional<DeviceIdentity> identity;
    std::optional<DeviceIdentity> load() override { return identity; }
    bool save(const DeviceIdentity&) override { return false; }
};

}  // namespace vesk::runtime::testing
