/*
 * Asks the runtime for the send decision stored for a conversation and turns every doubtful answer
 * into a closed one. Runtime::readDirectRelationDecision checks its input, makes the call and
 * hands the raw result to readRelationDecisionResult, which accepts a found decision only if its
 * code and both revisions are in range. A missing handle, a bad conversation id and a failing
 * return code are failures; a stale generation or an unusable status is a successful read whose
 * value comes from closedDecision.
 */
#include "kit/runtime/relation_decision.h"

#include "kit/auth/send_decision_name.h"
#include "kit/numbers.h"
#include "kit/runtime/conversation_limits.h"
#include "kit/runtime/conversation_text_checks.h"
#include "kit/runtime/request_texts.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_call_frame.h"

namespace vesk::kit {
namespace {

// Stored revisions start at 1, so 0 stays free to mean that there is none.
bool isDecisionRevision(std::int64_t value) { return value >= 1 && value <= kMaxDecisionRevision; }

}  // namespace

DirectRelationDecisionRead closedDecision(DecisionReadOutcome outcome) {
    return DirectRelationDecisionRead{numberOf(outcome), numberOf(SendDecisionCode::NotAuthorized), 0, 0};
}

RuntimeResult<DirectRelationDecisionRead> readRelationDecisionResult(
    std::uint32_t returnCode, const VeskRuntimeReadDirectRelationDecisionResultV1& result) {
    using Result = RuntimeResult<DirectRelationDecisionRead>;
    if (auto failure = runtime_call::returnFailure(returnCode)) return Result::failed(*failure);
    switch (result.status) {
    case VESK_RUNTIME_DECISION_READ_FOUND:
        // One bad field discards the whole decision: an allowed code with relationRevision 0 is
        // answered as Unreadable, not as permission to send.
        if (runtime_call::statusWithin(result.decisionCode, numberOf(SendDecisionCode::Allowed),
                                       numberOf(SendDecisionCode::AccountDeleted)) &&
            isDecisionRevision(result.relationRevision) && isDecisionRevision(result.decisionVersion)) {
            return Result::success(DirectRelationDecisionRead{numberOf(DecisionReadOutcome::Found), result.decisionCode,
                                                              result.relationRevision, result.decisionVersion});
        }
        return Result::success(closedDecision(DecisionReadOutcome::Unreadable));
    case VESK_RUNTIME_DECISION_READ_NONE:
        return Result::success(closedDecision(DecisionReadOutcome::Absent));
    case VESK_RUNTIME_DECISION_READ_STALE:
        return Result::success(closedDecision(DecisionReadOutcome::Stale));
    default:
        // A status unknown here still answers a value, so the caller gets a closed decision
        // without handling a failure.
        return Result::success(closedDecision(DecisionReadOutcome::Unreadable));
    }
}

RuntimeResult<DirectRelationDecisionRead> Runtime::readDirectRelationDecision(const QString& conversationId,
                                                                              RuntimeGeneration generation) {
    using Result = RuntimeResult<DirectRelationDecisionRead>;
    // Must come before the generation check: checkGeneration also fails on a null handle, and
    // below each of its failures is answered as Stale.
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    if (!isConversationText(conversationId)) return Result::failed(runtime_call::invalidInput());
    if (checkGeneration(generation)) return Result::success(closedDecision(DecisionReadOutcome::Stale));
    // Owns the bytes that request.conversationId points to, so it has to live until the C call has
    // returned.
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeReadDirectRelationDecisionRequestV1>(1);
    request.generation = generation.value;
    request.conversationId = texts.text(conversationId);
    auto result = runtime_call::framed<VeskRuntimeReadDirectRelationDecisionResultV1>(1);
    const std::uint32_t returned = entries_.readDirectRelationDecisionV1(handle_, &request, &result);
    return readRelationDecisionResult(returned, result);
}

}  // namespace vesk::kit
