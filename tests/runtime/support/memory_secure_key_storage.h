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
    std::optional<DeviceKeySet> loadDeviceKeySet() override;
    bool createDeviceKeySet(const DeviceKeySet& keySet) override;
    MediaIdentitySecret loadOrCreateMediaIdentitySecret() override;
    AccountMasterKeyLoad loadAccountMasterKey(std::int32_t generation) override;
    AccountMasterStore storeAccountMasterKey(std::int32_t generation, std::span<const std::uint8_t> master) override;
    RegistrationKeyLoad loadRegistrationKey() override;
    RegistrationKeyLoad createRegistrationKey(std::span<const std::uint8_t> key) override;
    bool markRegistrationKeySaved() override;
    bool replaceDeviceKeySet(const DeviceKeySet& keySet) override;
    DeviceKeySetReplace replaceDeviceKeySetIfPrekey(std::uint64_t expectedPrekeyId, const DeviceKeySet& keySet) override;

    std::map<std::int32_t, std::vector<std::uint8_t>> masters;
    std::optional<DeviceKeySet> deviceKeys;
    std::optional<std::vector<std::uint8_t>> mediaIdentitySecret;
    std::optional<std::vector<std::uint8_t>> registrationKey;
    bool registrationKeySaved = false;
    std::optional<RecordLoadStatus> loadFailure;     // set: every master load answers this status
    std::optional<AccountMasterStore> storeFailure;  // set: every master store answers this status
    std::optional<DeviceKeySetReplace> replaceAnswer;  // set: every replace answers this, writing nothing
    int masterLoads = 0;
    int masterStores = 0;
    int replaces = 0;
};

}  // namespace vesk::runtime::testing
