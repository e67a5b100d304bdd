// Encrypts one queued direct outbox entry on its existing "vesk-direct-v1" session and stores the
// ciphertext through the store's prepare step, in the same explicit transaction as the advanced
// session state (DirectSessionCrypto commits both or neither).
//
// Entry states: 0 or 6 -> 3 on success (stored); -> 7 for a blocked or refused identity (stored
// with failOutboxEntry); -> 6 for any other failure (the caller's entry only). Any other state or
// a request naming another message is refused and leaves the entry as it was.
//
// No state and no lock of its own: `send` runs under the device lock and in-flight mark of the
// crypto and inside the store transaction held by its commit port. Callers never hand one entry
// object to two calls at once.
#pragma once

#include "direct_runtime/direct_session_crypto.h"
#include "ports/outbox_prepared_store_port.h"
#include "ports/outbox_send_pipeline_port.h"

namespace vesk::runtime {

class OutboxSendPipeline final : public OutboxSendPipelinePort {
public:
    // Both references are the composition's and outlive this object.
    OutboxSendPipeline(DirectSessionCrypto& crypto, OutboxPreparedStorePort& store) noexcept
        : crypto_(crypto), store_(store) {}

    OutboxSendResult send(PreparedOutboxEntry& entry, const OutboxSendRequest& request) override;

private:
    DirectSessionCrypto& crypto_;
    OutboxPreparedStorePort& store_;
};

}  // namespace vesk::runtime
