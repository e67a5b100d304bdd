// The stored send decision of a direct conversation, as the facade reads it
// (Runtime::readDirectRelationDecision, relation_decision.cpp). Only decision 1 (allowed) lets the
// person send; every outcome but Found carries decision 3 (authorization required) and zero
// revisions, so sending stays closed until a decision arrives.
#pragma once

#include "kit/runtime/runtime_result.h"

#include <vesk/runtime.h>

#include <cstdint>

namespace vesk::kit {

enum class DecisionReadOutcome : std::int32_t {
    Found = 0,
    Absent = 1,      // no decision stored
    Stale = 2,       // the generation is not current
    Unreadable = 3,  // the runtime failed or answered out of range
};

struct DirectRelationDecisionRead {
    std::int32_t outcome = 3;      // DecisionReadOutcome
    std::uint32_t decision = 3;    // SendDecisionCode; 3 whenever outcome is not Found
    std::int64_t relationRevision = 0;  // 1 or more when Found, else 0
    std::int64_t decisionVersion = 0;   // 1 or more when Found, else 0
};

// The read of an outcome other than Found.
DirectRelationDecisionRead closedDecision(DecisionReadOutcome outcome);

// The decision result after the entry returned `returnCode`.
RuntimeResult<DirectRelationDecisionRead> readRelationDecisionResult(
    std::uint32_t returnCode, const VeskRuntimeReadDirectRelationDecisionResultV1& result);

}  // namespace vesk::kit
