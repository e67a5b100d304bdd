/*
 * Builds each refusal from a default-constructed result and sets just the status and the reason,
 * so the other fields keep their defaults; the completion answer is a bare value. The parameters
 * are unnamed because none is looked at: a malformed request gets the same refusal as a good one.
 */
#include "handle/refusing_ports.h"

#include <string>

namespace vesk::runtime {

OutboxCompletionResult Completion::complete(PreparedOutboxEntry&, const OutboxCompletionRequest&) {
    return OutboxCompletionResult::notAllowed;
}

HttpPortResult Http::request(const HttpPortRequest&) {
    HttpPortResult result;
    result.status = kHttpNoAnswer;
    result.reason = kCapabilityUnavailable;
    return result;
}

DeliveryAckResult Transport::sendDeliveryAck(const DeliveryAckRequest&) {
    DeliveryAckResult result;
    result.status = DeliveryAckStatus::retryable;
    result.reason = std::string(kTransportUnavailable);
    return result;
}

DurableStorageResult Durable::read(std::string_view) {
    DurableStorageResult result;
    result.status = DurableStorageStatus::unavailable;
    result.reason = kCapabilityUnavailable;
    return result;
}

}  // namespace vesk::runtime
