// Fresh identifiers for devices (DeviceIds) and account outbox records (OutboxIds, see
// outbox_ids.h): random UUID version 4 texts, 36 lower-case characters in the groups 8-4-4-4-12.
// Holds only the handle's crypto context; any thread may call.
#pragma once

#include "crypto/core.h"
#include "ports/device_id_generator_port.h"

#include <mutex>
#include <optional>
#include <string>

namespace vesk::runtime {

// 16 random bytes with the version (4) and variant (10xx) bits set; empty when the crypto core
// gives no random bytes.
std::optional<std::string> randomUuidText(crypto::CryptoCoreContext* context, std::mutex* contextMutex = nullptr);

class DeviceIds final : public DeviceIdGeneratorPort {
public:
    // `contextMutex` (core/context_lock.h) guards the shared context; null when it is not shared.
    explicit DeviceIds(crypto::CryptoCoreContext* context, std::mutex* contextMutex = nullptr) noexcept
        : context_(context), contextMutex_(contextMutex) {}

    std::optional<std::string> generate() override { return randomUuidText(context_, contextMutex_); }

private:
    crypto::CryptoCoreContext* context_;
    std::mutex* contextMutex_;
};

}  // namespace vesk::runtime
