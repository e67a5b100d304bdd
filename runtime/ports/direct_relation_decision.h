// The send decision of one direct conversation, as the service last announced it, and the answer
// of the read that finds it. Successive decisions of a conversation are ordered by their version;
// an older one never replaces a newer one.
#pragma once

#include "ports/record_load_status.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

struct DirectRelationDecision {
    std::string conversationId;      // non-empty
    std::string recipientUserId;     // non-empty
    std::string recipientDeviceId;   // non-empty
    std::int32_t decisionCode = 0;   // 1..5; the store keeps the range, not the meaning
    std::int64_t relationRevision = 0;  // above 0
    std::int64_t decisionVersion = 0;   // above 0
};

inline constexpr std::int32_t kRelationDecisionCodeMin = 1;
inline constexpr std::int32_t kRelationDecisionCodeMax = 5;

// Three non-empty ids, a code of 1..5, revision and version above 0.
inline bool isValidDirectRelationDecision(const DirectRelationDecision& decision) noexcept {
    return !decision.conversationId.empty() && !decision.recipientUserId.empty() &&
           !decision.recipientDeviceId.empty() && decision.decisionCode >= kRelationDecisionCodeMin &&
           decision.decisionCode <= kRelationDecisionCodeMax && decision.relationRevision > 0 &&
           decision.decisionVersion > 0;
}

struct DirectRelationDecisionResult {
    RecordLoadStatus status = RecordLoadStatus::failed;
    std::optional<DirectRelationDecision> decision;  // present only when found
    std::string reason;                              // empty unless failed
};

}  // namespace vesk::runtime
