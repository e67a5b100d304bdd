// The device identity as the one secure item "vesk.device.identity.v1" of the host, in the
// record "VDI1", over the host's readSecret and writeSecret callbacks.
//
// Contracts: the identity is created once and never replaced here (save uses the host's create
// mode, so an unreadable stored item is never overwritten: save answers false). A missing, failed
// or undecodable load is the same empty answer. The loaded bytes are wiped before release.
// Holds its own copy of the host's platform table and no mutable state; any thread may call.
#pragma once

#include <vesk/runtime.h>

#include "ports/device_identity_store_port.h"

namespace vesk::runtime {

class Identity final : public DeviceIdentityStorePort {
public:
    explicit Identity(const VeskRuntimePlatformV1& platform) noexcept : platform_(platform) {}

    std::optional<DeviceIdentity> load() override;
    bool save(const DeviceIdentity& identity) override;

private:
    VeskRuntimePlatformV1 platform_;
};

}  // namespace vesk::runtime
