#include "kit/runtime/conversation_removal.h"

#include "kit/runtime/conversation_limits.h"
#include "kit/runtime/conversation_text_checks.h"
#include "kit/runtime/request_texts.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_call_frame.h"

namespace vesk::kit {

std::optional<RuntimeFailure> removalResult(std::uint32_t returnCode, std::uint32_t status) {
    if (auto failure = runtime_call::returnFailure(returnCode)) return failure;
    if (status == VESK_RUNTIME_REMOVAL_DONE) return std::nullopt;
    if (status == VESK_RUNTIME_REMOVAL_STALE) return runtime_call::staleGeneration();
    return runtime_call::unexpectedStatus(status);
}

RuntimeResult<bool> Runtime::isConversationRemoved(const QString& conversationId, RuntimeGeneration generation) {
    using Result = RuntimeResult<bool>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    if (!isConversationText(conversationId)) return Result::failed(runtime_call::invalidInput());
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeReadConversationRemovalRequestV1>(1);
    request.generation = generation.value;
    request.conversationId = texts.text(conversationId);
    auto result = runtime_call::framed<VeskRuntimeReadConversationRemovalResultV1>(1);
    const std::uint32_t returned = entries_.readConversationRemovalV1(handle_, &request, &result);
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    switch (result.status) {
    case VESK_RUNTIME_REMOVAL_DONE:
        return Result::success(result.removed != 0);
    case VESK_RUNTIME_REMOVAL_NOT_REMOVED:
        return Result::success(false);
    case VESK_RUNTIME_REMOVAL_STALE:
        return Result::failed(runtime_call::staleGeneration());
    default:
        return Result::failed(runtime_call::unexpectedStatus(result.status));
    }
}

std::optional<RuntimeFailure> Runtime::presumeConversationRemoval(const QString& conversationId,
                                                                   RuntimeGeneration generation) {
    if (handle_ == nullptr) return runtime_call::noRuntime();
    if (!isConversationText(conversationId)) return runtime_call::invalidInput();
    if (auto failure = checkGeneration(generation)) return failure;
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimePresumeConversationRemovalRequestV1>(1);
    request.generation = generation.value;
    request.conversationId = texts.text(conversationId);
    auto result = runtime_call::framed<VeskRuntimePresumeConversationRemovalResultV1>(1);
    const std::uint32_t returned = entries_.presumeConversationRemovalV1(handle_, &request, &result);
    return removalResult(returned, result.status);
}

std::optional<RuntimeFailure> Runtime::recordConversationRemoval(const QString& conversationId,
                                                                  const QString& removedUpTo, const QString& messageId,
                                                                  RuntimeGeneration generation) {
    if (handle_ == nullptr) return runtime_call::noRuntime();
    if (!isConversationText(conversationId) || !isConversationText(removedUpTo) ||
        !isOptionalBoundedText(messageId, kMaxConversationTextBytes)) {
        return runtime_call::invalidInput();
    }
    if (auto failure = checkGeneration(generation)) return failure;
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeRecordConversationRemovalRequestV1>(1);
    request.generation = generation.value;
    request.conversationId = texts.text(conversationId);
    request.removedUpToAt = texts.text(removedUpTo);
    request.removedUpToMessageId = texts.text(messageId);
    auto result = runtime_call::framed<VeskRuntimeRecordConversationRemovalResultV1>(1);
    const std::uint32_t returned = entries_.recordConversationRemovalV1(handle_, &request, &result);
    return removalResult(returned, result.status);
}

std::optional<RuntimeFailure> Runtime::retireConversationRemoval(const QString& conversationId, const QString& laterThan,
                                                                  RuntimeGeneration generation) {
    if (handle_ == nullptr) return runtime_call::noRuntime();
    if (!isConversationText(conversationId) || !isOptionalBoundedText(laterThan, kMaxConversationTextBytes)) {
        return runtime_call::invalidInput();
    }
    if (auto failure = checkGeneration(generation)) return failure;
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeRetireConversationRemovalRequestV1>(1);
    request.generation = generation.value;
    request.conversationId = texts.text(conversationId);
    request.laterThan = texts.text(laterThan);
    auto result = runtime_call::framed<VeskRuntimeRetireConversationRemovalResultV1>(1);
    const std::uint32_t returned = entries_.retireConversationRemovalV1(handle_, &request, &result);
    return removalResult(returned, result.status);
}

}  // namespace vesk::kit
