// The host's secure storage as the runtime sees it: the account masters, one per key generation,
// and the device's key set.
#pragma once

#include "core/sensitive_bytes.h"
#include "ports/device_key_set.h"
#include "ports/record_load_status.h"

#include <cstdint>
#include <optional>
#include <span>

namespace vesk::runtime {

struct AccountMasterLoad {
    // found: the master of the generation is in `bytes`; none: the host holds no entry; failed:
    // invalid scope, a generation below 1, a host failure or a stored value whose context does
    // not match.
    RecordLoadStatus status = RecordLoadStatus::failed;
    SensitiveBytes bytes;
};

// Create-only store of an account master.
enum class AccountMasterStore : std::uint32_t {
    stored = 0,     // stored now, or exactly these bytes were already stored
    differs = 1,    // different bytes are stored (left in place)
    failed = 2,     // invalid input (generation below 1, master not 32 bytes) or a host failure
};

// Compare-and-swap of the device key set on its one-time prekey.
enum class DeviceKeySetReplace : std::uint32_t {
    replaced = 0,
    otherPrekey = 1,  // the stored set carries another one-time prekey id (or changed under the
                      // swap); nothing written
    failed = 2,       // no stored set, or a failure
};

class SecureKeyStoragePort {
public:
    virtual ~SecureKeyStoragePort() = default;
    // The 32-byte account master stored for `generation`.
    virtual AccountMasterLoad loadAccountMaster(std::int32_t generation) = 0;
    virtual AccountMasterStore storeAccountMaster(std::int32_t generation, std::span<const std::uint8_t> master) = 0;
    // The stored device key set; empty when missing, unreadable or on a failure.
    virtual std::optional<DeviceKeySet> loadDeviceKeySet() = 0;
    virtual DeviceKeySetReplace replaceDeviceKeySet(std::uint64_t expectedPrekeyId, const DeviceKeySet& keySet) = 0;
};

}  // namespace vesk::runtime
