/*
 * Finds or creates the device identity, asking the store first and the id generator only when
 * nothing is stored.
 */
#include "enrollment/device_identity_resolver.h"

namespace vesk::runtime {

DeviceIdentityResolution DeviceIdentityResolver::resolveDeviceIdentity(ClientKind kind, std::string_view userId,
                                                                       RuntimeGeneration generation) {
    using Status = DeviceIdentityResolutionStatus;
    DeviceIdentityResolution resolution;
    // The untouched resolution is the invalidInput answer. This test precedes the load, so a
    // malformed request fails even when an identity is stored.
    if (kind == ClientKind::kUnknown || userId.empty()) return resolution;
    if (std::optional<DeviceIdentity> stored = identities_.load()) {
        resolution.status = Status::existing;
        resolution.identity = std::move(stored);
        return resolution;
    }
    const std::optional<std::string> deviceId = ids_.generate();
    if (!deviceId || deviceId->empty()) {
        resolution.status = Status::idGenerationFailed;
        return resolution;
    }
    DeviceIdentity identity{*deviceId, kind, std::string(userId), generation};
    // The identity is handed back only after the save succeeded, so saveFailed carries no id that
    // was never stored.
    if (!identities_.save(identity)) {
        resolution.status = Status::saveFailed;
        return resolution;
    }
    resolution.status = Status::created;
    resolution.identity = std::move(identity);
    return resolution;
}

}  // namespace vesk::runtime
