// The device identity as one item of the host's secure storage.
#pragma once

#include "ports/device_identity.h"

#include <optional>

namespace vesk::runtime {

class DeviceIdentityStorePort {
public:
    virtual ~DeviceIdentityStorePort() = default;
    // The stored identity; empty when missing, unreadable or on a failure (not told apart).
    virtual std::optional<DeviceIdentity> load() = 0;
    // Creates the item; never replaces one (an unreadable item answers false, not overwritten).
    virtual bool save(const DeviceIdentity& identity) = 0;
};

}  // namespace vesk::runtime
