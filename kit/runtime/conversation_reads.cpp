#include "kit/runtime/conversation_reads.h"

#include "kit/http/value_checks.h"
#include "kit/runtime/conversation_limits.h"
#include "kit/runtime/conversation_text_checks.h"
#include "kit/runtime/request_texts.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_call_frame.h"
#include "kit/runtime/runtime_text.h"

#include <utility>
#include <vector>

namespace vesk::kit {
namespace {

// The status-only read entries: 1 and the second success status succeed, 5 is a stale generation.
std::optional<RuntimeFailure> readsStatus(std::uint32_t returned, std::uint32_t status, std::uint32_t otherSuccess) {
    if (auto failure = runtime_call::returnFailure(returned)) return failure;
    if (status == VESK_RUNTIME_READS_DONE || status == otherSuccess) return std::nullopt;
    if (status == VESK_RUNTIME_READS_STALE) return runtime_call::staleGeneration();
    return runtime_call::unexpectedStatus(status);
}

// `length` bytes of a field without terminator; nothing when the length exceeds the field.
std::optional<QString> countedField(const char* field, std::uint32_t length) {
    if (length > kMaxReadTimeBytes) return std::nullopt;
    return decodeRuntimeText(field, length);
}

// The entries with an optional value: status 1 gives what `found` makes of the result (nothing
// from it is MalformedAnswer), 3 the absent value, 5 StaleGeneration, any other UnexpectedStatus.
template <typename T, typename Found>
RuntimeResult<std::optional<T>> optionalRead(std::uint32_t returned, std::uint32_t status, const Found& found) {
    using Result = RuntimeResult<std::optional<T>>;
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    switch (status) {
    case VESK_RUNTIME_READS_DONE:
        if (std::optional<T> value = found()) return Result::success(std::move(value));
        return Result::failed(runtime_call::malformedAnswer(status));
    case VESK_RUNTIME_READS_NONE:
        return Result::success(std::nullopt);
    case VESK_RUNTIME_READS_STALE:
        return Result::failed(runtime_call::staleGeneration());
    default:
        return Result::failed(runtime_call::unexpectedStatus(status));
    }
}

}  // namespace

RuntimeResult<std::optional<ConversationReadPoint>> readPendingConversationReads(
    std::uint32_t returnCode, const VeskRuntimeListPendingConversationReadsResultV1& result) {
    return optionalRead<ConversationReadPoint>(returnCode, result.status, [&]() -> std::optional<ConversationReadPoint> {
        const std::optional<QString> conversation = countedField(result.conversationId, result.conversationIdLength);
        const std::optional<QString> readAt = countedField(result.readUpToAt, result.readUpToAtLength);
        const std::optional<QString> message = countedField(result.readUpToMessageId, result.readUpToMessageIdLength);
        if (!conversation || !readAt || !message || !isUuidText(*conversation) || readAt->isEmpty() ||
            !isUuidText(*message)) {
            return std::nullopt;
        }
        return ConversationReadPoint{*conversation, *readAt, *message};
    });
}

std::optional<RuntimeFailure> Runtime::recordConversationRead(const QString& conversationId, const QString& messageId,
                                                               const QString& readAt, RuntimeGeneration generation) {
    if (handle_ == nullptr) return runtime_call::noRuntime();
    if (!isConversationText(conversationId) || !isConversationText(messageId) || !isReadTime(readAt)) {
        return runtime_call::invalidInput();
    }
    if (auto failure = checkGeneration(generation)) return failure;
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeRecordConversationReadRequestV1>(1);
    request.generation = generation.value;
    request.conversationId = texts.text(conversationId);
    request.readUpToMessageId = texts.text(messageId);
    request.readUpToAt = texts.text(readAt);
    auto result = runtime_call::framed<VeskRuntimeRecordConversationReadResultV1>(1);
    const std::uint32_t returned = entries_.recordConversationReadV1(handle_, &request, &result);
    return readsStatus(returned, result.status, VESK_RUNTIME_READS_UNCHANGED);
}

RuntimeResult<std::vector<bool>> Runtime::recordConversationReads(const std::vector<ConversationReadPoint>& points,
                                                                 RuntimeGeneration generation) {
    using Result = RuntimeResult<std::vector<bool>>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    if (points.empty() || points.size() > kReadPointsPerCall) return Result::failed(runtime_call::invalidInput());
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    std::vector<bool> recorded(points.size(), false);
    RequestTexts texts;
    std::vector<VeskRuntimeServerReadPointV1> records;
    std::vector<std::size_t> sent;
    for (std::size_t index = 0; index < points.size(); ++index) {
        const ConversationReadPoint& point = points[index];
        if (!isConversationText(point.conversationId) || !isConversationText(point.messageId) ||
            !isReadTime(point.readAt)) {
            continue;
        }
        records.push_back(VeskRuntimeServerReadPointV1{texts.text(point.conversationId), texts.text(point.messageId),
                                                       texts.text(point.readAt)});
        sent.push_back(index);
    }
    if (records.empty()) return Result::success(std::move(recorded));
    std::vector<std::uint32_t> statuses(records.size(), 0);
    auto request = runtime_call::framed<VeskRuntimeRecordConversationReadsRequestV1>(1);
    request.generation = generation.value;
    request.points = records.data();
    request.pointCount = records.size();
    request.statuses = statuses.data();
    request.statusCapacity = statuses.size();
    auto result = runtime_call::framed<VeskRuntimeRecordConversationReadsResultV1>(1);
    const std::uint32_t returned = entries_.recordConversationReadsV1(handle_, &request, &result);
    if (auto failure = readsStatus(returned, result.status, VESK_RUNTIME_READS_DONE)) return Result::failed(*failure);
    for (std::size_t slot = 0; slot < sent.size(); ++slot) {
        recorded[sent[slot]] =
            statuses[slot] == VESK_RUNTIME_READS_DONE || statuses[slot] == VESK_RUNTIME_READS_UNCHANGED;
    }
    return Result::success(std::move(recorded));
}

std::optional<RuntimeFailure> Runtime::markConversationReadReported(const ConversationReadPoint& point,
                                                                     RuntimeGeneration generation) {
    if (auto failure = checkGeneration(generation)) return failure;
    if (!isUuidText(point.conversationId) || !isUuidText(point.messageId) || !isReadTime(point.readAt)) {
        return runtime_call::invalidInput();
    }
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeMarkConversationReadReportedRequestV1>(1);
    request.generation = generation.value;
    request.conversationId = texts.text(point.conversationId);
    request.readUpToAt = texts.text(point.readAt);
    request.readUpToMessageId = texts.text(point.messageId);
    auto result = runtime_call::framed<VeskRuntimeMarkConversationReadReportedResultV1>(1);
    const std::uint32_t returned = entries_.markConversationReadReportedV1(handle_, &request, &result);
    // 3: no stored point equals this one (it moved on, or is gone); nothing is left to mark.
    return readsStatus(returned, result.status, VESK_RUNTIME_READS_NONE);
}

RuntimeResult<bool> Runtime::recordMessageRead(const QString& conversationId, const QString& messageId,
                                               RuntimeGeneration generation) {
    using Result = RuntimeResult<bool>;
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    if (!isUuidText(conversationId) || !isUuidText(messageId)) return Result::failed(runtime_call::invalidInput());
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeRecordMessageReadRequestV1>(1);
    request.generation = generation.value;
    request.conversationId = texts.text(conversationId);
    request.messageId = texts.text(messageId);
    auto result = runtime_call::framed<VeskRuntimeRecordMessageReadResultV1>(1);
    const std::uint32_t returned = entries_.recordMessageReadV1(handle_, &request, &result);
    if (returned == VESK_RUNTIME_RETURN_RAN && result.status == VESK_RUNTIME_READS_NONE) return Result::success(false);
    if (auto failure = readsStatus(returned, result.status, VESK_RUNTIME_READS_UNCHANGED)) {
        return Result::failed(*failure);
    }
    return Result::success(true);
}

RuntimeResult<std::optional<ConversationReadPoint>> Runtime::pendingConversationReads(RuntimeGeneration generation) {
    using Result = RuntimeResult<std::optional<ConversationReadPoint>>;
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    // The trailing words of the request stay zero: the runtime answers at most one point.
    auto request = runtime_call::framed<VeskRuntimeListPendingConversationReadsRequestV1>(1);
    request.generation = generation.value;
    auto result = runtime_call::framed<VeskRuntimeListPendingConversationReadsResultV1>(1);
    const std::uint32_t returned = entries_.listPendingConversationReadsV1(handle_, &request, &result);
    return readPendingConversationReads(returned, result);
}

RuntimeResult<std::optional<std::int64_t>> Runtime::conversationHasUnread(const QString& conversationId,
                                                                         RuntimeGeneration generation) {
    using Result = RuntimeResult<std::optional<std::int64_t>>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    if (!isConversationText(conversationId)) return Result::failed(runtime_call::invalidInput());
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeReadConversationUnreadRequestV1>(1);
    request.generation = generation.value;
    request.conversationId = texts.text(conversationId);
    auto result = runtime_call::framed<VeskRuntimeReadConversationUnreadResultV1>(1);
    const std::uint32_t returned = entries_.readConversationUnreadV1(handle_, &request, &result);
    return optionalRead<std::int64_t>(returned, result.status, [&]() -> std::optional<std::int64_t> {
        if (result.unreadCount < 0) return std::nullopt;
        return result.unreadCount;
    });
}

}  // namespace vesk::kit
