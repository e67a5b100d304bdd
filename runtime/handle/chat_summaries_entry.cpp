// The C entry that reads what the chat list shows of many conversations at once: each one's newest
// shown item, unread count and removal, from one read of the store.
//
// The request is checked whole (the count, every id, both buffers and the text-needed pointer)
// before the runtime is called. Every summary and the whole text block are built before anything
// reaches the caller: a block that does not fit answers "buffer too small" with its size and
// writes no summary and no text. A newest item that fails the history's record checks makes that
// conversation's item part failed, as its own page would fail; the others still answer.
#include <vesk/runtime.h>

#include "composition/history_page_operation.h"
#include "core/enum_number.h"
#include "handle/entry_frame.h"
#include "handle/history_page_records.h"
#include "handle/stream_entry_support.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vesk::runtime {
namespace {

constexpr RequestFrame<VeskRuntimeReadChatSummariesRequestV1> kChatSummariesRequestFrame{
    kConversationStreamStructVersion};
constexpr ResultFrame<VeskRuntimeReadChatSummariesResultV1> kChatSummariesResultFrame{
    kConversationStreamStructVersion, &VeskRuntimeReadChatSummariesResultV1::status,
    numberOf(ChatSummariesStatus::invalid)};

std::optional<std::vector<std::string>> chatSummaryIds(const VeskRuntimeReadChatSummariesRequestV1& request) {
    if (request.conversationIds == nullptr || request.conversationCount == 0 ||
        request.conversationCount > VESK_RUNTIME_CHAT_SUMMARIES_MAX || request.summaries == nullptr ||
        request.summaryCapacity < request.conversationCount || request.textNeeded == nullptr ||
        (request.textCapacity != 0 && request.textBuffer == nullptr)) {
        return std::nullopt;
    }
    std::vector<std::string> ids;
    ids.reserve(static_cast<std::size_t>(request.conversationCount));
    for (std::uint64_t index = 0; index < request.conversationCount; ++index) {
        std::optional<std::string> id = requiredText(request.conversationIds[index]);
        if (!id) return std::nullopt;
        ids.push_back(std::move(*id));
    }
    return ids;
}

ChatPartStatus chatUnreadPartOf(ConversationReadStatus status) {
    switch (status) {
        case ConversationReadStatus::done: return ChatPartStatus::read;
        case ConversationReadStatus::none: return ChatPartStatus::none;
        default: return ChatPartStatus::failed;
    }
}

// One conversation's record; its item's texts are appended to `block`.
VeskRuntimeChatSummaryV1 chatSummaryRecord(const LocalChatSummary& chat, std::string_view conversationId,
                                           std::uint64_t generation, HistoryPageRecords& block) {
    VeskRuntimeChatSummaryV1 record{};
    record.itemStatus = numberOf(ChatPartStatus::failed);
    if (chat.newest.status == LocalHistoryPageStatus::ok && chat.newest.items.size() <= 1) {
        const std::size_t itemsBefore = block.items.size();
        const std::size_t textBefore = block.text.size();
        if (appendHistoryPageRecords(chat.newest.items, conversationId, generation, block)) {
            record.itemStatus = numberOf(ChatPartStatus::read);
            if (block.items.size() > itemsBefore) {
                record.hasItem = 1;
                record.item = block.items.back();
            }
        } else {
            block.items.resize(itemsBefore);
            block.text.resize(textBefore);
        }
    }
    record.unreadStatus = numberOf(chatUnreadPartOf(chat.unread.status));
    if (chat.unread.status == ConversationReadStatus::done) record.unreadCount = chat.unread.count;
    const bool removed = chat.removal.status == ConversationRemovalStatus::stored;
    const bool removalRead = removed || chat.removal.status == ConversationRemovalStatus::notRemoved;
    record.removalStatus = numberOf(removalRead ? ChatPartStatus::read : ChatPartStatus::failed);
    record.removed = removed ? 1 : 0;
    return record;
}

ChatSummariesStatus readChatSummaries(VeskRuntimeHandle& handle, const VeskRuntimeReadChatSummariesRequestV1& request,
                                      VeskRuntimeReadChatSummariesResultV1& out) {
    const std::optional<std::vector<std::string>> ids = chatSummaryIds(request);
    if (!ids) return ChatSummariesStatus::invalid;
    const LocalChatSummariesResult read = handle.composition->localChatSummaries(request.generation, *ids);
    switch (read.status) {
        case LocalHistoryPageStatus::ok: break;
        case LocalHistoryPageStatus::invalid: return ChatSummariesStatus::invalid;
        case LocalHistoryPageStatus::staleGeneration: return ChatSummariesStatus::stale;
        case LocalHistoryPageStatus::failed: return ChatSummariesStatus::failed;
    }
    if (read.chats.size() != ids->size()) return ChatSummariesStatus::failed;
    HistoryPageRecords block;
    std::vector<VeskRuntimeChatSummaryV1> records;
    records.reserve(ids->size());
    for (std::size_t index = 0; index < ids->size(); ++index) {
        records.push_back(chatSummaryRecord(read.chats[index], (*ids)[index], request.generation, block));
    }
    out.textBytes = block.text.size();
    *request.textNeeded = block.text.size();
    if (request.textCapacity < block.text.size()) return ChatSummariesStatus::bufferTooSmall;
    std::copy(block.text.begin(), block.text.end(), request.textBuffer);
    std::copy(records.begin(), records.end(), request.summaries);
    return ChatSummariesStatus::written;
}

}  // namespace
}  // namespace vesk::runtime

extern "C" std::uint32_t vesk_runtime_handle_read_chat_summaries_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeReadChatSummariesRequestV1* request,
    VeskRuntimeReadChatSummariesResultV1* result) {
    namespace runtime = vesk::runtime;
    return runtime::runHandleEntry(
        handle, request, runtime::kChatSummariesRequestFrame, result, runtime::kChatSummariesResultFrame,
        [handle, request](VeskRuntimeReadChatSummariesResultV1& out) {
            if (!handle->composition) return runtime::EntryReturn::nullPointer;
            try {
                out.status = runtime::numberOf(runtime::readChatSummaries(*handle, *request, out));
            } catch (...) {
                out.status = runtime::numberOf(runtime::ChatSummariesStatus::failed);
                out.textBytes = 0;
            }
            return runtime::EntryReturn::ran;
        });
}
