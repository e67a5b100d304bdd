// Fresh identifiers for account outbox records and the client ids of messages and mutations:
// both are random UUID version 4 texts, made as DeviceIds makes device ids. Holds only the
// handle's crypto context; any thread may call.
#pragma once

#include "crypto/core.h"
#include "handle/device_ids.h"
#include "ports/outbox_id_generator_port.h"

namespace vesk::runtime {

class OutboxIds final : public OutboxIdGeneratorPort {
public:
    // `contextMutex` (core/context_lock.h) guards the shared context; null when it is not shared.
    explicit OutboxIds(crypto::CryptoCoreContext* context, std::mutex* contextMutex = nullptr) noexcept
        : context_(context), contextMutex_(contextMutex) {}

    std::optional<std::string> nextId() override { return randomUuidText(context_, contextMutex_); }
    std::optional<std::string> nextClientId() override { return randomUuidText(context_, contextMutex_); }

private:
    crypto::CryptoCoreContext* context_;
    std::mutex* contextMutex_;
};

}  // namespace vesk::runtime
