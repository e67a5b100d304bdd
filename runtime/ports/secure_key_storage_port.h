// The host's secure storage as the runtime sees it: the account masters, one per key generation,
// and the device's key set.
#pragma once

#include "core/sensitive_bytes.h"
#include "ports/device_key_set.h"

#include <cstdint>
#include <optional>
#include <span>

namespace vesk::runtime {

struct AccountMasterLoad {
    // 0 the master of the generation is in `bytes`; 1 the host holds no entry; 2 invalid scope,
    // a generation below 1, a host failure or a stored value whose context does not match.
    std::uint32_t status = 2;
    SensitiveBytes bytes;
};

class SecureKeyStoragePort {
public:
    virtual ~SecureKeyStoragePort() = default;
    // The 32-byte account master stored for `generation`.
    virtual AccountMasterLoad loadAccountMaster(std::int32_t generation) = 0;
    // Create-only: 0 stored, or exactly these bytes were already stored; 1 different bytes are
    // stored (left in place); 2 invalid input (generation below 1, master not 32 bytes) or a
    // host failure.
    virtual std::uint32_t storeAccountMaster(std::int32_t generation, std::span<const std::uint8_t> master) = 0;
    // The stored device key set; empty when missing, unreadable or on a failure.
    virtual std::optional<DeviceKeySet> loadDeviceKeySet() = 0;
    // Compare-and-swap on the one-time prekey: 0 replaced; 1 the stored set carries another
    // one-time prekey id (or changed under the swap), nothing written; 2 no stored set or a
    // failure.
    virtual std::uint32_t replaceDeviceKeySet(std::uint64_t expectedPrekeyId, const DeviceKeySet& keySet) = 0;
};

}  // namespace vesk::runtime
