// History pages the real runtime cannot produce (a repeated order key, a foreign conversation, a
// present span with its flag clear, ...), answered by a scripted read_history_page_v1 entry
// through the facade's entry table. Pages are kept by cursor (the request's anchor, empty for the
// newest page); the entry follows the two-call protocol like the runtime: it reports the counts
// and text bytes, and copies only into buffers large enough.
//
// One script at a time (a process-wide value, the session thread only); reset() before each test.
#pragma once

#include "kit/runtime/runtime.h"

#include <vesk/runtime.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vesk::kit::testing {

inline constexpr char kCraftedChat[] = "c7000000-0000-4000-8000-000000000001";

// One page of crafted rows and their text buffer. A row's generation 0 is answered as the
// request's.
class CraftedPage {
public:
    // Appends the bytes to the text buffer; empty bytes give the absent span (0, 0).
    VeskRuntimeTextSpan span(const QByteArray& bytes);

    // A settled incoming text "body <itemId>" with item and projection id, order key and message
    // id (absent when empty), in kCraftedChat.
    VeskRuntimeHistoryItemV1& message(const QByteArray& itemId, const QByteArray& orderKey,
                                      const QByteArray& messageId);
    // A settled incoming attachment still downloading (state plus one 10, action bit 4), with
    // the metadata bytes; no stored file.
    VeskRuntimeHistoryItemV1& attachment(const QByteArray& itemId, const QByteArray& orderKey,
                                         const QByteArray& messageId, const QByteArray& metadata);
    // Turns an attachment row into an outgoing one: 4096 plaintext bytes, 4125 encrypted of
    // which 1000 are done, attempt 3 in state plus one 2, transfer state plus one `state`.
    static void makeOutgoing(VeskRuntimeHistoryItemV1& row, std::uint32_t state);

    std::vector<VeskRuntimeHistoryItemV1> rows;
    std::string text;
    bool hasMore = false;
};

struct HistoryScript {
    std::map<QByteArray, CraftedPage> pages;  // by cursor bytes
    int calls = 0;       // every call of the entry
    int firstCalls = 0;  // calls without buffers: one per page read
    // Overrides of what the entry answers (none: the page's own).
    std::optional<std::uint32_t> status;
    std::optional<std::uint64_t> rowsNeeded;
    std::optional<std::uint64_t> textBytes;
    std::optional<std::uint64_t> generationEcho;
    std::optional<std::uint32_t> hasMore;
    std::uint32_t returnCode = 0;
    bool growing = false;  // every call asks for one row more than the buffer holds

    void reset() { *this = HistoryScript{}; }
};

HistoryScript& historyScript();

// The scripted entry, and entries whose readHistoryPageV1 is it.
std::uint32_t scriptedHistoryPage(VeskRuntimeHandle* handle, const VeskRuntimeReadHistoryPageRequestV1* request,
                                  VeskRuntimeReadHistoryPageResultV1* result);
RuntimeEntries craftedHistoryEntries();

// The real entry, counted in historyScript() (calls, firstCalls); the script's pages are unused.
std::uint32_t countedHistoryPage(VeskRuntimeHandle* handle, const VeskRuntimeReadHistoryPageRequestV1* request,
                                 VeskRuntimeReadHistoryPageResultV1* result);
RuntimeEntries countedHistoryEntries();

// The chat summaries entry over the same script: the runtime answers every chat (each chat of a
// call counted as one page read in calls and firstCalls), then kCraftedChat's item is the last row
// of the script's newest page, as the page entry would give it. The script's return code is the
// call's; a status STALE makes the whole answer stale, any other status or no newest page makes
// only that chat's item part failed. The answer follows the entry's own buffer protocol.
std::uint32_t routedChatSummaries(VeskRuntimeHandle* handle, const VeskRuntimeReadChatSummariesRequestV2* request,
                                  VeskRuntimeReadChatSummariesResultV2* result);

}  // namespace vesk::kit::testing
