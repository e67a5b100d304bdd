// The chat summaries entry through the C interface over a real store: for several conversations
// in one call it answers the item the newest history page ends with (hidden and tombstoned items
// never count; ties in time, edits, generations and descriptor texts as the page orders and
// filters them; a corrupt row the page would read fails as the page fails), the unread count
// after the read point and the removal, reads an unknown conversation as empty, keeps to its
// buffer protocol and refuses a malformed request whole. Version 2 adds the time of the newest
// revoked message not older than that item (hidden ones, other generations' tombstones and older
// revoked messages never count), read only beside a read item.
#include "runtime/handle/stream_entry_fixture.h"

#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

std::string summaryTimeOf(int minute) {
    return "2024-05-01T10:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00.000000Z";
}

class ChatSummariesEntry : public StreamEntryTest {
protected:
    void SetUp() override {
        StreamEntryTest::SetUp();
        for (int index = 1; index <= 3; ++index) {
            addMessage("chat-a", "a" + std::to_string(index), summaryTimeOf(index));
        }
        exec("INSERT INTO runtime_conversation_reads(conversation_id,read_up_to_at,read_up_to_message_id,generation,"
             "reported) VALUES('chat-a','" + summaryTimeOf(1) + "','a1',1,1);");
        // The newest two are hidden and tombstoned: the shown newest is h1.
        addMessage("chat-hidden", "h1", summaryTimeOf(1));
        addMessage("chat-hidden", "h2", summaryTimeOf(2));
        addMessage("chat-hidden", "h3", summaryTimeOf(3));
        exec("UPDATE runtime_projections SET state=3 WHERE message_id='h2';");
        tombstone("chat-hidden", "h3", generation_);
        // Four share one time: the newest is the greatest item id that is shown, whatever the
        // order the rows were written in.
        addMessage("chat-tie", "t0", summaryTimeOf(4));
        for (const char* id : {"t2", "t4", "t3", "t1"}) addMessage("chat-tie", id, summaryTimeOf(5));
        exec("UPDATE runtime_projections SET state=3 WHERE message_id='t4';");
        // Edits keep the place of the text: the newest stays e2, with its new body, although e1 was
        // edited later than e2 was written.
        addMessage("chat-edited", "e1", summaryTimeOf(1));
        addMessage("chat-edited", "e2", summaryTimeOf(2));
        exec("UPDATE runtime_projections SET body=X'656469746564',revision=2,edited_at='" + summaryTimeOf(9) +
             "' WHERE message_id='e2';");
        exec("UPDATE runtime_projections SET revision=2,edited_at='" + summaryTimeOf(20) + "' WHERE message_id='e1';");
        // Every generation takes part, and a tombstone hides only its own generation's item: g1 of
        // the previous generation is newer than g2 and carries a tombstone of the current one.
        addMessage("chat-generations", "g2", summaryTimeOf(3));
        addMessage("chat-generations", "g1", summaryTimeOf(8));
        addMessage("chat-generations", "g0", summaryTimeOf(9));
        exec("UPDATE runtime_projections SET generation=" + std::to_string(generation_ - 1) +
             " WHERE message_id IN ('g0','g1');");
        tombstone("chat-generations", "g0", generation_ - 1);
        tombstone("chat-generations", "g1", generation_);
        // A legacy text whose body is an attachment descriptor is never part of the timeline.
        addMessage("chat-descriptor", "d1", summaryTimeOf(1));
        addMessage("chat-descriptor", "d2", summaryTimeOf(2));
        exec("UPDATE runtime_projections SET body=CAST('VESK-attachment-descriptor-v1:x' AS BLOB)"
             " WHERE message_id='d2';");
        addMessage("chat-removed", "r1", summaryTimeOf(1));
        exec("INSERT INTO runtime_removed_conversations(conversation_id,removed_up_to_at,removed_up_to_message_id,"
             "confirmed,generation) VALUES('chat-removed','" + summaryTimeOf(30) + "',NULL,1,1);");
    }

    void tombstone(const std::string& conversation, const std::string& messageId, std::uint64_t generation,
                   int visibility = 1) const {
        const std::string mutation = "'mutation-" + messageId + "'";
        exec("INSERT INTO runtime_message_mutations(mutation_id,conversation_id,message_id,kind,author_direction,"
             "expected_revision,replacement_plaintext,mutated_at,generation,disposition) VALUES(" + mutation + ",'" +
             conversation + "','" + messageId + "',1,1,0,NULL,'" + summaryTimeOf(40) + "'," +
             std::to_string(generation) + ",1);");
        exec("INSERT INTO runtime_message_tombstones(message_id,conversation_id,visibility,mutation_id,generation)"
             " VALUES('" + messageId + "','" + conversation + "'," + std::to_string(visibility) + "," + mutation + "," +
             std::to_string(generation) + ");");
    }

    struct Read {
        std::uint32_t code = 0;
        VeskRuntimeReadChatSummariesResultV1 result = framed<VeskRuntimeReadChatSummariesResultV1>();
        std::vector<VeskRuntimeChatSummaryV1> summaries;
        std::string text;
        std::uint64_t needed = 0;

        std::string span(const VeskRuntimeTextSpan& span) const { return text.substr(span.offset, span.length); }
    };
    Read read(const std::vector<std::string>& ids, std::uint64_t textCapacity = 1 << 16) {
        Read answer;
        std::vector<VeskRuntimeText> views;
        for (const std::string& id : ids) views.push_back(textView(id));
        answer.summaries.assign(ids.size(), VeskRuntimeChatSummaryV1{});
        answer.text.assign(textCapacity, '\0');
        auto request = framed<VeskRuntimeReadChatSummariesRequestV1>();
        request.generation = generation_;
        request.conversationIds = views.data();
        request.conversationCount = views.size();
        request.summaries = answer.summaries.data();
        request.summaryCapacity = answer.summaries.size();
        request.textBuffer = textCapacity == 0 ? nullptr : answer.text.data();
        request.textCapacity = textCapacity;
        request.textNeeded = &answer.needed;
        answer.code = vesk_runtime_handle_read_chat_summaries_v1(handle_, &request, &answer.result);
        answer.text.resize(std::min<std::uint64_t>(answer.result.textBytes, textCapacity));
        return answer;
    }
    struct RevokedRead {
        VeskRuntimeReadChatSummariesResultV2 result = framed<VeskRuntimeReadChatSummariesResultV2>();
        std::vector<VeskRuntimeChatSummaryV2> summaries;
        std::string text;

        std::string span(const VeskRuntimeTextSpan& span) const { return text.substr(span.offset, span.length); }
    };
    RevokedRead readRevoked(const std::vector<std::string>& ids) {
        RevokedRead answer;
        std::vector<VeskRuntimeText> views;
        for (const std::string& id : ids) views.push_back(textView(id));
        answer.summaries.assign(ids.size(), VeskRuntimeChatSummaryV2{});
        answer.text.assign(1 << 16, '\0');
        std::uint64_t needed = 0;
        auto request = framed<VeskRuntimeReadChatSummariesRequestV2>();
        request.version = 2;
        request.generation = generation_;
        request.conversationIds = views.data();
        request.conversationCount = views.size();
        request.summaries = answer.summaries.data();
        request.summaryCapacity = answer.summaries.size();
        request.textBuffer = answer.text.data();
        request.textCapacity = answer.text.size();
        request.textNeeded = &needed;
        answer.result.version = 2;
        EXPECT_EQ(vesk_runtime_handle_read_chat_summaries_v2(handle_, &request, &answer.result), 0U);
        EXPECT_EQ(needed, answer.result.textBytes);
        answer.text.resize(answer.result.textBytes);
        return answer;
    }
    struct Page {
        std::uint32_t status = 0;
        std::string lastItemId;  // empty without items
    };
    // The conversation's newest history page, as the page entry gives it.
    Page newestPage(const std::string& conversation) {
        std::vector<VeskRuntimeHistoryItemV1> items(50);
        std::string text(1 << 16, '\0');
        std::uint64_t needed = 0;
        auto request = framed<VeskRuntimeReadHistoryPageRequestV1>();
        request.generation = generation_;
        request.conversationId = textView(conversation);
        request.limit = 50;
        request.items = items.data();
        request.itemCapacity = items.size();
        request.textBuffer = text.data();
        request.textCapacity = text.size();
        request.textNeeded = &needed;
        auto result = framed<VeskRuntimeReadHistoryPageResultV1>();
        EXPECT_EQ(vesk_runtime_handle_read_history_page_v1(handle_, &request, &result), 0U);
        Page page{result.status, {}};
        if (result.status != static_cast<std::uint32_t>(VESK_RUNTIME_HISTORY_WRITTEN) || result.itemCount == 0) {
            return page;
        }
        const VeskRuntimeTextSpan& id = items[result.itemCount - 1].itemId;
        page.lastItemId = text.substr(id.offset, id.length);
        return page;
    }
};

TEST_F(ChatSummariesEntry, AnswersEachConversationsNewestShownItemUnreadCountAndRemoval) {
    ASSERT_GT(generation_, 0U) << "chat-generations needs a previous generation";
    const std::vector<std::string> ids = {"chat-a",      "chat-unknown",     "chat-hidden",     "chat-tie",
                                          "chat-edited", "chat-generations", "chat-descriptor", "chat-removed",
                                          "chat-a"};
    const Read answer = read(ids);
    ASSERT_EQ(answer.code, 0U);
    ASSERT_EQ(answer.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_SUMMARIES_WRITTEN));
    EXPECT_EQ(answer.needed, answer.result.textBytes);

    struct Case {
        const char* itemId;  // empty: no item
        std::uint32_t unreadStatus;
        std::int64_t unread;
        std::uint32_t removed;
        const char* body = "hello";
        std::uint32_t revision = 1;
    };
    const Case cases[] = {
        {"a3", VESK_RUNTIME_CHAT_PART_READ, 2, 0},
        {"", VESK_RUNTIME_CHAT_PART_NONE, 0, 0},
        {"h1", VESK_RUNTIME_CHAT_PART_READ, 1, 0},
        {"t3", VESK_RUNTIME_CHAT_PART_READ, 4, 0},
        {"e2", VESK_RUNTIME_CHAT_PART_READ, 2, 0, "edited", 2},
        {"g1", VESK_RUNTIME_CHAT_PART_READ, 2, 0},
        {"d1", VESK_RUNTIME_CHAT_PART_READ, 1, 0},
        {"r1", VESK_RUNTIME_CHAT_PART_READ, 0, 1},
        {"a3", VESK_RUNTIME_CHAT_PART_READ, 2, 0},
    };
    static_assert(std::size(cases) == 9);
    for (std::size_t index = 0; index < ids.size(); ++index) {
        SCOPED_TRACE(ids[index]);
        const VeskRuntimeChatSummaryV1& summary = answer.summaries[index];
        const Case& expected = cases[index];
        EXPECT_EQ(summary.itemStatus, static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_PART_READ));
        EXPECT_EQ(summary.removalStatus, static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_PART_READ));
        EXPECT_EQ(summary.unreadStatus, expected.unreadStatus);
        EXPECT_EQ(summary.unreadCount, expected.unread);
        EXPECT_EQ(summary.removed, expected.removed);
        EXPECT_EQ(summary.reserved0, 0U);
        const std::string itemId = std::string(expected.itemId).empty() ? "" : "p-" + std::string(expected.itemId);
        EXPECT_EQ(summary.hasItem, itemId.empty() ? 0U : 1U);
        EXPECT_EQ(answer.span(summary.item.itemId), itemId);
        // The same item the conversation view's newest page ends with.
        const Page page = newestPage(ids[index]);
        EXPECT_EQ(page.status, static_cast<std::uint32_t>(VESK_RUNTIME_HISTORY_WRITTEN));
        EXPECT_EQ(itemId, page.lastItemId);
        if (itemId.empty()) continue;
        EXPECT_EQ(answer.span(summary.item.conversationId), ids[index]);
        EXPECT_EQ(summary.item.generation, generation_);
        EXPECT_EQ(summary.item.direction, static_cast<std::uint32_t>(VESK_RUNTIME_HISTORY_DIRECTION_INCOMING));
        EXPECT_EQ(answer.span(summary.item.body), expected.body);
        EXPECT_EQ(summary.item.revision, expected.revision);
    }
}

// The newest page of one also checks the row after its item (the one that tells whether older
// items exist): a row there whose time cannot form an order key fails the chat's item part as it
// fails the page, and the unread count and removal still answer.
TEST_F(ChatSummariesEntry, ACorruptRowTheNewestPageReadsFailsTheItemPartAsThePageFails) {
    addMessage("chat-corrupt", "c1", "");
    addMessage("chat-corrupt", "c2", summaryTimeOf(2));
    EXPECT_EQ(newestPage("chat-corrupt").status, static_cast<std::uint32_t>(VESK_RUNTIME_HISTORY_FAILED));

    const Read answer = read({"chat-corrupt", "chat-a"});
    ASSERT_EQ(answer.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_SUMMARIES_WRITTEN));
    const VeskRuntimeChatSummaryV1& corrupt = answer.summaries[0];
    EXPECT_EQ(corrupt.itemStatus, static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_PART_FAILED));
    EXPECT_EQ(corrupt.hasItem, 0U);
    EXPECT_EQ(corrupt.unreadStatus, static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_PART_READ));
    EXPECT_EQ(corrupt.unreadCount, 2);
    EXPECT_EQ(corrupt.removalStatus, static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_PART_READ));
    EXPECT_EQ(answer.summaries[1].itemStatus, static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_PART_READ));
    EXPECT_EQ(answer.span(answer.summaries[1].item.itemId), "p-a3");
}

TEST_F(ChatSummariesEntry, VersionTwoAddsTheNewestRevokedTimeNotOlderThanTheItem) {
    // s3 and s4 are revoked above the shown s1 (s2 hidden): s4's time is the newest revoked one.
    addMessage("chat-revoked", "s1", summaryTimeOf(1));
    addMessage("chat-revoked", "s2", summaryTimeOf(2));
    addMessage("chat-revoked", "s3", summaryTimeOf(3));
    addMessage("chat-revoked", "s4", summaryTimeOf(4));
    tombstone("chat-revoked", "s2", generation_);
    tombstone("chat-revoked", "s3", generation_, 2);
    tombstone("chat-revoked", "s4", generation_, 2);
    // Every message revoked: any revoked time counts.
    addMessage("chat-all-revoked", "v1", summaryTimeOf(6));
    tombstone("chat-all-revoked", "v1", generation_, 2);
    // A revoked message older than the shown newest one, and a revoke of another generation than
    // its message's (the message still shows), give none.
    addMessage("chat-older", "o1", summaryTimeOf(1));
    addMessage("chat-older", "o2", summaryTimeOf(2));
    tombstone("chat-older", "o1", generation_, 2);
    addMessage("chat-other-generation", "x1", summaryTimeOf(7));
    tombstone("chat-other-generation", "x1", generation_ - 1, 2);
    // The item part failed: no revoked part either.
    addMessage("chat-corrupt", "c1", "");
    addMessage("chat-corrupt", "c2", summaryTimeOf(2));
    tombstone("chat-corrupt", "c2", generation_, 2);

    const std::vector<std::string> ids = {"chat-revoked", "chat-all-revoked",      "chat-hidden", "chat-older",
                                          "chat-unknown", "chat-other-generation", "chat-corrupt"};
    const RevokedRead answer = readRevoked(ids);
    ASSERT_EQ(answer.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_SUMMARIES_WRITTEN));
    struct Case {
        const char* itemId;  // empty: no item
        std::uint32_t revokedStatus;
        std::string revokedAt;  // empty: none
    };
    const Case cases[] = {
        {"p-s1", VESK_RUNTIME_CHAT_PART_READ, summaryTimeOf(4)},
        {"", VESK_RUNTIME_CHAT_PART_READ, summaryTimeOf(6)},
        {"p-h1", VESK_RUNTIME_CHAT_PART_READ, ""},
        {"p-o2", VESK_RUNTIME_CHAT_PART_READ, ""},
        {"", VESK_RUNTIME_CHAT_PART_READ, ""},
        {"p-x1", VESK_RUNTIME_CHAT_PART_READ, ""},
        {"", VESK_RUNTIME_CHAT_PART_FAILED, ""},
    };
    static_assert(std::size(cases) == 7);
    for (std::size_t index = 0; index < ids.size(); ++index) {
        SCOPED_TRACE(ids[index]);
        const VeskRuntimeChatSummaryV2& summary = answer.summaries[index];
        EXPECT_EQ(answer.span(summary.summary.item.itemId), cases[index].itemId);
        EXPECT_EQ(summary.revokedStatus, cases[index].revokedStatus);
        EXPECT_EQ(summary.reserved0, 0U);
        EXPECT_EQ(answer.span(summary.revokedAt), cases[index].revokedAt);
        if (cases[index].revokedAt.empty()) {
            EXPECT_EQ(summary.revokedAt.offset, 0U);
        }
    }

    // Version 1 answers the same records without the revoked times in its text.
    const Read first = read(ids);
    ASSERT_EQ(first.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_SUMMARIES_WRITTEN));
    EXPECT_EQ(first.result.textBytes + 2 * summaryTimeOf(4).size(), answer.result.textBytes);
    for (std::size_t index = 0; index < ids.size(); ++index) {
        EXPECT_EQ(first.span(first.summaries[index].item.itemId), cases[index].itemId) << ids[index];
        EXPECT_EQ(first.summaries[index].itemStatus, answer.summaries[index].summary.itemStatus) << ids[index];
    }
}

TEST_F(ChatSummariesEntry, ATextBlockThatDoesNotFitWritesNothingAndTellsItsSize) {
    const Read sizing = read({"chat-a", "chat-removed"}, 0);
    ASSERT_EQ(sizing.code, 0U);
    EXPECT_EQ(sizing.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_SUMMARIES_BUFFER_TOO_SMALL));
    ASSERT_GT(sizing.result.textBytes, 0U);
    EXPECT_EQ(sizing.needed, sizing.result.textBytes);
    for (const VeskRuntimeChatSummaryV1& summary : sizing.summaries) EXPECT_EQ(summary.itemStatus, 0U);

    const Read shortByOne = read({"chat-a", "chat-removed"}, sizing.result.textBytes - 1);
    EXPECT_EQ(shortByOne.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_SUMMARIES_BUFFER_TOO_SMALL));
    const Read exact = read({"chat-a", "chat-removed"}, sizing.result.textBytes);
    EXPECT_EQ(exact.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_SUMMARIES_WRITTEN));
    EXPECT_EQ(exact.span(exact.summaries[1].item.itemId), "p-r1");
}

TEST_F(ChatSummariesEntry, AMalformedRequestIsRefusedWholeAndAStaleGenerationReadsNothing) {
    const std::string withNul("chat\0a", 6);
    const std::vector<std::string> tooMany(VESK_RUNTIME_CHAT_SUMMARIES_MAX + 1, "chat-a");
    const std::vector<std::vector<std::string>> refused = {{}, {"chat-a", ""}, {withNul}, tooMany};
    for (const std::vector<std::string>& ids : refused) {
        const Read answer = read(ids);
        EXPECT_EQ(answer.code, 0U);
        EXPECT_EQ(answer.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_SUMMARIES_INVALID)) << ids.size();
        EXPECT_EQ(answer.result.textBytes, 0U);
    }

    const VeskRuntimeText id = textView("chat-a");
    VeskRuntimeChatSummaryV1 summary{};
    std::uint64_t needed = 0;
    const auto request = [&] {
        auto made = framed<VeskRuntimeReadChatSummariesRequestV1>();
        made.generation = generation_;
        made.conversationIds = &id;
        made.conversationCount = 1;
        made.summaries = &summary;
        made.summaryCapacity = 1;
        made.textNeeded = &needed;
        return made;
    };
    struct Broken {
        const char* name;
        void (*breakIt)(VeskRuntimeReadChatSummariesRequestV1&);
    };
    const Broken broken[] = {
        {"no ids", [](VeskRuntimeReadChatSummariesRequestV1& r) { r.conversationIds = nullptr; }},
        {"no summaries", [](VeskRuntimeReadChatSummariesRequestV1& r) { r.summaries = nullptr; }},
        {"too few summaries", [](VeskRuntimeReadChatSummariesRequestV1& r) { r.summaryCapacity = 0; }},
        {"no text-needed", [](VeskRuntimeReadChatSummariesRequestV1& r) { r.textNeeded = nullptr; }},
        {"capacity without text", [](VeskRuntimeReadChatSummariesRequestV1& r) { r.textCapacity = 8; }},
    };
    for (const Broken& b : broken) {
        auto made = request();
        b.breakIt(made);
        auto result = framed<VeskRuntimeReadChatSummariesResultV1>();
        EXPECT_EQ(vesk_runtime_handle_read_chat_summaries_v1(handle_, &made, &result), 0U) << b.name;
        EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_SUMMARIES_INVALID)) << b.name;
    }
    auto made = request();
    auto result = framed<VeskRuntimeReadChatSummariesResultV1>();
    made.version = 2;
    EXPECT_EQ(vesk_runtime_handle_read_chat_summaries_v1(handle_, &made, &result),
              static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_VERSION_MISMATCH));
    made = request();
    made.size = sizeof made - 1;
    EXPECT_EQ(vesk_runtime_handle_read_chat_summaries_v1(handle_, &made, &result),
              static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_STRUCT_TOO_SMALL));

    stopGeneration();
    const Read stale = read({"chat-a"});
    EXPECT_EQ(stale.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_SUMMARIES_STALE));
    EXPECT_EQ(stale.summaries.front().itemStatus, 0U) << "nothing written";
}

}  // namespace
}  // namespace vesk::runtime::testing
