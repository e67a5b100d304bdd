// Read points and confirmed removal points only move forward; the unread count follows both.
#include "store_reads_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vesk::runtime::testing::store_reads {
namespace {

constexpr auto kDone = ConversationReadStatus::done;
constexpr auto kUnchanged = ConversationReadStatus::unchanged;
constexpr auto kNone = ConversationReadStatus::none;
constexpr auto kInvalid = ConversationReadStatus::invalid;
constexpr auto kFailed = ConversationReadStatus::failed;
using Removal = ConversationRemovalStatus;

class ConversationReadsTest : public StoreReadsTest {
protected:
    static ConversationReadPoint storedRead(const char* conversation = "conv") {
        const ConversationReadResult result = store().loadConversationRead(conversation);
        EXPECT_EQ(result.status, kDone);
        return result.point.value_or(ConversationReadPoint{});
    }

    // The removal row as "time|message id or NULL|confirmed|generation".
    static std::string storedRemoval(const char* conversation = "conv") {
        return queryText(connection(),
                         std::string("SELECT removed_up_to_at||'|'||coalesce(removed_up_to_message_id,'NULL')||'|'||"
                                     "confirmed||'|'||generation FROM runtime_removed_conversations"
                                     " WHERE conversation_id='") +
                             conversation + "';")
            .value_or("none");
    }

    // A point this device moved to but has not reported yet.
    static void addLocalRead(const std::string& time, const std::string& messageId) {
        exec("INSERT INTO runtime_conversation_reads VALUES('conv','" + time + "','" + messageId + "',7,0);");
    }
};

TEST_F(ConversationReadsTest, ReportedReadPointOnlyMovesForward) {
    struct Step {
        const char* name;
        const char* messageId;
        const char* time;
        ConversationReadStatus status;
        const char* storedTime;
        const char* storedMessage;
    };
    const Step steps[] = {
        {"first point, time without fraction", "m5", "2024-03-01T10:00:00Z", kDone, "2024-03-01T10:00:00.000000Z",
         "m5"},
        {"the same point again", "m5", "2024-03-01T10:00:00.000Z", kUnchanged, "2024-03-01T10:00:00.000000Z", "m5"},
        {"same time, greater id", "m6", "2024-03-01T10:00:00Z", kDone, "2024-03-01T10:00:00.000000Z", "m6"},
        {"same time, smaller id", "m4", "2024-03-01T10:00:00Z", kUnchanged, "2024-03-01T10:00:00.000000Z", "m6"},
        {"earlier time, greater id", "m9", "2024-03-01T09:59:59.999999Z", kUnchanged, "2024-03-01T10:00:00.000000Z",
         "m6"},
        {"later by a microsecond, smaller id", "m1", "2024-03-01T10:00:00.0000019Z", kDone,
         "2024-03-01T10:00:00.000001Z", "m1"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(store().recordReportedConversationRead("conv", step.messageId, step.time, 9), step.status);
        const ConversationReadPoint point = storedRead();
        EXPECT_EQ(point.conversation_id, "conv");
        EXPECT_EQ(point.read_up_to_at, step.storedTime);
        EXPECT_EQ(point.read_up_to_message_id, step.storedMessage);
        EXPECT_EQ(point.generation, 9);
        EXPECT_TRUE(point.reported);
    }
}

TEST_F(ConversationReadsTest, ReportedReadRefusesInvalidInputAndWritesNothing) {
    struct Case {
        const char* name;
        const char* conversation;
        const char* messageId;
        const char* time;
        std::uint64_t generation;
        ConversationReadStatus status;
    };
    const Case cases[] = {
        {"empty conversation", "", "m1", "2024-03-01T10:00:00Z", 1, kInvalid},
        {"empty message id", "conv", "", "2024-03-01T10:00:00Z", 1, kInvalid},
        {"generation 0", "conv", "m1", "2024-03-01T10:00:00Z", 0, kInvalid},
        {"time with a space", "conv", "m1", "2024-03-01 10:00:00Z", 1, kInvalid},
        {"time without zone", "conv", "m1", "2024-03-01T10:00:00", 1, kInvalid},
        {"generation beyond the signed range", "conv", "m1", "2024-03-01T10:00:00Z",
         std::numeric_limits<std::uint64_t>::max(), kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store().recordReportedConversationRead(c.conversation, c.messageId, c.time, c.generation), c.status);
        EXPECT_EQ(queryInt(connection(), "SELECT count(*) FROM runtime_conversation_reads;"), 0);
    }
}

// The server's report of the very point stored locally does not count as a move, so the local
// point keeps waiting to be reported; a later report takes over and is marked reported.
TEST_F(ConversationReadsTest, ReportedReadEqualToLocalPointLeavesItUnreported) {
    addLocalRead("2024-03-01T10:00:00.000000Z", "m5");
    EXPECT_EQ(store().recordReportedConversationRead("conv", "m5", "2024-03-01T10:00:00Z", 8), kUnchanged);
    ConversationReadPoint point = storedRead();
    EXPECT_FALSE(point.reported);
    EXPECT_EQ(point.generation, 7);

    EXPECT_EQ(store().recordReportedConversationRead("conv", "m6", "2024-03-01T10:00:00Z", 8), kDone);
    point = storedRead();
    EXPECT_TRUE(point.reported);
    EXPECT_EQ(point.read_up_to_message_id, "m6");
    EXPECT_EQ(point.generation, 8);
}

TEST_F(ConversationReadsTest, MarkReportedNeedsTheExactStoredPoint) {
    addLocalRead("2024-03-01T10:00:00.000000Z", "m5");
    struct Case {
        const char* name;
        ConversationReadPoint point;
        ConversationReadStatus status;
    };
    const Case cases[] = {
        {"empty conversation", {"", "2024-03-01T10:00:00.000000Z", "m5", 7, false}, kInvalid},
        {"empty time", {"conv", "", "m5", 7, false}, kInvalid},
        {"empty message id", {"conv", "2024-03-01T10:00:00.000000Z", "", 7, false}, kInvalid},
        {"fraction written differently", {"conv", "2024-03-01T10:00:00Z", "m5", 7, false}, kNone},
        {"another message", {"conv", "2024-03-01T10:00:00.000000Z", "m4", 7, false}, kNone},
        {"another conversation", {"other", "2024-03-01T10:00:00.000000Z", "m5", 7, false}, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store().markConversationReadReported(c.point), c.status);
        EXPECT_FALSE(storedRead().reported);
    }
    EXPECT_EQ(store().markConversationReadReported({"conv", "2024-03-01T10:00:00.000000Z", "m5", 0, false}), kDone);
    EXPECT_TRUE(storedRead().reported);
}

// Inside an explicit transaction the read-point writer is refused, while the mark joins the
// transaction and goes with its rollback; the loads answer there too.
TEST_F(ConversationReadsTest, ExplicitTransactionRefusesRecordButCarriesMark) {
    addLocalRead("2024-03-01T10:00:00.000000Z", "m5");
    exec("INSERT INTO runtime_projections(projection_id,message_id,conversation_id,body,created_at,direction,state,"
         "source_envelope_id,generation) VALUES('p1','m9','conv',X'01','2024-03-01T10:05:00.000000Z',1,1,'e1',7);");
    ASSERT_TRUE(store().beginTransaction("session"));
    EXPECT_EQ(store().recordReportedConversationRead("conv", "m9", "2024-03-01T10:05:00Z", 7), kFailed);
    EXPECT_EQ(store().confirmConversationRemoval({"conv", "2024-03-01T10:05:00Z", "m9", 7}), Removal::failed);
    EXPECT_EQ(store().markConversationReadReported({"conv", "2024-03-01T10:00:00.000000Z", "m5", 7, false}), kDone);
    EXPECT_TRUE(storedRead().reported);
    const ConversationUnreadResult unread = store().conversationUnreadCount("conv");
    EXPECT_EQ(unread.status, kDone);
    EXPECT_EQ(unread.count, 1);
    store().rollbackTransaction();

    const ConversationReadPoint point = storedRead();
    EXPECT_FALSE(point.reported);
    EXPECT_EQ(point.read_up_to_message_id, "m5");
    EXPECT_EQ(storedRemoval(), "none");
}

TEST_F(ConversationReadsTest, LoadAnswersNoneAndRefusesAnEmptyId) {
    ConversationReadResult result = store().loadConversationRead("conv");
    EXPECT_EQ(result.status, kNone);
    EXPECT_FALSE(result.point.has_value());
    EXPECT_EQ(result.reason, "");

    result = store().loadConversationRead("");
    EXPECT_EQ(result.status, kInvalid);
    EXPECT_FALSE(result.point.has_value());
    EXPECT_EQ(result.reason, "conversation_read_conversation_invalid");
}

TEST_F(ConversationReadsTest, UnreadCountNeedsAShownMessage) {
    ConversationUnreadResult result = store().conversationUnreadCount("conv");
    EXPECT_EQ(result.status, kNone);
    EXPECT_EQ(result.count, 0);
    EXPECT_EQ(result.reason, "");

    // Neither a pending message nor a shown one without message id is a position.
    addProjection({.id = "pending", .messageId = "m1", .createdAt = timeAt(1), .state = 0});
    addProjection({.id = "no-id", .createdAt = timeAt(2)});
    EXPECT_EQ(store().conversationUnreadCount("conv").status, kNone);

    // A shown outgoing message is one; the conversation then has nothing unread.
    addProjection({.id = "mine", .messageId = "m2", .createdAt = timeAt(3), .direction = 0});
    result = store().conversationUnreadCount("conv");
    EXPECT_EQ(result.status, kDone);
    EXPECT_EQ(result.count, 0);

    result = store().conversationUnreadCount("");
    EXPECT_EQ(result.status, kInvalid);
    EXPECT_EQ(result.reason, "conversation_unread_invalid");
}

TEST_F(ConversationReadsTest, UnreadCountFollowsReadAndRemovalPoints) {
    // Incoming shown messages a1 (t1), b2 and b3 (both t2), d4 (t3); around them what never
    // counts: an outgoing message, a failed incoming one, one without message id, another
    // conversation's message.
    addProjection({.id = "a", .messageId = "a1", .createdAt = timeAt(1)});
    addProjection({.id = "b", .messageId = "b2", .createdAt = timeAt(2)});
    addProjection({.id = "c", .messageId = "b3", .createdAt = timeAt(2)});
    addProjection({.id = "d", .messageId = "d4", .createdAt = timeAt(3)});
    addProjection({.id = "out", .messageId = "e5", .createdAt = timeAt(4), .direction = 0});
    addProjection({.id = "failed", .messageId = "f6", .createdAt = timeAt(4), .state = 2});
    addProjection({.id = "no-id", .createdAt = timeAt(4)});
    addProjection({.id = "elsewhere", .conversation = "other", .messageId = "g7", .createdAt = timeAt(4)});

    struct Case {
        const char* name;
        const char* readSql;     // nullptr: no read point
        const char* removalSql;  // nullptr: no removal point
        std::int64_t count;
    };
    const Case cases[] = {
        {"no points", nullptr, nullptr, 4},
        {"read at b2: b3 is later by id", "'2024-03-01T10:00:02.000000Z','b2'", nullptr, 2},
        {"read at b3", "'2024-03-01T10:00:02.000000Z','b3'", nullptr, 1},
        {"read past everything", "'2024-03-01T10:00:09.000000Z','a'", nullptr, 0},
        {"removal at t2 without message id keeps t2", nullptr, "'2024-03-01T10:00:02.000000Z',NULL,1", 3},
        {"removal at b2", nullptr, "'2024-03-01T10:00:02.000000Z','b2',1", 2},
        {"presumed removal counts too", nullptr, "'2024-03-01T10:00:02.000000Z','b3',0", 1},
        {"unreported read and a later removal", "'2024-03-01T10:00:01.000000Z','a1'",
         "'2024-03-01T10:00:02.000000Z','b2',1", 2},
        {"later read and an earlier removal", "'2024-03-01T10:00:02.000000Z','b3'",
         "'2024-03-01T10:00:01.000000Z',NULL,1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM runtime_conversation_reads; DELETE FROM runtime_removed_conversations;");
        if (c.readSql != nullptr) {
            exec(std::string("INSERT INTO runtime_conversation_reads VALUES('conv',") + c.readSql + ",7,0);");
        }
        if (c.removalSql != nullptr) {
            exec(std::string("INSERT INTO runtime_removed_conversations VALUES('conv',") + c.removalSql + ",7);");
        }
        const ConversationUnreadResult result = store().conversationUnreadCount("conv");
        EXPECT_EQ(result.status, kDone);
        EXPECT_EQ(result.count, c.count);
    }
}

TEST_F(ConversationReadsTest, UnreadCountSkipsMessagesTombstonedForTheirGeneration) {
    addProjection({.id = "a", .messageId = "a1", .createdAt = timeAt(1), .generation = 7});
    addProjection({.id = "b", .messageId = "b2", .createdAt = timeAt(2), .generation = 7});
    addTombstone("a1", 7);
    addTombstone("b2", 6);  // written under another generation: not this message's
    const ConversationUnreadResult result = store().conversationUnreadCount("conv");
    EXPECT_EQ(result.status, kDone);
    EXPECT_EQ(result.count, 1);
}

TEST_F(ConversationReadsTest, UnreadCountSkipsTextsTheTimelineNeverShows) {
    // Descriptor texts (any case) are hidden from the timeline, so they must not stay unread.
    addProjection({.id = "a", .messageId = "a1", .createdAt = timeAt(1), .body = "vesk-attachment-descriptor-v1:abc"});
    addProjection({.id = "b", .messageId = "b2", .createdAt = timeAt(2), .body = "VESK-Attachment-Descriptor-V1:x"});
    addProjection({.id = "c", .messageId = "c3", .createdAt = timeAt(3), .body = "about vesk-attachment-descriptor-v1:"});
    addProjection({.id = "d", .messageId = "d4", .createdAt = timeAt(4), .kind = 2, .transferId = "t4"});
    const ConversationUnreadResult result = store().conversationUnreadCount("conv");
    EXPECT_EQ(result.status, kDone);
    EXPECT_EQ(result.count, 2);
}

TEST_F(ConversationReadsTest, ConfirmedRemovalStoresCanonicalPoint) {
    EXPECT_EQ(store().confirmConversationRemoval({"conv", "2024-03-01T10:00:02Z", "", 7}), Removal::stored);
    EXPECT_EQ(storedRemoval(), "2024-03-01T10:00:02.000000Z|NULL|1|7");
    EXPECT_EQ(store().confirmConversationRemoval({"other", "2024-03-01T10:00:02.12345678Z", "m1", 8}), Removal::stored);
    EXPECT_EQ(storedRemoval("other"), "2024-03-01T10:00:02.123456Z|m1|1|8");
}

TEST_F(ConversationReadsTest, ConfirmedRemovalRefusesInvalidPoints) {
    struct Case {
        const char* name;
        ConversationRemovalPoint point;
    };
    const Case cases[] = {
        {"empty conversation", {"", "2024-03-01T10:00:02Z", "m1", 7}},
        {"empty time", {"conv", "", "m1", 7}},
        {"malformed time", {"conv", "2024-03-01T10:00:02.Z", "m1", 7}},
        {"generation 0", {"conv", "2024-03-01T10:00:02Z", "m1", 0}},
        {"generation beyond the signed range", {"conv", "2024-03-01T10:00:02Z", "m1",
                                                std::numeric_limits<std::uint64_t>::max()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store().confirmConversationRemoval(c.point), Removal::invalid);
        EXPECT_EQ(storedRemoval(), "none");
        EXPECT_NE(sqlite3_get_autocommit(connection()), 0);  // no transaction left open
    }
}

// The server's confirmation is authoritative: it replaces the stored point, presumed or
// confirmed, earlier or later.
TEST_F(ConversationReadsTest, ConfirmedRemovalReplacesTheStoredPoint) {
    exec("INSERT INTO runtime_removed_conversations VALUES('conv','2024-03-01T10:00:05.000000Z','m5',0,7);");
    struct Step {
        const char* name;
        ConversationRemovalPoint point;
        const char* stored;
    };
    const Step steps[] = {
        {"earlier than the presumed point", {"conv", "2024-03-01T10:00:02Z", "m2", 8},
         "2024-03-01T10:00:02.000000Z|m2|1|8"},
        {"earlier than the confirmed point", {"conv", "2024-03-01T10:00:01Z", "m9", 9},
         "2024-03-01T10:00:01.000000Z|m9|1|9"},
        {"same time without message id", {"conv", "2024-03-01T10:00:01Z", "", 9},
         "2024-03-01T10:00:01.000000Z|NULL|1|9"},
        {"the same point again", {"conv", "2024-03-01T10:00:01Z", "", 10}, "2024-03-01T10:00:01.000000Z|NULL|1|10"},
        {"later time", {"conv", "2024-03-01T10:00:03Z", "a", 10}, "2024-03-01T10:00:03.000000Z|a|1|10"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(store().confirmConversationRemoval(step.point), Removal::stored);
        EXPECT_EQ(storedRemoval(), step.stored);
    }
}

TEST_F(ConversationReadsTest, MarkReadMovesThePointToALaterShownMessage) {
    addProjection({.id = "a", .messageId = "a1", .createdAt = timeAt(2)});
    addProjection({.id = "b", .messageId = "b2", .createdAt = timeAt(2)});
    addProjection({.id = "c", .messageId = "c3", .createdAt = timeAt(1)});
    addProjection({.id = "pending", .messageId = "p4", .createdAt = timeAt(5), .direction = 0, .state = 0});
    addProjection({.id = "elsewhere", .conversation = "other", .messageId = "o5", .createdAt = timeAt(5)});
    const std::string longId(kReadPointIdMaxBytes + 1, 'x');
    addProjection({.id = "long", .messageId = longId, .createdAt = timeAt(6)});
    struct Step {
        const char* name;
        std::string messageId;
        ConversationReadStatus status;
        const char* storedMessage;
    };
    const Step steps[] = {
        {"first point", "b2", kDone, "b2"},
        {"same time, smaller id", "a1", kUnchanged, "b2"},
        {"earlier message", "c3", kUnchanged, "b2"},
        {"pending outgoing message", "p4", kNone, "b2"},
        {"message of another conversation", "o5", kNone, "b2"},
        {"unknown message", "zz", kNone, "b2"},
        {"id too long to report", longId, kInvalid, "b2"},
        {"empty id", "", kInvalid, "b2"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(store().markConversationRead("conv", step.messageId, 8), step.status);
        const ConversationReadPoint point = storedRead();
        EXPECT_EQ(point.read_up_to_message_id, step.storedMessage);
        EXPECT_EQ(point.read_up_to_at, timeAt(2));
        EXPECT_EQ(point.generation, 8);
        EXPECT_FALSE(point.reported);
    }
    EXPECT_EQ(store().markConversationRead(std::string(kReadPointIdMaxBytes + 1, 'c'), "a1", 8), kInvalid);
    EXPECT_EQ(store().markConversationRead("conv", "a1", 0), kInvalid);
    ASSERT_TRUE(store().beginTransaction("session"));
    EXPECT_EQ(store().markConversationRead("conv", "a1", 8), kFailed);
    store().rollbackTransaction();
}

TEST_F(ConversationReadsTest, UnreportedPointsOldestFirstUntilReported) {
    addProjection({.id = "a", .conversation = "c1", .messageId = "m9", .createdAt = timeAt(3)});
    addProjection({.id = "b", .conversation = "c2", .messageId = "m2", .createdAt = timeAt(3)});
    addProjection({.id = "c", .conversation = "c3", .messageId = "m5", .createdAt = timeAt(1)});
    for (const auto& [conversation, messageId] : {std::pair{"c1", "m9"}, std::pair{"c2", "m2"}, std::pair{"c3", "m5"}}) {
        ASSERT_EQ(store().markConversationRead(conversation, messageId, 7), kDone);
    }
    std::vector<ConversationReadPoint> points{ConversationReadPoint{}};
    ASSERT_EQ(store().unreportedConversationReads(256, points), kDone);
    std::string order;
    for (const ConversationReadPoint& point : points) {
        order += point.conversation_id + ":" + point.read_up_to_message_id + " ";
        EXPECT_FALSE(point.reported);
    }
    EXPECT_EQ(order, "c3:m5 c2:m2 c1:m9 ");  // by (time, message id)

    ASSERT_EQ(store().unreportedConversationReads(1, points), kDone);
    ASSERT_EQ(points.size(), 1u);
    ASSERT_EQ(store().markConversationReadReported(points.front()), kDone);
    ASSERT_EQ(store().unreportedConversationReads(256, points), kDone);
    EXPECT_EQ(points.size(), 2u);

    points.assign(1, ConversationReadPoint{});
    EXPECT_EQ(store().unreportedConversationReads(257, points), kInvalid);
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(store().unreportedConversationReads(0, points), kInvalid);

    exec("UPDATE runtime_conversation_reads SET reported=1;");
    EXPECT_EQ(store().unreportedConversationReads(256, points), kNone);
    // A stored point out of shape: no list, not even in part.
    execUnchecked("UPDATE runtime_conversation_reads SET reported=0; UPDATE runtime_conversation_reads"
                  " SET generation='seven' WHERE conversation_id='c2';");
    EXPECT_EQ(store().unreportedConversationReads(256, points), kFailed);
    EXPECT_TRUE(points.empty());
}

TEST_F(ConversationReadsTest, PresumedRemovalAtTheLatestShownMessage) {
    EXPECT_EQ(store().presumeConversationRemoval("conv", 7), Removal::stored);
    EXPECT_EQ(storedRemoval(), "1970-01-01T00:00:00.000000Z|NULL|0|7");

    addProjection({.id = "a", .messageId = "a1", .createdAt = timeAt(2)});
    addProjection({.id = "b", .messageId = "b2", .createdAt = timeAt(2)});
    addProjection({.id = "pending", .messageId = "p3", .createdAt = timeAt(4), .state = 0});
    EXPECT_EQ(store().presumeConversationRemoval("conv", 8), Removal::stored);
    EXPECT_EQ(storedRemoval(), timeAt(2) + "|b2|0|8");

    // Over a confirmed point: a later presumption takes over as presumed, an equal one changes nothing.
    exec("UPDATE runtime_removed_conversations SET removed_up_to_at='2024-03-01T10:00:01.000000Z', confirmed=1;");
    EXPECT_EQ(store().presumeConversationRemoval("conv", 9), Removal::stored);
    EXPECT_EQ(storedRemoval(), timeAt(2) + "|b2|0|9");
    exec("UPDATE runtime_removed_conversations SET confirmed=1;");
    EXPECT_EQ(store().presumeConversationRemoval("conv", 10), Removal::stored);
    EXPECT_EQ(storedRemoval(), timeAt(2) + "|b2|1|9");

    EXPECT_EQ(store().presumeConversationRemoval("", 7), Removal::invalid);
    EXPECT_EQ(store().presumeConversationRemoval("conv", 0), Removal::invalid);
    ASSERT_TRUE(store().beginTransaction("session"));
    EXPECT_EQ(store().presumeConversationRemoval("conv", 11), Removal::failed);
    store().rollbackTransaction();
}

TEST_F(ConversationReadsTest, RemovalHoldsUntilALaterMessageIsShown) {
    ConversationRemovalResult result = store().loadConversationRemoval("conv");
    EXPECT_EQ(result.status, Removal::notRemoved);
    addProjection({.id = "a", .messageId = "a1", .createdAt = timeAt(2)});
    ASSERT_EQ(store().presumeConversationRemoval("conv", 7), Removal::stored);
    result = store().loadConversationRemoval("conv");
    ASSERT_EQ(result.status, Removal::stored);
    EXPECT_EQ(result.removal->conversation_id, "conv");
    EXPECT_EQ(result.removal->removed_up_to_at, timeAt(2));
    EXPECT_EQ(result.removal->removed_up_to_message_id, "a1");
    EXPECT_EQ(result.removal->generation, 0u);

    // A message of the same time with a smaller id lies before the point; a greater one after it.
    addProjection({.id = "b", .messageId = "a0", .createdAt = timeAt(2)});
    EXPECT_EQ(store().loadConversationRemoval("conv").status, Removal::stored);
    addProjection({.id = "c", .messageId = "c3", .createdAt = timeAt(3)});
    EXPECT_EQ(store().loadConversationRemoval("conv").status, Removal::notRemoved);
    EXPECT_EQ(storedRemoval(), timeAt(2) + "|a1|0|7");  // the row remains

    EXPECT_EQ(store().loadConversationRemoval("").reason, "invalid_conversation_id");
    ASSERT_TRUE(store().beginTransaction("session"));
    result = store().loadConversationRemoval("conv");
    EXPECT_EQ(result.status, Removal::failed);
    EXPECT_EQ(result.reason, "removed_conversation_read_transaction_open");
    store().rollbackTransaction();
}

TEST_F(ConversationReadsTest, DropTakesAPresumedPointOrOneBeforeTheGivenTime) {
    exec("INSERT INTO runtime_removed_conversations VALUES('conv','2024-03-01T10:00:05.000000Z','m5',1,7);");
    EXPECT_EQ(store().dropConversationRemoval("conv", ""), Removal::stored);
    EXPECT_EQ(storedRemoval(), "2024-03-01T10:00:05.000000Z|m5|1|7");
    EXPECT_EQ(store().dropConversationRemoval("conv", "2024-03-01T10:00:05Z"), Removal::stored);
    EXPECT_NE(storedRemoval(), "none");
    EXPECT_EQ(store().dropConversationRemoval("conv", "not a time"), Removal::failed);
    EXPECT_EQ(store().dropConversationRemoval("", ""), Removal::invalid);
    EXPECT_EQ(store().dropConversationRemoval("conv", "2024-03-01T10:00:06Z"), Removal::stored);
    EXPECT_EQ(storedRemoval(), "none");

    exec("INSERT INTO runtime_removed_conversations VALUES('conv','2024-03-01T10:00:05.000000Z','m5',0,7);");
    EXPECT_EQ(store().dropConversationRemoval("conv", ""), Removal::stored);
    EXPECT_EQ(storedRemoval(), "none");
}

}  // namespace
}  // namespace vesk::runtime::testing::store_reads
