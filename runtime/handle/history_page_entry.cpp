// The C entry that reads one page of a conversation's local history.
//
// The result carries the request's generation from the start. The request is checked whole
// (views, limit, reserved2, the text-needed pointer, a buffer for every non-zero capacity) before
// the runtime is called. The page is built and checked completely before anything reaches the
// caller's buffers: a page that does not fit answers "buffer too small" with its counts and
// text bytes, and writes no item and no text. The anchor is an item id, never an order key.
#include <vesk/runtime.h>

#include "composition/history_page_operation.h"
#include "core/enum_number.h"
#include "handle/entry_frame.h"
#include "handle/history_page_records.h"
#include "handle/stream_entry_support.h"

#include <algorithm>

namespace vesk::runtime {
namespace {

constexpr RequestFrame<VeskRuntimeReadHistoryPageRequestV1> kHistoryRequestFrame{kConversationStreamStructVersion};
constexpr ResultFrame<VeskRuntimeReadHistoryPageResultV1> kHistoryResultFrame{
    kConversationStreamStructVersion, &VeskRuntimeReadHistoryPageResultV1::status,
    numberOf(HistoryPageStatus::invalid)};

bool validBuffers(const VeskRuntimeReadHistoryPageRequestV1& request) {
    return request.textNeeded != nullptr && (request.itemCapacity == 0 || request.items != nullptr) &&
           (request.textCapacity == 0 || request.textBuffer != nullptr);
}

HistoryPageStatus historyFailureStatusOf(LocalHistoryPageStatus status) {
    switch (status) {
        case LocalHistoryPageStatus::invalid: return HistoryPageStatus::refused;
        case LocalHistoryPageStatus::staleGeneration: return HistoryPageStatus::stale;
        case LocalHistoryPageStatus::ok:
        case LocalHistoryPageStatus::failed: break;
    }
    return HistoryPageStatus::failed;
}

EntryReturn readPage(VeskRuntimeHandle& handle, const VeskRuntimeReadHistoryPageRequestV1& request,
                     VeskRuntimeReadHistoryPageResultV1& out) {
    const std::optional<std::string> conversationId = requiredText(request.conversationId);
    std::optional<std::string> anchor;
    if (!conversationId || !optionalText(request.anchor, kStreamTextMaxBytes, anchor) || request.limit == 0 ||
        request.limit > VESK_RUNTIME_HISTORY_PAGE_MAX || request.reserved2 != 0 || !validBuffers(request)) {
        return EntryReturn::ran;
    }
    const LocalItemHistoryPageResult page = handle.composition->localItemHistoryPage(
        request.generation, *conversationId, anchor, request.limit);
    if (page.status != LocalHistoryPageStatus::ok) {
        out.status = numberOf(historyFailureStatusOf(page.status));
        return EntryReturn::ran;
    }
    const std::optional<HistoryPageRecords> records =
        historyPageRecords(page.items, *conversationId, request.generation);
    if (!records) {
        out.status = numberOf(HistoryPageStatus::failed);
        return EntryReturn::ran;
    }
    const std::uint64_t itemCount = records->items.size();
    const std::uint64_t textBytes = records->text.size();
    out.itemCount = itemCount;
    out.itemCountAgain = itemCount;
    out.textBytes = textBytes;
    out.hasMore = page.hasMore ? 1 : 0;
    *request.textNeeded = textBytes;
    if (request.itemCapacity < itemCount || request.textCapacity < textBytes ||
        (itemCount != 0 && request.items == nullptr)) {
        out.status = numberOf(HistoryPageStatus::bufferTooSmall);
        return EntryReturn::ran;
    }
    std::copy(records->text.begin(), records->text.end(), request.textBuffer);
    std::copy(records->items.begin(), records->items.end(), request.items);
    out.status = numberOf(HistoryPageStatus::written);
    return EntryReturn::ran;
}

}  // namespace
}  // namespace vesk::runtime

using namespace vesk::runtime;

extern "C" std::uint32_t vesk_runtime_handle_read_history_page_v1(VeskRuntimeHandle* handle,
                                                                  const VeskRuntimeReadHistoryPageRequestV1* request,
                                                                  VeskRuntimeReadHistoryPageResultV1* result) {
    return runHandleEntry(handle, request, kHistoryRequestFrame, result, kHistoryResultFrame,
                          [handle, request](VeskRuntimeReadHistoryPageResultV1& out) {
                              out.generation = request->generation;
                              if (!handle->composition) return EntryReturn::nullPointer;
                              try {
                                  return readPage(*handle, *request, out);
                              } catch (...) {
                                  out.status = numberOf(HistoryPageStatus::failed);
                                  return EntryReturn::ran;
                              }
                          });
}
