/*
 * Turns hide, list and settle requests on message mutations into calls of the runtime's C entries,
 * and turns the answers into checked values. Each call checks the generation and the arguments,
 * fills a framed request, calls one entry and looks at the return code before the result's status.
 * An answer of the wrong shape becomes a failure, whereas a hide or completion the runtime turned
 * down still comes back as a success whose value the caller must inspect. A listed mutation is
 * later handed to the completion, and its id can serve as the next cursor.
 */
#include "kit/runtime/message_mutations.h"

#include "kit/http/value_checks.h"
#include "kit/numbers.h"
#include "kit/runtime/conversation_limits.h"
#include "kit/runtime/conversation_text_checks.h"
#include "kit/runtime/request_texts.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_call_frame.h"
#include "kit/runtime/runtime_text.h"

namespace vesk::kit {
namespace {

// `length` bytes of a 64-byte field without terminator; nothing beyond the field.
std::optional<QString> mutationField(const char* field, std::uint32_t length) {
    // The length is part of the runtime's answer, so it is compared before the decoder reads that
    // many bytes from the field.
    if (length > kMutationTextCapacity) return std::nullopt;
    return decodeRuntimeText(field, length);
}

// An overlong length, undecodable bytes and text that is no UUID all end as nullopt, so callers
// need a single test per id.
std::optional<QString> mutationUuid(const char* field, std::uint32_t length) {
    std::optional<QString> text = mutationField(field, length);
    if (!text || !isUuidText(*text)) return std::nullopt;
    return text;
}

}  // namespace

RuntimeResult<std::uint32_t> readHideResult(std::uint32_t returnCode, const VeskRuntimeCreateMessageMutationResultV1& result,
                                            const QString& mutationId) {
    using Result = RuntimeResult<std::uint32_t>;
    // The result struct is looked at only once the return code shows no failure.
    if (auto failure = runtime_call::returnFailure(returnCode)) return Result::failed(*failure);
    const std::uint32_t status = result.status;
    // Queued is 1 and AppliedHere is 7, so a status of 0 or 8 is malformed. The id length is
    // bounded for all seven statuses, also for those whose id is not read below.
    if (!runtime_call::statusWithin(status, numberOf(HideOutcome::Queued), numberOf(HideOutcome::AppliedHere)) ||
        result.mutationIdLength > kMutationTextCapacity) {
        return Result::failed(runtime_call::malformedAnswer(status));
    }
    // Only a queued hide must name a generation; the other statuses pass with 0.
    if (status == numberOf(HideOutcome::Queued) && result.generation == 0) {
        return Result::failed(runtime_call::malformedAnswer(status));
    }
    // For these two the runtime vouches for one particular mutation, so the echoed id must match
    // the requested one exactly. Statuses 3 to 7 skip the comparison.
    if (status == numberOf(HideOutcome::Queued) || status == numberOf(HideOutcome::Duplicate)) {
        const std::optional<QString> echoed = mutationField(result.mutationId, result.mutationIdLength);
        if (!echoed || *echoed != mutationId) return Result::failed(runtime_call::malformedAnswer(status));
    }
    // Success means the answer was well formed, not that the message is hidden: Conflicting comes
    // back here as the value 3.
    return Result::success(status);
}

RuntimeResult<std::optional<OutboundMessageMutation>> readOutboundMutationList(
    std::uint32_t returnCode, const VeskRuntimeListOutboundMessageMutationsResultV1& result,
    std::uint64_t bodyBytesNeeded, const QString& cursor) {
    using Result = RuntimeResult<std::optional<OutboundMessageMutation>>;
    if (auto failure = runtime_call::returnFailure(returnCode)) return Result::failed(*failure);
    switch (result.status) {
    case VESK_RUNTIME_LIST_MUTATION_FOUND:
        break;
    case VESK_RUNTIME_LIST_MUTATION_NONE:
        // An exhausted queue is a success holding no mutation, which callers must tell apart from
        // a failed result.
        return Result::success(std::nullopt);
    case VESK_RUNTIME_LIST_MUTATION_STALE:
        return Result::failed(runtime_call::staleGeneration());
    default:
        return Result::failed(runtime_call::unexpectedStatus(result.status));
    }
    // Decoding happens before any verdict; each of the three optionals is tested below before it
    // is dereferenced.
    const std::optional<QString> mutationId = mutationUuid(result.mutationId, result.mutationIdLength);
    const std::optional<QString> conversationId = mutationUuid(result.conversationId, result.conversationIdLength);
    const std::optional<QString> messageId = mutationUuid(result.messageId, result.messageIdLength);
    // A hide has no revision, artifact, body or device ids, so a single non-zero field among these
    // makes the answer malformed. The body size is checked twice, in the result and in the counter
    // the entry wrote.
    const bool hideOnly = result.kind == VESK_RUNTIME_MUTATION_HIDE && result.expectedRevision == 0 &&
                          result.carriesArtifact == 0 && result.payloadLength == 0 && bodyBytesNeeded == 0 &&
                          result.senderDeviceIdLength == 0 && result.recipientDeviceIdLength == 0;
    // The test for a missing mutation id must stay ahead of the cursor comparison, which
    // dereferences it. With an empty cursor that comparison cannot match, because the id has
    // already passed as a UUID.
    if (!hideOnly || result.generation == 0 || !mutationId || !conversationId || !messageId || *mutationId == cursor) {
        return Result::failed(runtime_call::malformedAnswer(result.status));
    }
    return Result::success(OutboundMessageMutation{*mutationId, *conversationId, *messageId, result.generation});
}

bool isValidMutationCompletion(const OutboundMessageMutation& mutation, std::uint32_t result, const QString& errorCode) {
    if (!runtime_call::statusWithin(result, numberOf(MutationResult::Accepted), numberOf(MutationResult::Refused))) {
        return false;
    }
    const bool accepted = result == numberOf(MutationResult::Accepted);
    // An error code must be present exactly when the result is not Accepted. Accepted with an
    // empty code gives true != true and passes; Accepted with a code, or RetryLater without one,
    // makes the sides differ and is rejected.
    if (accepted != errorCode.isEmpty() || !isOptionalBoundedText(errorCode, kMaxMutationErrorCodeBytes)) return false;
    // The conversation id is not checked because the completion request does not send it.
    return isUuidText(mutation.mutationId) && isUuidText(mutation.messageId) && mutation.generation != 0;
}

RuntimeResult<std::uint32_t> Runtime::hideMessage(const QString& conversationId, const QString& messageId,
                                                  const QString& mutationId, const QString& hiddenAt,
                                                  RuntimeGeneration generation) {
    using Result = RuntimeResult<std::uint32_t>;
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    if (!isUuidText(conversationId) || !isUuidText(messageId) || !isUuidText(mutationId) || !isReadTime(hiddenAt)) {
        return Result::failed(runtime_call::invalidInput());
    }
    // Declared ahead of the request and kept in scope past the entry call, since the request's
    // text fields are made from it.
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeCreateMessageMutationRequestV1>(1);
    request.generation = generation.value;
    request.kind = VESK_RUNTIME_MUTATION_HIDE;
    request.conversationId = texts.text(conversationId);
    request.messageId = texts.text(messageId);
    request.mutationId = texts.text(mutationId);
    request.usedAt = texts.text(hiddenAt);
    auto result = runtime_call::framed<VeskRuntimeCreateMessageMutationResultV1>(1);
    const std::uint32_t returned = entries_.createMessageMutationV1(handle_, &request, &result);
    // The id sent in the request is also the one the echo is compared with.
    return readHideResult(returned, result, mutationId);
}

RuntimeResult<std::optional<OutboundMessageMutation>> Runtime::listOutboundMessageMutations(
    const QString& cursor, RuntimeGeneration generation) {
    using Result = RuntimeResult<std::optional<OutboundMessageMutation>>;
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    // An empty cursor is accepted and starts the walk; anything else must be a UUID.
    if (!cursor.isEmpty() && !isUuidText(cursor)) return Result::failed(runtime_call::invalidInput());
    RequestTexts texts;
    // Starts at 0 so that an entry that leaves the counter alone reads as "no body". The request
    // holds its address, so it must live until the call returns.
    std::uint64_t bodyBytesNeeded = 0;
    auto request = runtime_call::framed<VeskRuntimeListOutboundMessageMutationsRequestV1>(1);
    request.generation = generation.value;
    request.cursor = texts.text(cursor);
    request.payloadLength = &bodyBytesNeeded;  // no body buffer: a hide carries none
    auto result = runtime_call::framed<VeskRuntimeListOutboundMessageMutationsResultV1>(1);
    const std::uint32_t returned = entries_.listOutboundMessageMutationsV1(handle_, &request, &result);
    return readOutboundMutationList(returned, result, bodyBytesNeeded, cursor);
}

RuntimeResult<std::uint32_t> Runtime::completeOutboundMessageMutation(const OutboundMessageMutation& mutation,
                                                                      std::uint32_t mutationResult,
                                                                      const QString& errorCode,
                                                                      RuntimeGeneration generation) {
    using Result = RuntimeResult<std::uint32_t>;
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    if (!isValidMutationCompletion(mutation, mutationResult, errorCode)) {
        return Result::failed(runtime_call::invalidInput());
    }
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeCompleteOutboundMessageMutationRequestV1>(1);
    request.generation = generation.value;
    // Two generations travel here: the one the caller works under now, and the one the mutation
    // was created under, which is passed back as it was listed.
    request.mutationGeneration = mutation.generation;
    request.outcome = mutationResult;
    request.serverRevision = 0;  // a hide has no revision
    request.mutationId = texts.text(mutation.mutationId);
    request.messageId = texts.text(mutation.messageId);
    request.errorCode = texts.text(errorCode);
    auto result = runtime_call::framed<VeskRuntimeCompleteOutboundMessageMutationResultV1>(1);
    const std::uint32_t returned = entries_.completeOutboundMessageMutationV1(handle_, &request, &result);
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    // Applied is 1 and ApplyFailed is 9; a status outside that range is malformed. NotFound, 5,
    // lies inside it and reaches the caller as a success value.
    if (!runtime_call::statusWithin(result.status, numberOf(MutationCompletion::Applied),
                                    numberOf(MutationCompletion::ApplyFailed))) {
        return Result::failed(runtime_call::malformedAnswer(result.status));
    }
    return Result::success(result.status);
}

}  // namespace vesk::kit
