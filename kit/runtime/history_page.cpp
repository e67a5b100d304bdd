// Runtime::readHistoryPage: one page of a conversation's local history through the two-call
// protocol of vesk_runtime_handle_read_history_page_v1. The first call has no buffers; a page that
// does not fit answers its row count and text bytes, and (within 50 rows and 1.5 MiB) both buffers
// are made exactly that size for one more call. The buffers belong to the call; nothing is kept.
// Runtime::lookUpMessage: the one call of vesk_runtime_handle_look_up_message_v1.
#include "kit/http/value_checks.h"
#include "kit/runtime/conversation_limits.h"
#include "kit/runtime/conversation_text_checks.h"
#include "kit/runtime/history_rows.h"
#include "kit/runtime/request_texts.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_call_frame.h"
#include "kit/runtime/runtime_text.h"

#include <vector>

namespace vesk::kit {
namespace {

// Used for the request and for the result header alike, so both sides of one call name the same
// version.
constexpr std::uint32_t kHistoryPageVersion = 1;
constexpr std::uint32_t kMessageLookupVersion = 1;

using PageResult = RuntimeResult<LocalItemPage>;

}  // namespace

// Makes one call with whatever buffers it is given: empty vectors go out as null with capacity 0,
// which is how readHistoryPage asks for sizes first. The request points into `rows`, `text` and
// `textNeeded`, so none of them may be resized while the entry runs. The raw return code goes back
// unread; the caller must check it before it looks at `result`.
std::uint32_t Runtime::localItemHistoryPage(const QString& conversationId, const QString& cursor,
                                            RuntimeGeneration generation, std::vector<VeskRuntimeHistoryItemV1>& rows,
                                            std::vector<char>& text, std::uint64_t& textNeeded,
                                            VeskRuntimeReadHistoryPageResultV1& result) {
    // The request's text fields are made through `texts`, so it has to live until the entry has
    // returned.
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeReadHistoryPageRequestV1>(kHistoryPageVersion);
    request.generation = generation.value;
    request.conversationId = texts.text(conversationId);
    request.anchor = texts.text(cursor);
    // The same full-page limit goes out on both calls, so the sizes answered to the first still
    // describe what the second asks for.
    request.limit = static_cast<std::uint32_t>(kHistoryPageRows);
    // data() of an empty vector may be null or not, so null is chosen explicitly.
    request.items = rows.empty() ? nullptr : rows.data();
    request.itemCapacity = rows.size();
    request.textBuffer = text.empty() ? nullptr : text.data();
    request.textCapacity = text.size();
    request.textNeeded = &textNeeded;
    // Both calls share one result object, so its header is set again before each of them.
    runtime_call::fillHeader(result, kHistoryPageVersion);
    return entries_.readHistoryPageV1(handle_, &request, &result);
}

PageResult Runtime::readHistoryPage(const QString& conversationId, const QString& cursor,
                                    RuntimeGeneration generation) {
    if (handle_ == nullptr) return PageResult::failed(runtime_call::noRuntime());
    // Input is checked before the generation, so a malformed id is reported as invalid input even
    // when the generation is stale as well. The cursor has the same byte bound that mapHistoryRows
    // puts on a row's itemId.
    if (!isUuidText(conversationId) || !isOptionalBoundedText(cursor, kMaxHistoryItemIdBytes)) {
        return PageResult::failed(runtime_call::invalidInput());
    }
    if (auto failure = checkGeneration(generation)) return PageResult::failed(*failure);

    std::vector<VeskRuntimeHistoryItemV1> rows;
    std::vector<char> text;
    std::uint64_t textNeeded = 0;
    VeskRuntimeReadHistoryPageResultV1 result;
    std::uint32_t returned = localItemHistoryPage(conversationId, cursor, generation, rows, text, textNeeded, result);
    if (auto failure = runtime_call::returnFailure(returned)) return PageResult::failed(*failure);
    // The sizes are held to their limits before anything is allocated from them. There is one
    // further call at most: sizes over a limit, or a second "too small", reach the default case
    // below and fail as an unexpected status.
    if (result.status == VESK_RUNTIME_HISTORY_BUFFER_TOO_SMALL && result.itemCountAgain <= kHistoryPageRows &&
        result.textBytes <= kMaxHistoryTextBytes) {
        // An answer of 3 rows and 420 bytes gives 3 zeroed rows and 420 zero bytes.
        rows.assign(static_cast<std::size_t>(result.itemCountAgain), VeskRuntimeHistoryItemV1{});
        text.assign(static_cast<std::size_t>(result.textBytes), '\0');
        // Cleared so that a count left by the first call cannot pass for the second call's answer.
        textNeeded = 0;
        returned = localItemHistoryPage(conversationId, cursor, generation, rows, text, textNeeded, result);
        if (auto failure = runtime_call::returnFailure(returned)) return PageResult::failed(*failure);
    }
    switch (result.status) {
    case VESK_RUNTIME_HISTORY_WRITTEN:
        break;
    case VESK_RUNTIME_HISTORY_STALE:
        return PageResult::failed(runtime_call::staleGeneration());
    default:
        return PageResult::failed(runtime_call::unexpectedStatus(result.status));
    }
    // Fewer rows than the buffer holds are accepted, but the text must match exactly: with 420
    // bytes made, both textNeeded and textBytes must be 420. When the first call already answered
    // "written", both buffers are empty, so only a page with no rows and no text gets through.
    if (rows.size() < result.itemCount || text.size() != textNeeded || text.size() != result.textBytes ||
        result.generation != generation.value || result.hasMore > 1) {
        return PageResult::failed(runtime_call::malformedAnswer(result.status));
    }
    // The stated itemCount is passed, not rows.size(), so unused rows at the end of the buffer are
    // not mapped.
    std::optional<LocalItemPage> page =
        mapHistoryRows(rows.data(), static_cast<std::size_t>(result.itemCount), text.data(), text.size(),
                       conversationId, generation.value, result.hasMore == 1);
    if (!page) return PageResult::failed(runtime_call::malformedAnswer(result.status));
    return PageResult::success(std::move(*page));
}

// Finds which conversation a message belongs to, its direction and its sender. An unknown message
// is a success without a value; failures are kept for a missing runtime, bad input, a stale
// generation or an answer that breaks the rules.
RuntimeResult<std::optional<LocalMessageOrigin>> Runtime::lookUpMessage(const QString& messageId,
                                                                        RuntimeGeneration generation) {
    using Result = RuntimeResult<std::optional<LocalMessageOrigin>>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    if (!isUuidText(messageId)) return Result::failed(runtime_call::invalidInput());
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeLookUpMessageRequestV1>(kMessageLookupVersion);
    request.generation = generation.value;
    request.messageId = texts.text(messageId);
    auto result = runtime_call::framed<VeskRuntimeLookUpMessageResultV1>(kMessageLookupVersion);
    const std::uint32_t returned = entries_.lookUpMessageV1(handle_, &request, &result);
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    switch (result.status) {
    case VESK_RUNTIME_MESSAGE_LOOKUP_FOUND:
        break;
    case VESK_RUNTIME_MESSAGE_LOOKUP_NONE:
        return Result::success(std::nullopt);
    case VESK_RUNTIME_MESSAGE_LOOKUP_STALE:
        return Result::failed(runtime_call::staleGeneration());
    default:
        return Result::failed(runtime_call::unexpectedStatus(result.status));
    }
    // The length comes from the runtime, so it is compared with the array's size before the
    // decoder reads that many bytes. A length that is too large becomes a missing text, which the
    // check below refuses.
    const std::optional<QString> conversation =
        result.conversationIdLength <= sizeof result.conversationId
            ? decodeRuntimeText(result.conversationId, result.conversationIdLength)
            : std::nullopt;
    const std::optional<QString> sender = result.senderUserIdLength <= sizeof result.senderUserId
                                              ? decodeRuntimeText(result.senderUserId, result.senderUserIdLength)
                                              : std::nullopt;
    const bool incoming = result.direction == VESK_RUNTIME_HISTORY_DIRECTION_INCOMING;
    // The conversation must be non-empty, while the sender only has to decode. A direction that is
    // neither of the two known values is refused here, so below "not incoming" can only mean
    // outgoing.
    if (!conversation || !sender || conversation->isEmpty() ||
        (!incoming && result.direction != VESK_RUNTIME_HISTORY_DIRECTION_OUTGOING)) {
        return Result::failed(runtime_call::malformedAnswer(result.status));
    }
    return Result::success(
        LocalMessageOrigin{*conversation, incoming ? ItemDirection::Incoming : ItemDirection::Outgoing, *sender});
}

}  // namespace vesk::kit
