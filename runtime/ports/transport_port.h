// The runtime's own transport to the service: acknowledging an inbound delivery once its
// projection is committed. The client layer does the networking on this desktop build, so the
// runtime's transport only refuses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

struct DeliveryAckRequest {
    std::string envelopeId;
    std::string conversationId;
    std::string recipientUserId;
    std::string recipientDeviceId;
    bool repeated = false;  // an earlier call already processed the envelope
    std::optional<std::string> messageId;
    std::string ackContext;
};

enum class DeliveryAckStatus : std::uint32_t {
    delivered = 0,
    deliveredBefore = 1,
    failed = 2,     // like every value not named here
    retryable = 3,  // a passing failure: the acknowledgement stays pending
};

struct DeliveryAckResult {
    DeliveryAckStatus status = DeliveryAckStatus::failed;
    std::optional<std::string> reason;
};

class TransportPort {
public:
    virtual ~TransportPort() = default;
    virtual DeliveryAckResult sendDeliveryAck(const DeliveryAckRequest& request) = 0;

protected:
    TransportPort() = default;
    TransportPort(const TransportPort&) = default;
    TransportPort& operator=(const TransportPort&) = default;
};

}  // namespace vesk::runtime
