// Records the service's stream carries besides envelopes: a critical application event, kept
// until the application has taken it (with the conversation's send decision it may carry), and a
// record the runtime could not process, kept in quarantine. Both are keyed by the recipient and
// the record's resume cursor, and storing either moves the recipient's cursor past it.
#pragma once

#include "ports/direct_relation_decision.h"
#include "ports/inbound_limits.h"
#include "ports/record_load_status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {

// The event type that may carry a relation decision.
inline constexpr char kMessageSendDecisionEventType[] = "chat.message_send_decision";

struct CriticalApplicationEvent {
    std::string recipientUserId;    // non-empty
    std::string recipientDeviceId;  // non-empty
    std::string resumeCursor;       // decimal digits
    std::string eventType;          // non-empty
    std::vector<std::uint8_t> payload;  // non-empty
    std::uint64_t generation = 0;       // 1..2^63-1
    // Only with eventType kMessageSendDecisionEventType, for the event's own recipient.
    std::optional<DirectRelationDecision> relationDecision;
};

struct CriticalApplicationEventResult {
    RecordLoadStatus status = RecordLoadStatus::failed;
    std::optional<CriticalApplicationEvent> event;  // present only when found; without decision
    std::string reason;                             // empty unless failed
};

// Why the caller could not process a record; the store keeps the number, not its meaning.
inline constexpr std::uint32_t kQuarantineReasonMin = 1;
inline constexpr std::uint32_t kQuarantineReasonMax = 3;

struct QuarantinedReplayRecord {
    std::string recipientUserId;    // non-empty
    std::string recipientDeviceId;  // non-empty
    std::string resumeCursor;       // decimal digits
    std::string eventType;          // any, also empty
    std::uint32_t reason = 0;       // kQuarantineReasonMin..kQuarantineReasonMax
    std::vector<std::uint8_t> payload;  // at most kQuarantinedPayloadMaxBytes: the record, possibly cut
    std::int64_t payloadLength = 0;     // the record's full length; at least payload.size()
    std::int64_t generation = 0;        // above 0
};

}  // namespace vesk::runtime
