#include "memory_secure_key_storage.h"

namespace vesk::runtime::testing {

AccountMasterLoad MemorySecureKeyStorage::loadAccountMaster(std::int32_t generation) {
    ++masterLoads;
    AccountMasterLoad load;
    if (loadFailure) {
        load.status = *loadFailure;
        return load;
    }
    const auto found = masters.find(generation);
    if (found == masters.end()) {
        load.status = RecordLoadStatus::none;
        return load;
    }
    load.status = RecordLoadStatus::found;
    load.bytes = SensitiveBytes(std::vector<std::uint8_t>(found->second));
    return load;
}

AccountMasterStore MemorySecureKeyStorage::storeAccountMaster(std::int32_t generation,
                                                              std::span<const std::uint8_t> master) {
    ++masterStores;
    if (storeFailure) return *storeFailure;
    if (generation < 1 || master.size() != 32) return AccountMasterStore::failed;
    const std::vector<std::uint8_t> bytes(master.begin(), master.end());
    const auto [found, inserted] = masters.emplace(generation, bytes);
    if (inserted) return AccountMasterStore::stored;
    return found->second == bytes ? AccountMasterStore::stored : AccountMasterStore::differs;
}

std::optional<DeviceKeySet> MemorySecureKeyStorage::loadDeviceKeySet() { return deviceKeys; }

DeviceKeySetReplace MemorySecureKeyStorage::replaceDeviceKeySet(std::uint64_t expectedPrekeyId,
                                                                const DeviceKeySet& keySet) {
    ++replaces;
    if (replaceAnswer) return *replaceAnswer;
    if (!deviceKeys) return DeviceKeySetReplace::failed;
    if (deviceKeys->oneTimePrekeyId != expectedPrekeyId) return DeviceKeySetReplace::otherPrekey;
    deviceKeys = keySet;
    return DeviceKeySetReplace::replaced;
}

}  // namespace vesk::runtime::testing
