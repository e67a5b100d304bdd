/*
 * Builds history pages in memory and answers them through functions with the runtime's own entry
 * signatures. CraftedPage packs the texts of its rows into one string and keeps offsets into it;
 * the page entry finds a page by the request's anchor, applies the script's overrides and copies
 * rows and text out. The summaries entry instead calls the real runtime first, then grafts the
 * last row of the newest crafted page onto kCraftedChat's summary. The entry functions share the
 * one script of historyScript(): a test fills it before the calls and reads the counters after
 * them.
 */
#include "kit/runtime/crafted_history.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vesk::kit::testing {

VeskRuntimeTextSpan CraftedPage::span(const QByteArray& bytes) {
    if (bytes.isEmpty()) return VeskRuntimeTextSpan{0, 0};
    // The offset is taken before the append, so it is where the new bytes will start: 36 bytes
    // into an empty text give (0, 36), and the next span starts at 36. Offsets, unlike pointers,
    // stay right when the string reallocates.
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
    // The flag follows the id, so a row starts out consistent; a test that wants them to disagree
    // edits the returned row.
    row.flags = messageId.isEmpty() ? 0U : static_cast<std::uint32_t>(VESK_RUNTIME_HISTORY_HAS_MESSAGE_ID);
    row.projectionId = span(itemId);
    row.orderKey = span(orderKey);
    row.revision = 1;
    rows.push_back(row);
    // The reference points into the vector, so adding another row to the same page may invalidate
    // it. Finish editing a row before adding the next.
    return rows.back();
}

VeskRuntimeHistoryItemV1& CraftedPage::attachment(const QByteArray& itemId, const QByteArray& orderKey,
                                                  const QByteArray& messageId, const QByteArray& metadata) {
    VeskRuntimeHistoryItemV1& row = message(itemId, orderKey, messageId);
    row.kind = VESK_RUNTIME_HISTORY_KIND_ATTACHMENT;
    // Only the span is dropped: the "body ..." bytes that message() appended stay in the page's
    // text and still count in its size.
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

// Needs no page, because it only sets numbers and clears spans. The source length is left alone,
// so the 4096 set by attachment() remains.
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
    // Built on the first call and kept until the process ends, so whatever one test leaves in it
    // is seen by the next.
    static HistoryScript script;
    return script;
}

std::uint32_t scriptedHistoryPage(VeskRuntimeHandle*, const VeskRuntimeReadHistoryPageRequestV1* request,
                                  VeskRuntimeReadHistoryPageResultV1* result) {
    HistoryScript& script = historyScript();
    // Counted before anything can fail, so refused calls and those with a scripted return code are
    // included.
    ++script.calls;
    if (request->itemCapacity == 0 && request->textCapacity == 0) ++script.firstCalls;
    if (script.returnCode != 0) return script.returnCode;
    // A null anchor gives an empty QByteArray, which compares equal to the newest page's key.
    const QByteArray cursor(request->anchor.data, static_cast<qsizetype>(request->anchor.length));
    const auto found = script.pages.find(cursor);
    // An unknown cursor is refused before any count or size is written.
    if (found == script.pages.end()) {
        result->status = VESK_RUNTIME_HISTORY_REFUSED;
        return 0;
    }
    const CraftedPage& page = found->second;
    result->generation = script.generationEcho.value_or(request->generation);
    result->hasMore = script.hasMore.value_or(page.hasMore ? 1 : 0);
    result->itemCount = page.rows.size();
    // The growing case wins over rowsNeeded and can never be satisfied: a buffer for 3 rows is
    // told 4, and one for 4 is told 5.
    result->itemCountAgain = script.growing ? request->itemCapacity + 1 : script.rowsNeeded.value_or(page.rows.size());
    result->textBytes = script.textBytes.value_or(page.text.size());
    *request->textNeeded = result->textBytes;
    // A scripted status goes out beside the filled-in counts, but no row or text is copied.
    if (script.status) {
        result->status = *script.status;
        return 0;
    }
    // With a page of 2 rows the call without buffers stops here and learns the sizes. A page
    // without rows or text and without overrides passes even at capacity 0.
    if (request->itemCapacity < result->itemCountAgain || request->textCapacity < result->textBytes) {
        result->status = VESK_RUNTIME_HISTORY_BUFFER_TOO_SMALL;
        return 0;
    }
    for (std::size_t index = 0; index < page.rows.size(); ++index) {
        // Works on a copy, so the page keeps its generation 0 and can be answered again under
        // another generation. A nonzero generation goes out as crafted.
        VeskRuntimeHistoryItemV1 row = page.rows[index];
        if (row.generation == 0) row.generation = request->generation;
        request->items[index] = row;
    }
    // An empty page may be read with a null text buffer, and memcpy must not be given a null
    // pointer even for zero bytes.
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
    // The script's overrides and return code have no effect here; only its two counters are
    // touched.
    return vesk_runtime_handle_read_history_page_v1(handle, request, result);
}

RuntimeEntries countedHistoryEntries() {
    RuntimeEntries entries;
    entries.readHistoryPageV1 = &countedHistoryPage;
    return entries;
}

namespace {

// Moves every present span of a crafted row by `offset` bytes of the answer's text.
void shiftCraftedSpans(VeskRuntimeHistoryItemV1& row, std::uint64_t offset) {
    // A span field added to the row must be listed here too, or after the graft it would point
    // into the runtime's text.
    VeskRuntimeTextSpan* spans[] = {&row.itemId,       &row.messageId,       &row.conversationId,
                                    &row.clientMessageId, &row.body,         &row.createdAt,
                                    &row.projectionId, &row.orderKey,        &row.replyTargetMessageId,
                                    &row.editedAt,     &row.transferId,      &row.metadata,
                                    &row.storageKey,   &row.contentIdentity, &row.senderUserId,
                                    &row.senderDeviceId};
    for (VeskRuntimeTextSpan* span : spans) {
        // An absent span has to stay (0, 0). With an offset of 500, the span (36, 5) becomes (536,
        // 5).
        if (span->length != 0) span->offset += offset;
    }
}

}  // namespace

std::uint32_t routedChatSummaries(VeskRuntimeHandle* handle, const VeskRuntimeReadChatSummariesRequestV2* request,
                                  VeskRuntimeReadChatSummariesResultV2* result) {
    HistoryScript& script = historyScript();
    // Unlike in the page entry, a scripted return code leaves before anything is counted.
    if (script.returnCode != 0) return script.returnCode;
    // The runtime's own answer, into buffers of the script's: the crafted row joins its text.
    VeskRuntimeReadChatSummariesRequestV2 own = *request;
    std::vector<VeskRuntimeChatSummaryV2> summaries(request->conversationIds == nullptr ? 0
                                                                                         : request->conversationCount);
    // 4 MiB for the single runtime call. There is no retry: any answer other than WRITTEN is
    // handed back below with its own status.
    std::string text(std::size_t{1} << 22, '\0');
    std::uint64_t needed = 0;
    own.summaries = summaries.data();
    own.summaryCapacity = summaries.size();
    own.textBuffer = text.data();
    own.textCapacity = text.size();
    // A null pointer from the caller is passed on as null, so the runtime judges the same request.
    own.textNeeded = request->textNeeded == nullptr ? nullptr : &needed;
    const std::uint32_t returned = vesk_runtime_handle_read_chat_summaries_v2(handle, &own, result);
    if (returned != 0 || result->status != VESK_RUNTIME_CHAT_SUMMARIES_WRITTEN) return returned;
    script.calls += static_cast<int>(request->conversationCount);
    script.firstCalls += static_cast<int>(request->conversationCount);
    // Cut to the bytes really written, so that text.size() is the offset at which crafted text
    // begins.
    text.resize(static_cast<std::size_t>(result->textBytes));

    const std::size_t craftedLength = std::strlen(kCraftedChat);
    for (std::uint64_t index = 0; index < request->conversationCount; ++index) {
        const VeskRuntimeText& id = request->conversationIds[index];
        if (id.length != craftedLength || std::memcmp(id.data, kCraftedChat, craftedLength) != 0) continue;
        VeskRuntimeChatSummaryV1& summary = summaries[index].summary;
        // The crafted chat has no revoked time; its part is read only beside a read item.
        summaries[index].revokedStatus = VESK_RUNTIME_CHAT_PART_FAILED;
        summaries[index].revokedAt = VeskRuntimeTextSpan{0, 0};
        // The chat starts as failed and without an item; the steps below raise it only as far as
        // the script allows, so an early continue leaves it failed.
        summary.itemStatus = VESK_RUNTIME_CHAT_PART_FAILED;
        summary.hasItem = 0;
        summary.item = VeskRuntimeHistoryItemV1{};
        if (script.status == VESK_RUNTIME_HISTORY_STALE) {
            result->status = VESK_RUNTIME_CHAT_SUMMARIES_STALE;
            result->textBytes = 0;
            return 0;
        }
        const auto found = script.pages.find(QByteArray());
        if (script.status || found == script.pages.end()) continue;
        summary.itemStatus = VESK_RUNTIME_CHAT_PART_READ;
        summaries[index].revokedStatus = VESK_RUNTIME_CHAT_PART_READ;
        // An empty newest page is a successful read without an item, not a failure.
        if (found->second.rows.empty()) continue;
        VeskRuntimeHistoryItemV1 row = found->second.rows.back();
        if (row.generation == 0) row.generation = request->generation;
        // Must come before the append, while text.size() is still the start of this page's text.
        shiftCraftedSpans(row, text.size());
        text += found->second.text;
        summary.hasItem = 1;
        summary.item = row;
    }
    // Measured after the graft, so a buffer that would fit the runtime's own text alone is told
    // the larger size.
    result->textBytes = text.size();
    *request->textNeeded = text.size();
    if (request->textCapacity < text.size()) {
        result->status = VESK_RUNTIME_CHAT_SUMMARIES_BUFFER_TOO_SMALL;
        return 0;
    }
    std::copy(text.begin(), text.end(), request->textBuffer);
    std::copy(summaries.begin(), summaries.end(), request->summaries);
    return 0;
}

}  // namespace vesk::kit::testing
