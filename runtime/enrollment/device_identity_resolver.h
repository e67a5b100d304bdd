// Makes sure the device has an identity: the stored one when there is one (whatever kind and user
// were asked for), otherwise a new one with a fresh device id, saved once (the store's create
// mode: a concurrent creator's identity is never overwritten, the loser answers saveFailed).
#pragma once

#include "ports/device_enrollment_operations.h"
#include "ports/device_id_generator_port.h"
#include "ports/device_identity_store_port.h"

#include <string_view>

namespace vesk::runtime {

class DeviceIdentityResolver {
public:
    DeviceIdentityResolver(DeviceIdentityStorePort& identities, DeviceIdGeneratorPort& ids) noexcept
        : identities_(identities), ids_(ids) {}

    // invalidInput for kind unknown or an empty user id; never staleGeneration (the caller's lease).
    DeviceIdentityResolution resolveDeviceIdentity(ClientKind kind, std::string_view userId,
                                                   RuntimeGeneration generation);

private:
    DeviceIdentityStorePort& identities_;
    DeviceIdGeneratorPort& ids_;
};

}  // namespace vesk::runtime
