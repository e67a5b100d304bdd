// Makes this device's key material through the crypto core.
#pragma once

#include "ports/device_key_set.h"

#include <cstdint>
#include <optional>

namespace vesk::runtime {

class DeviceKeyGeneratorPort {
public:
    virtual ~DeviceKeyGeneratorPort() = default;
    // A fresh one-time prekey pair carrying `prekeyId`; empty when the core failed.
    virtual std::optional<OneTimePrekey> generateOneTimePrekey(std::uint64_t prekeyId) = 0;
};

}  // namespace vesk::runtime
