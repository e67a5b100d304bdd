// The device's key material made through the crypto core: whole device key sets and one-time
// prekeys (P-256 pairs as padded Base64 texts, private keys DER).
//
// Contracts: every key the core hands over is released through the core's own release function,
// which wipes it, on every path; the results own copies in wiping types. Failures are answers
// (an empty optional or a status), never exceptions. Holds only the handle's crypto context and
// no mutable state.
#pragma once

#include "crypto/core.h"
#include "ports/device_key_generator_port.h"

#include <mutex>

namespace vesk::runtime {

class Keys final : public DeviceKeyGeneratorPort {
public:
    // `contextMutex` (core/context_lock.h) guards the shared context; null when it is not shared.
    explicit Keys(crypto::CryptoCoreContext* context, std::mutex* contextMutex = nullptr) noexcept
        : context_(context), contextMutex_(contextMutex) {}

    DeviceKeySetGeneration generateDeviceKeySet() override;
    std::optional<OneTimePrekey> generateOneTimePrekey(std::uint64_t prekeyId) override;
    std::optional<OneTimePrekey> generateOneTimePrekeyWithRandomId() override;

private:
    crypto::CryptoCoreContext* context_;
    std::mutex* contextMutex_;
};

}  // namespace vesk::runtime
