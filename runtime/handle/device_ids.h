// Fresh identifiers for devices (DeviceIds) and account outbox records (OutboxIds, see
// outbox_ids.h): random UUID version 4 texts, 36 lower-case characters in the groups 8-4-4-4-12.
// Holds only the handle's crypto context; any thread may call.
#pragma once

#include "crypto/core.h"
#include "ports/device_id_generator_port.h"

#include <optional>
#include <string>

namespace vesk::runtime {

// 16 random bytes with the version (4) and variant (10xx) bits set; empty when the crypto core
// gives no random bytes.
std::optional<std::string> randomUuidText(crypto::CryptoCoreContext* context);

class DeviceIds final : public DeviceIdGeneratorPort {
public:
    explicit DeviceIds(crypto::CryptoCoreContext* context) noexcept : context_(context) {}

    std::optional<std::string> generate() override { return randomUuidText(context_); }

private:
    crypto::CryptoCoreContext* context_;
};

}  // namespace vesk::runtime
