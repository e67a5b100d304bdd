// Makes this device's key material through the crypto core: whole key sets and one-time prekeys.
#pragma once

#include "ports/device_key_set.h"

#include <cstdint>
#include <optional>

namespace vesk::runtime {

// Why a key set could not be made. The numbers are reported to callers and never change.
enum class DeviceKeySetGenerationStatus : std::uint32_t {
    kGenerated = 0,
    kBundleProviderFailed = 1,  // the identity and signed-prekey bundle: the provider failed
    kBundleKeyInvalid = 2,      // the bundle: a generated key failed its own checks
    kBundleOutOfMemory = 3,     // the bundle: out of memory
    kBundleFailed = 4,          // the bundle: any other failure, or a text missing
    kOneTimePrekeyFailed = 5,   // the first one-time prekey
    kExtraKeyPairFailed = 6,    // the extra key pair
};

struct DeviceKeySetGeneration {
    DeviceKeySetGenerationStatus status = DeviceKeySetGenerationStatus::kBundleFailed;
    std::optional<DeviceKeySet> keySet;  // present exactly when generated
};

class DeviceKeyGeneratorPort {
public:
    virtual ~DeviceKeyGeneratorPort() = default;
    // A complete fresh set: identity and signed prekey with its signature, the one-time prekey
    // with id 1 and the extra key pair (key version 1).
    virtual DeviceKeySetGeneration generateDeviceKeySet() = 0;
    // A fresh one-time prekey pair carrying `prekeyId` (1..4294967295); empty otherwise or when
    // the core failed.
    virtual std::optional<OneTimePrekey> generateOneTimePrekey(std::uint64_t prekeyId) = 0;
    // The same with a random id in 1..4294967295.
    virtual std::optional<OneTimePrekey> generateOneTimePrekeyWithRandomId() = 0;
};

}  // namespace vesk::runtime
