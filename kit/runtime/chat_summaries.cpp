// Runtime::readChatSummaries: one call of vesk_runtime_handle_read_chat_summaries_v2 for up to
// kChatSummariesPerCall chats. The first call offers kChatSummaryTextGuessBytes of text per chat;
// an answer that needs more (within kMaxChatSummaryTextBytes per chat) is read once more with a
// buffer of exactly the reported size. Each newest item is mapped by the history page's own rules
// (mapHistoryRows over its one row), so the chat list and the conversation view see the same item;
// a revoked time is a present text span of the same buffer, read only beside a read item.
#include "kit/http/value_checks.h"
#include "kit/runtime/conversation_limits.h"
#include "kit/runtime/history_rows.h"
#include "kit/runtime/request_texts.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_call_frame.h"

#include <algorithm>
#include <vector>

namespace vesk::kit {
namespace {

constexpr std::uint32_t kChatSummariesVersion = 2;

using SummariesResult = RuntimeResult<std::vector<LocalChatState>>;

bool chatPartKnown(std::uint32_t status) {
    return status == VESK_RUNTIME_CHAT_PART_READ || status == VESK_RUNTIME_CHAT_PART_NONE ||
           status == VESK_RUNTIME_CHAT_PART_FAILED;
}

bool readOrFailed(std::uint32_t status) {
    return status == VESK_RUNTIME_CHAT_PART_READ || status == VESK_RUNTIME_CHAT_PART_FAILED;
}

// One record's state; none when a word breaks the entry's rules.
std::optional<LocalChatState> chatStateOf(const VeskRuntimeChatSummaryV2& whole, const std::vector<char>& text,
                                          const QString& chatId, std::uint64_t generation) {
    const VeskRuntimeChatSummaryV1& record = whole.summary;
    const bool itemRead = record.itemStatus == VESK_RUNTIME_CHAT_PART_READ;
    const bool revokedRead = whole.revokedStatus == VESK_RUNTIME_CHAT_PART_READ;
    if (!readOrFailed(record.itemStatus) || record.hasItem > 1 || (record.hasItem == 1 && !itemRead) ||
        !chatPartKnown(record.unreadStatus) || !readOrFailed(record.removalStatus) || record.removed > 1 ||
        record.reserved0 != 0 || !readOrFailed(whole.revokedStatus) || (revokedRead && !itemRead) ||
        whole.reserved0 != 0) {
        return std::nullopt;
    }
    HistorySpanReader reader(text.data(), text.size());
    QString revokedAt = revokedRead ? reader.optionalText(whole.revokedAt) : reader.text(whole.revokedAt, false);
    if (reader.failed()) return std::nullopt;
    LocalChatState state;
    state.itemRead = itemRead;
    if (record.hasItem == 1) {
        std::optional<LocalItemPage> page =
            mapHistoryRows(&record.item, 1, text.data(), text.size(), chatId, generation, false);
        // As a page that breaks a rule: this chat's item is not read, the others stand.
        if (page) {
            state.latestItem = std::move(page->items.front());
        } else {
            state.itemRead = false;
        }
    }
    if (record.unreadStatus == VESK_RUNTIME_CHAT_PART_READ && record.unreadCount >= 0) {
        state.unreadCount = record.unreadCount;
    }
    state.removed = record.removalStatus == VESK_RUNTIME_CHAT_PART_READ && record.removed == 1;
    if (state.itemRead && !revokedAt.isEmpty()) state.revokedAt = std::move(revokedAt);
    return state;
}

}  // namespace

SummariesResult Runtime::readChatSummaries(const QList<QString>& chatIds, RuntimeGeneration generation) {
    if (handle_ == nullptr) return SummariesResult::failed(runtime_call::noRuntime());
    if (chatIds.isEmpty() || static_cast<std::uint64_t>(chatIds.size()) > kChatSummariesPerCall ||
        !std::all_of(chatIds.begin(), chatIds.end(), [](const QString& id) { return isUuidText(id); })) {
        return SummariesResult::failed(runtime_call::invalidInput());
    }
    if (auto failure = checkGeneration(generation)) return SummariesResult::failed(*failure);

    RequestTexts texts;
    std::vector<VeskRuntimeText> ids;
    ids.reserve(static_cast<std::size_t>(chatIds.size()));
    for (const QString& id : chatIds) ids.push_back(texts.text(id));
    std::vector<VeskRuntimeChatSummaryV2> records(ids.size());
    std::vector<char> text(ids.size() * kChatSummaryTextGuessBytes);
    std::uint64_t textNeeded = 0;
    auto result = runtime_call::framed<VeskRuntimeReadChatSummariesResultV2>(kChatSummariesVersion);
    const auto call = [&] {
        auto request = runtime_call::framed<VeskRuntimeReadChatSummariesRequestV2>(kChatSummariesVersion);
        request.generation = generation.value;
        request.conversationIds = ids.data();
        request.conversationCount = ids.size();
        request.summaries = records.data();
        request.summaryCapacity = records.size();
        request.textBuffer = text.data();
        request.textCapacity = text.size();
        request.textNeeded = &textNeeded;
        runtime_call::fillHeader(result, kChatSummariesVersion);
        return entries_.readChatSummariesV2(handle_, &request, &result);
    };
    std::uint32_t returned = call();
    if (auto failure = runtime_call::returnFailure(returned)) return SummariesResult::failed(*failure);
    if (result.status == VESK_RUNTIME_CHAT_SUMMARIES_BUFFER_TOO_SMALL && result.textBytes > text.size() &&
        result.textBytes <= ids.size() * kMaxChatSummaryTextBytes) {
        text.assign(static_cast<std::size_t>(result.textBytes), '\0');
        textNeeded = 0;
        returned = call();
        if (auto failure = runtime_call::returnFailure(returned)) return SummariesResult::failed(*failure);
    }
    switch (result.status) {
    case VESK_RUNTIME_CHAT_SUMMARIES_WRITTEN:
        break;
    case VESK_RUNTIME_CHAT_SUMMARIES_STALE:
        return SummariesResult::failed(runtime_call::staleGeneration());
    default:
        return SummariesResult::failed(runtime_call::unexpectedStatus(result.status));
    }
    if (result.textBytes > text.size() || textNeeded != result.textBytes || result.reserved2 != 0) {
        return SummariesResult::failed(runtime_call::malformedAnswer(result.status));
    }
    text.resize(static_cast<std::size_t>(result.textBytes));
    std::vector<LocalChatState> states;
    states.reserve(records.size());
    for (std::size_t index = 0; index < records.size(); ++index) {
        std::optional<LocalChatState> state =
            chatStateOf(records[index], text, chatIds[static_cast<qsizetype>(index)], generation.value);
        if (!state) return SummariesResult::failed(runtime_call::malformedAnswer(result.status));
        states.push_back(std::move(*state));
    }
    return SummariesResult::success(std::move(states));
}

}  // namespace vesk::kit
