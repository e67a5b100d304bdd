// The platform capabilities this desktop host does not give the runtime: the client layer does
// its own networking and keeps its own durable state, and no operation of the handle completes a
// direct outbox entry. Each adapter answers every call with one fixed refusal, never calls the
// host, never blocks and keeps no state, so any number of threads may call it at once.
#pragma once

#include "ports/durable_storage_port.h"
#include "ports/http_port.h"
#include "ports/outbox_completion_port.h"
#include "ports/transport_port.h"

#include <string_view>

namespace vesk::runtime {

inline constexpr std::string_view kCapabilityUnavailable = "capability_unavailable";
inline constexpr std::string_view kTransportUnavailable = "transport_unavailable";

// Answers notAllowed and leaves the entry as it is.
class Completion final : public OutboxCompletionPort {
public:
    OutboxCompletionResult complete(PreparedOutboxEntry& entry, const OutboxCompletionRequest& request) override;
};

// No answer (status 0), an empty body, "capability_unavailable".
class Http final : public HttpPort {
public:
    HttpPortResult request(const HttpPortRequest& request) override;
};

// A passing failure with "transport_unavailable": the acknowledgement stays pending.
class Transport final : public TransportPort {
public:
    DeliveryAckResult sendDeliveryAck(const DeliveryAckRequest& request) override;
};

// Unavailable, no bytes, "capability_unavailable".
class Durable final : public DurableStoragePort {
public:
    DurableStorageResult read(std::string_view key) override;
};

}  // namespace vesk::runtime
