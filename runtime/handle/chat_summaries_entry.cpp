// The C entries that read what the chat list shows of many conversations at once: each one's
// newest shown item, unread count and removal, from one read of the store; version 2 adds the
// created time of the newest revoked message not older than that item.
//
// The request is checked whole (the count, every id, both buffers and the text-needed pointer)
// before the runtime is called. Every summary and the whole text block are built before anything
// reaches the caller: a block that does not fit answers "buffer too small" with its size and
// writes no summary and no text. A newest item that fails the history's record checks makes that
// conversation's item part failed, as its own page would fail, and its revoked part with it; the
// others still answer. Version 1 answers the same records without their revoked part, and its
// text block holds no revoked time.
#include <vesk/runtime.h>

#include "composition/history_page_operation.h"
#include "core/enum_number.h"
#include "handle/entry_frame.h"
#include "handle/history_page_records.h"
#include "handle/stream_entry_support.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

namespace vesk::runtime {
namespace {

constexpr std::uint32_t kChatSummariesRevokedVersion = 2;

constexpr RequestFrame<VeskRuntimeReadChatSummariesRequestV1> kChatSummariesRequestFrame{
    kConversationStreamStructVersion};
constexpr ResultFrame<VeskRuntimeReadChatSummariesResultV1> kChatSummariesResultFrame{
    kConversationStreamStructVersion, &VeskRuntimeReadChatSummariesResultV1::status,
    numberOf(ChatSummariesStatus::invalid)};
constexpr RequestFrame<VeskRuntimeReadChatSummariesRequestV2> kRevokedSummariesRequestFrame{
    kChatSummariesRevokedVersion};
constexpr ResultFrame<VeskRuntimeReadChatSummariesResultV2> kRevokedSummariesResultFrame{
    kChatSummariesRevokedVersion, &VeskRuntimeReadChatSummariesResultV2::status,
    numberOf(ChatSummariesStatus::invalid)};

template <typename Request>
std::optional<std::vector<std::string>> chatSummaryIds(const Request& request) {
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

// One conversation's version 1 record; its item's texts are appended to `block`.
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

// The version 2 record: the revoked part is read only beside a read item, and its text follows
// the item's in `block`.
VeskRuntimeChatSummaryV2 revokedSummaryRecord(const LocalChatSummary& chat, std::string_view conversationId,
                                              std::uint64_t generation, HistoryPageRecords& block) {
    VeskRuntimeChatSummaryV2 record{};
    record.summary = chatSummaryRecord(chat, conversationId, generation, block);
    const bool itemRead = record.summary.itemStatus == numberOf(ChatPartStatus::read);
    record.revokedStatus = numberOf(itemRead && chat.revoked.read ? ChatPartStatus::read : ChatPartStatus::failed);
    if (itemRead && chat.revoked.read && chat.revoked.createdAt) {
        record.revokedAt = VeskRuntimeTextSpan{block.text.size(), chat.revoked.createdAt->size()};
        block.text.insert(block.text.end(), chat.revoked.createdAt->begin(), chat.revoked.createdAt->end());
    }
    return record;
}

template <typename Record>
Record summaryRecord(const LocalChatSummary& chat, std::string_view conversationId, std::uint64_t generation,
                     HistoryPageRecords& block) {
    if constexpr (std::is_same_v<Record, VeskRuntimeChatSummaryV2>) {
        return revokedSummaryRecord(chat, conversationId, generation, block);
    } else {
        return chatSummaryRecord(chat, conversationId, generation, block);
    }
}

// Request names the summaries' version through its summaries pointer.
template <typename Request, typename Result>
ChatSummariesStatus readChatSummaries(VeskRuntimeHandle& handle, const Request& request, Result& out) {
    using Record = std::remove_pointer_t<decltype(request.summaries)>;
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
    std::vector<Record> records;
    records.reserve(ids->size());
    for (std::size_t index = 0; index < ids->size(); ++index) {
        records.push_back(summaryRecord<Record>(read.chats[index], (*ids)[index], request.generation, block));
    }
    out.textBytes = block.text.size();
    *request.textNeeded = block.text.size();
    if (request.textCapacity < block.text.size()) return ChatSummariesStatus::bufferTooSmall;
    std::copy(block.text.begin(), block.text.end(), request.textBuffer);
    std::copy(records.begin(), records.end(), request.summaries);
    return ChatSummariesStatus::written;
}

template <typename Request, typename Result>
std::uint32_t chatSummariesEntry(VeskRuntimeHandle* handle, const Request* request,
                                 const RequestFrame<Request>& requestFrame, Result* result,
                                 const ResultFrame<Result>& resultFrame) {
    return runHandleEntry(handle, request, requestFrame, result, resultFrame,
                          [handle, request](Result& out) {
                              if (!handle->composition) return EntryReturn::nullPointer;
                              try {
                                  out.status = numberOf(readChatSummaries(*handle, *request, out));
                              } catch (...) {
                                  out.status = numberOf(ChatSummariesStatus::failed);
                                  out.textBytes = 0;
                              }
                              return EntryReturn::ran;
                          });
}

}  // namespace
}  // namespace vesk::runtime

extern "C" std::uint32_t vesk_runtime_handle_read_chat_summaries_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeReadChatSummariesRequestV1* request,
    VeskRuntimeReadChatSummariesResultV1* result) {
    namespace runtime = vesk::runtime;
    return runtime::chatSummariesEntry(handle, request, runtime::kChatSummariesRequestFrame, result,
                                       runtime::kChatSummariesResultFrame);
}

extern "C" std::uint32_t vesk_runtime_handle_read_chat_summaries_v2(
    VeskRuntimeHandle* handle, const VeskRuntimeReadChatSummariesRequestV2* request,
    VeskRuntimeReadChatSummariesResultV2* result) {
    namespace runtime = vesk::runtime;
    return runtime::chatSummariesEntry(handle, request, runtime::kRevokedSummariesRequestFrame, result,
                                       runtime::kRevokedSummariesResultFrame);
}
