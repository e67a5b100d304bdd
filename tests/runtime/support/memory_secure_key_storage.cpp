#include "memory_secure_key_storage.h"

namespace vesk::runtime::testing {

AccountMasterLoad MemorySecureKeyStorage::loadAccountMaster(std::int32_t generation) {
    ++masterLoads;
    AccountMasterLoad load;
    if (loadFailure != 0) {
        load.status = loadFailure;
        return load;
    }
    const auto found = masters.find(generation);
    if (found == masters.end()) {
        load.status = 1;
        return load;
    }
    load.status = 0;
    load.bytes = SensitiveBytes(std::vector<std::uint8_t>(found->second));
    return load;
}

std::uint32_t MemorySecureKeyStorage::storeAccountMaster(std::int32_t generation,
                                                         std::span<const std::uint8_t> master) {
    ++masterStores;
    if (storeFailure != 0) return storeFailure;
    if (generation < 1 || master.size() != 32) return 2;
    const std::vector<std::uint8_t> bytes(master.begin(), master.end());
    const auto [found, inserted] = masters.emplace(generation, bytes);
    if (inserted) return 0;
    return found->second == bytes ? 0 : 1;
}

std::optional<DeviceKeySet> MemorySecureKeyStorage::loadDeviceKeySet() { return deviceKeys; }

std::uint32_t MemorySecureKeyStorage::replaceDeviceKeySet(std::uint64_t expectedPrekeyId,
                                                          const DeviceKeySet& keySet) {
    ++replaces;
    if (replaceAnswer) return *replaceAnswer;
    if (!deviceKeys) return 2;
    if (deviceKeys->oneTimePrekeyId != expectedPrekeyId) return 1;
    deviceKeys = keySet;
    return 0;
}

}  // namespace vesk::runtime::testing
