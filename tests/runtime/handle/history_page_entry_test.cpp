// The history page entry through the C interface: paging back by the first item's id, the
// two-call sizing of the caller's buffers, and the request checks.
#include "runtime/handle/stream_entry_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

// Ten more than the largest page read here, so the history splits into a full page of 50 and a
// last page of 10.
constexpr int kMessages = 60;

// Times are one second apart and rise with the index: 0 gives 10:00:00 and 59 gives 10:00:59. This
// gives the messages a definite order for paging.
std::string timeOf(int index) {
    char text[32];
    std::snprintf(text, sizeof text, "2024-05-01T10:%02d:%02d.000000Z", index / 60, index % 60);
    return text;
}

class HistoryPageEntry : public StreamEntryTest {
protected:
    void SetUp() override {
        StreamEntryTest::SetUp();
        // Numbering from 100 keeps the ids at three digits, m100 to m159, so their text order
        // matches their age.
        for (int index = 0; index < kMessages; ++index) {
            addMessage("conv", "m" + std::to_string(100 + index), timeOf(index));
        }
    }

    // Items refer to their text by offset and length within the text buffer, so a page keeps both
    // together and textOf() resolves a span against its own text.
    struct Page {
        std::uint32_t code = 0;
        VeskRuntimeReadHistoryPageResultV1 result = framed<VeskRuntimeReadHistoryPageResultV1>();
        std::vector<VeskRuntimeHistoryItemV1> items;
        std::string text;
        std::uint64_t needed = 0;
        std::string textOf(VeskRuntimeTextSpan span) const { return text.substr(span.offset, span.length); }
    };
    // A capacity of 0 passes a null buffer, which makes the call a sizing call. A null anchor
    // leaves the request's anchor empty and asks for the newest page. Both buffers start zeroed,
    // so a test can see whether anything was written.
    Page read(std::uint32_t limit, const std::string* anchor, std::uint64_t itemCapacity, std::uint64_t textCapacity) {
        Page page;
        page.items.assign(itemCapacity, VeskRuntimeHistoryItemV1{});
        page.text.assign(textCapacity, '\0');
        auto request = framed<VeskRuntimeReadHistoryPageRequestV1>();
        request.generation = generation_;
        request.conversationId = VeskRuntimeText{"conv", 4};
        if (anchor != nullptr) request.anchor = textView(*anchor);
        request.limit = limit;
        request.items = itemCapacity == 0 ? nullptr : page.items.data();
        request.itemCapacity = itemCapacity;
        request.textBuffer = textCapacity == 0 ? nullptr : page.text.data();
        request.textCapacity = textCapacity;
        request.textNeeded = &page.needed;
        page.code = vesk_runtime_handle_read_history_page_v1(handle_, &request, &page.result);
        return page;
    }
};

TEST_F(HistoryPageEntry, PagesBackByTheFirstItemId) {
    const Page sizing = read(50, nullptr, 0, 0);
    ASSERT_EQ(sizing.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_HISTORY_BUFFER_TOO_SMALL));
    EXPECT_EQ(sizing.result.itemCount, 50U);
    EXPECT_EQ(sizing.result.itemCountAgain, 50U);
    EXPECT_EQ(sizing.needed, sizing.result.textBytes);
    EXPECT_EQ(sizing.result.generation, generation_);

    // There is room for all 50 items but one byte too few for the text. The page is written whole
    // or not at all, and the needed size is reported again.
    const Page oneShort = read(50, nullptr, 50, sizing.needed - 1);
    EXPECT_EQ(oneShort.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_HISTORY_BUFFER_TOO_SMALL));
    EXPECT_EQ(oneShort.needed, sizing.needed);
    EXPECT_EQ(oneShort.items[0].kind, 0U) << "no item is written";
    EXPECT_EQ(oneShort.text, std::string(sizing.needed - 1, '\0')) << "no text is written";

    const Page newest = read(50, nullptr, 50, sizing.needed);
    ASSERT_EQ(newest.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_HISTORY_WRITTEN));
    EXPECT_EQ(newest.result.hasMore, 1U);
    // Items run from oldest to newest within a page: the newest 50 of 60 are m110 to m159, and
    // m100 to m109 remain, hence hasMore.
    EXPECT_EQ(newest.textOf(newest.items[0].messageId), "m110");
    EXPECT_EQ(newest.textOf(newest.items[49].messageId), "m159");
    EXPECT_EQ(newest.textOf(newest.items[49].body), "hello");

    const std::string anchor = newest.textOf(newest.items[0].itemId);
    EXPECT_EQ(anchor, "p-m110");
    // The anchor itself is left out. Paging back from m110 ends at m109, so neighbouring pages do
    // not overlap, and the 10 items left are fewer than the limit of 50.
    const Page oldest = read(50, &anchor, 50, 4096);
    ASSERT_EQ(oldest.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_HISTORY_WRITTEN));
    EXPECT_EQ(oldest.result.itemCount, 10U);
    EXPECT_EQ(oldest.result.hasMore, 0U);
    EXPECT_EQ(oldest.textOf(oldest.items[0].messageId), "m100");
    EXPECT_EQ(oldest.textOf(oldest.items[9].messageId), "m109");
}

TEST_F(HistoryPageEntry, RequestChecksAndRefusals) {
    const std::string unknown = "p-unknown";
    struct Case {
        const char* name;
        std::uint32_t limit;
        const std::string* anchor;
        std::uint32_t status;
    };
    // The paging test reads with limit 50, so 51 is the first value past the upper bound. An
    // unknown anchor is refused and does not fall back to the newest page.
    const Case cases[] = {
        {"limit 0", 0, nullptr, VESK_RUNTIME_HISTORY_INVALID},
        {"limit 51", 51, nullptr, VESK_RUNTIME_HISTORY_INVALID},
        {"unknown anchor", 10, &unknown, VESK_RUNTIME_HISTORY_REFUSED},
    };
    for (const Case& c : cases) {
        const Page page = read(c.limit, c.anchor, 50, 4096);
        // These refusals are answers of the entry, so the return code stays 0 and only the status
        // differs.
        EXPECT_EQ(page.code, 0U) << c.name;
        EXPECT_EQ(page.result.status, c.status) << c.name;
    }
    // This comes last because the rows above need a running generation. A well-formed read now
    // gets the stale status.
    stopGeneration();
    EXPECT_EQ(read(10, nullptr, 50, 4096).result.status, static_cast<std::uint32_t>(VESK_RUNTIME_HISTORY_STALE));
}

}  // namespace
}  // namespace vesk::runtime::testing
