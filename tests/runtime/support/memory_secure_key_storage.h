// An in-memory stand-in for the host's secure storage, with switches that make each slot fail.
#pragma once

#include "ports/secure_key_storage_port.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vesk::runtime::testing {

class MemorySecureKeyStorage : public SecureKeyStoragePort {
public:
    AccountMasterLoad loadAccountMaster(std::int32_t generation) override;
    std::uint32_t storeAccountMaster(std::int32_t generation, std::span<const std::uint8_t> master) override;
    std::optional<DeviceKeySet> loadDeviceKeySet() override;
    std::uint32_t replaceDeviceKeySet(std::uint64_t expectedPrekeyId, const DeviceKeySet& keySet) override;

    std::map<std::int32_t, std::vector<std::uint8_t>> masters;
    std::optional<DeviceKeySet> deviceKeys;
    std::uint32_t loadFailure = 0;   // non-zero: every master load answers this status
    std::uint32_t storeFailure = 0;  // non-zero: every master store answers this status
    std::optional<std::uint32_t> replaceAnswer;  // set: every replace answers this, writing nothing
    int masterLoads = 0;
    int masterStores = 0;
    int replaces = 0;
};

}  // namespace vesk::runtime::testing
