#include "kit/runtime/crafted_history.h"

#include <algorithm>
#include <cstring>

namespace vesk::kit::testing {

VeskRuntimeTextSpan CraftedPage::span(const QByteArray& bytes) {
    if (bytes.isEmpty()) return VeskRuntimeTextSpan{0, 0};
    const VeskRuntimeTextSpan out{text.size(), static_cast<std::uint64_t>(bytes.size())};
    text.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return out;
}

VeskRuntimeHistoryItemV1& CraftedPage::message(const QByteArray& itemId, const QByteArray& orderKey,
                                               const QByteArray& messageId) {
    VeskRuntimeHistoryItemV1 row{};
    row.kind = VESK_RUNTIME_HISTORY_KIND_MESSAGE;
    row.itemId = span(itemId);
    row.messageId = span(messageId);
    row.conversationId = span(QByteArray(kCraftedChat));
    row.body = span("body " + itemId);
    row.createdAt = span("2026-12-18T10:00:00.000000Z");
    row.direction = VESK_RUNTIME_HISTORY_DIRECTION_INCOMING;
    row.state = 2;
    row.flags = messageId.isEmpty() ? 0U : static_cast<std::uint32_t>(VESK_RUNTIME_HISTORY_HAS_MESSAGE_ID);
    row.projectionId = span(itemId);
    row.orderKey = span(orderKey);
    row.revision = 1;
    rows.push_back(row);
    return rows.back();
}

VeskRuntimeHistoryItemV1& CraftedPage::attachment(const QByteArray& itemId, const QByteArray& orderKey,
                                                  const QByteArray& messageId, const QByteArray& metadata) {
    VeskRuntimeHistoryItemV1& row = message(itemId, orderKey, messageId);
    row.kind = VESK_RUNTIME_HISTORY_KIND_ATTACHMENT;
    row.body = VeskRuntimeTextSpan{0, 0};
    row.transferId = span("transfer-" + itemId);
    row.metadata = span(metadata);
    row.senderUserId = span("b2200000-0000-4000-8000-00000000000b");
    row.senderDeviceId = span("d2200000-0000-4000-8000-00000000000b");
    row.sourceByteLength = 4096;
    row.transferGeneration = 1;
    row.transferDirection = VESK_RUNTIME_HISTORY_DIRECTION_INCOMING;
    row.transferState = 10;
    row.actionFlags = 1U << 4;
    return row;
}

void CraftedPage::makeOutgoing(VeskRuntimeHistoryItemV1& row, std::uint32_t state) {
    row.direction = VESK_RUNTIME_HISTORY_DIRECTION_OUTGOING;
    row.transferDirection = VESK_RUNTIME_HISTORY_DIRECTION_OUTGOING;
    row.senderUserId = VeskRuntimeTextSpan{0, 0};
    row.senderDeviceId = VeskRuntimeTextSpan{0, 0};
    row.transferState = state;
    row.totalCiphertextBytes = 4125;
    row.bytesTransferred = 1000;
    row.uploadAttemptState = 2;
    row.uploadAttemptSequence = 3;
}

HistoryScript& historyScript() {
    static HistoryScript script;
    return script;
}

std::uint32_t scriptedHistoryPage(VeskRuntimeHandle*, const VeskRuntimeReadHistoryPageRequestV1* request,
                                  VeskRuntimeReadHistoryPageResultV1* result) {
    HistoryScript& script = historyScript();
    ++script.calls;
    if (request->itemCapacity == 0 && request->textCapacity == 0) ++script.firstCalls;
    if (script.returnCode != 0) return script.returnCode;
    const QByteArray cursor(request->anchor.data, static_cast<qsizetype>(request->anchor.length));
    const auto found = script.pages.find(cursor);
    if (found == script.pages.end()) {
        result->status = VESK_RUNTIME_HISTORY_REFUSED;
        return 0;
    }
    const CraftedPage& page = found->second;
    result->generation = script.generationEcho.value_or(request->generation);
    result->hasMore = script.hasMore.value_or(page.hasMore ? 1 : 0);
    result->itemCount = page.rows.size();
    result->itemCountAgain = script.growing ? request->itemCapacity + 1 : script.rowsNeeded.value_or(page.rows.size());
    result->textBytes = script.textBytes.value_or(page.text.size());
    *request->textNeeded = result->textBytes;
    if (script.status) {
        result->status = *script.status;
        return 0;
    }
    if (request->itemCapacity < result->itemCountAgain || request->textCapacity < result->textBytes) {
        result->status = VESK_RUNTIME_HISTORY_BUFFER_TOO_SMALL;
        return 0;
    }
    for (std::size_t index = 0; index < page.rows.size(); ++index) {
        VeskRuntimeHistoryItemV1 row = page.rows[index];
        if (row.generation == 0) row.generation = request->generation;
        request->items[index] = row;
    }
    if (!page.text.empty()) std::memcpy(request->textBuffer, page.text.data(), page.text.size());
    result->status = VESK_RUNTIME_HISTORY_WRITTEN;
    return 0;
}

RuntimeEntries craftedHistoryEntries() {
    RuntimeEntries entries;
    entries.readHistoryPageV1 = &scriptedHistoryPage;
    return entries;
}

std::uint32_t countedHistoryPage(VeskRuntimeHandle* handle, const VeskRuntimeReadHistoryPageRequestV1* request,
                                 VeskRuntimeReadHistoryPageResultV1* result) {
    HistoryScript& script = historyScript();
    ++script.calls;
    if (request->itemCapacity == 0 && request->textCapacity == 0) ++script.firstCalls;
    return vesk_runtime_handle_read_history_page_v1(handle, request, result);
}

RuntimeEntries countedHistoryEntries() {
    RuntimeEntries entries;
    entries.readHistoryPageV1 = &countedHistoryPage;
    return entries;
}

}  // namespace vesk::kit::testing
