// The read point, removal point and relation decision entries through the C interface: each
// entry's views, its mapping of the runtime's answers, and its stale and invalid statuses; the
// batched decision write answers each decision as the single write would.
#include "runtime/handle/stream_entry_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

// The messages these tests add all carry this one time, so time alone cannot rank them. In
// ReadsTable m1, m2 and m3 share it, and a read at m2 must still leave exactly m3 unread.
constexpr char kTime[] = "2024-05-01T10:00:00.000000Z";

// Answers come at two levels: the entry's return code, which the helpers expect to be 0, and the
// status in the result struct, which they hand back. Stale and invalid requests are therefore
// normal calls here, told apart by status alone. The helpers read generation_ on each call, so a
// test can use the same helper before and after stopGeneration().
class ConversationStateEntries : public StreamEntryTest {
protected:
    // Names a message but no time, so the runtime has to find the time itself. That is why an
    // unknown id answers NONE here, while recordConversationRead brings its own time.
    std::uint32_t recordMessageRead(const std::string& messageId) {
        auto request = framed<VeskRuntimeRecordMessageReadRequestV1>();
        request.generation = generation_;
        request.conversationId = textView(conversation_);
        request.messageId = textView(messageId);
        auto result = framed<VeskRuntimeRecordMessageReadResultV1>();
        // EXPECT is used because ASSERT macros return without a value and do not compile in a
        // function that returns one. After a failure the helper still returns whatever status the
        // result holds.
        EXPECT_EQ(vesk_runtime_handle_record_message_read_v1(handle_, &request, &result), 0U);
        return result.status;
    }
    // The time is passed on as raw text, so a malformed or overlong time reaches the entry and the
    // entry has to refuse it.
    std::uint32_t recordConversationRead(const std::string& messageId, const std::string& at) {
        auto request = framed<VeskRuntimeRecordConversationReadRequestV1>();
        request.generation = generation_;
        request.conversationId = textView(conversation_);
        request.readUpToMessageId = textView(messageId);
        request.readUpToAt = textView(at);
        auto result = framed<VeskRuntimeRecordConversationReadResultV1>();
        EXPECT_EQ(vesk_runtime_handle_record_conversation_read_v1(handle_, &request, &result), 0U);
        return result.status;
    }
    // Returns the whole result because callers look at different fields: unreadCount when there is
    // something to count, status for the none and stale answers. The conversation is a parameter
    // so that one without messages can be asked about.
    VeskRuntimeReadConversationUnreadResultV1 unread(const std::string& conversation) {
        auto request = framed<VeskRuntimeReadConversationUnreadRequestV1>();
        request.generation = generation_;
        request.conversationId = textView(conversation);
        auto result = framed<VeskRuntimeReadConversationUnreadResultV1>();
        EXPECT_EQ(vesk_runtime_handle_read_conversation_unread_v1(handle_, &request, &result), 0U);
        return result;
    }
    VeskRuntimeListPendingConversationReadsResultV1 pending() {
        auto request = framed<VeskRuntimeListPendingConversationReadsRequestV1>();
        request.generation = generation_;
        auto result = framed<VeskRuntimeListPendingConversationReadsResultV1>();
        EXPECT_EQ(vesk_runtime_handle_list_pending_conversation_reads_v1(handle_, &request, &result), 0U);
        return result;
    }
    // The relation revision stays at 1, so the outcome depends on the version, the code and the
    // device. A null device means the fixture's own; a test passes another only to provoke
    // OTHER_DEVICE.
    std::uint32_t writeDecision(std::int64_t version, std::uint32_t code, const std::string* device = nullptr) {
        auto request = framed<VeskRuntimeWriteDirectRelationDecisionRequestV1>();
        request.generation = generation_;
        request.relationRevision = 1;
        request.decisionVersion = version;
        request.decisionCode = code;
        request.recipientUserId = textView(userId_);
        request.recipientDeviceId = textView(device != nullptr ? *device : deviceId_);
        request.conversationId = textView(conversation_);
        auto result = framed<VeskRuntimeWriteDirectRelationDecisionResultV1>();
        EXPECT_EQ(vesk_runtime_handle_write_direct_relation_decision_v1(handle_, &request, &result), 0U);
        return result.status;
    }
    // Request and Result are deduced from the entry's signature, and the request argument must
    // deduce to exactly the same type, as no conversion is applied. The request is taken by value,
    // so the caller's struct is unchanged and can be altered and sent again, as RemovalsTable does
    // with confirm.
    template <typename Request, typename Result>
    Result removalCall(std::uint32_t (*entry)(VeskRuntimeHandle*, const Request*, Result*), Request request) {
        // The generation is filled in here, at call time, so the code that builds the requests
        // leaves it out.
        request.generation = generation_;
        auto result = framed<Result>();
        EXPECT_EQ(entry(handle_, &request, &result), 0U);
        return result;
    }
    // Leaves the generation for removalCall to set. The same struct serves the presume, the
    // removal read and the decision read, which compiles only while those three entries take this
    // very type.
    VeskRuntimeConversationRequestV1 conversationRequest() {
        auto request = framed<VeskRuntimeConversationRequestV1>();
        request.conversationId = textView(conversation_);
        return request;
    }

    // The conversation that the helpers without a conversation parameter work on. Requests hold
    // views of this string, so it must not change between building a request and sending it.
    std::string conversation_ = "conv";
};

// Walks one read point through its life: set locally, listed as pending, marked as reported, then
// refused once the generation has ended.
TEST_F(ConversationStateEntries, ReadsTable) {
    addMessage(conversation_, "m1", kTime);
    addMessage(conversation_, "m2", kTime);
    addMessage(conversation_, "m3", kTime);
    const std::string tooLong(65, '1');
    // The call is stored as a function so that it runs in the loop and not while the table is
    // built. In the unread row the status column holds a message count instead of a status.
    struct Case {
        const char* name;
        std::function<std::uint32_t()> call;
        std::uint32_t status;
    };
    // The rows share one store and must run in this order. The first read of m2 moves the point
    // and answers DONE, the second finds it there and answers UNCHANGED, and the count of 1
    // depends on the point still being at m2 after the two invalid rows.
    const Case cases[] = {
        {"unknown message", [&] { return recordMessageRead("m9"); }, VESK_RUNTIME_READS_NONE},
        {"m2", [&] { return recordMessageRead("m2"); }, VESK_RUNTIME_READS_DONE},
        {"the current point", [&] { return recordMessageRead("m2"); }, VESK_RUNTIME_READS_UNCHANGED},
        {"a space for the T", [&] { return recordConversationRead("m2", "2024-05-01 10:00:00Z"); },
         VESK_RUNTIME_READS_INVALID},
        {"a time of 65 bytes", [&] { return recordConversationRead("m2", tooLong); }, VESK_RUNTIME_READS_INVALID},
        {"m3 counts, m1 does not", [&] { return static_cast<std::uint32_t>(unread(conversation_).unreadCount); }, 1},
        {"no shown message", [&] { return unread("empty").status; }, VESK_RUNTIME_READS_NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.status) << c.name;
    }

    // The pending point is the one the m2 row left. Its time equals kTime although
    // recordMessageRead sent none, so it was taken from the stored message.
    const VeskRuntimeListPendingConversationReadsResultV1 listed = pending();
    // ASSERT stops the test here, because the texts and lengths below mean something only when a
    // point was listed.
    ASSERT_EQ(listed.status, static_cast<std::uint32_t>(VESK_RUNTIME_READS_DONE));
    EXPECT_EQ(std::string(listed.readUpToMessageId, listed.readUpToMessageIdLength), "m2");
    EXPECT_EQ(std::string(listed.readUpToAt, listed.readUpToAtLength), kTime);
    auto mark = framed<VeskRuntimeMarkConversationReadReportedRequestV1>();
    mark.generation = generation_;
    // The listed values are copied into named strings because the mark request only holds views,
    // which need storage that lives until the call.
    const std::string at(listed.readUpToAt, listed.readUpToAtLength);
    const std::string messageId(listed.readUpToMessageId, listed.readUpToMessageIdLength);
    mark.conversationId = textView(conversation_);
    // Time and message id go back exactly as listed, so the mark names the point that was handed
    // out.
    mark.readUpToAt = textView(at);
    mark.readUpToMessageId = textView(messageId);
    auto marked = framed<VeskRuntimeMarkConversationReadReportedResultV1>();
    EXPECT_EQ(vesk_runtime_handle_mark_conversation_read_reported_v1(handle_, &mark, &marked), 0U);
    EXPECT_EQ(marked.status, static_cast<std::uint32_t>(VESK_RUNTIME_READS_DONE));
    // Once its only point is marked as reported, the list is empty and answers NONE.
    EXPECT_EQ(pending().status, static_cast<std::uint32_t>(VESK_RUNTIME_READS_NONE));

    stopGeneration();
    // m3 is a stored message beyond the current point, so it is the ended generation that explains
    // this answer, not a missing or already read message.
    EXPECT_EQ(recordMessageRead("m3"), static_cast<std::uint32_t>(VESK_RUNTIME_READS_STALE));
    EXPECT_EQ(unread(conversation_).status, static_cast<std::uint32_t>(VESK_RUNTIME_READS_STALE));
}

// Seeds version 5 with code 2, then tries decisions around it. The table is one sequence: each row
// meets what the earlier rows left stored.
TEST_F(ConversationStateEntries, DecisionsTable) {
    ASSERT_EQ(writeDecision(5, 2), static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_WRITE_STORED));
    // Needs a name of its own because a row keeps its address, and the string must outlive the
    // loop that uses the row.
    const std::string otherDevice = "another-device";
    struct Case {
        std::int64_t version;
        std::uint32_t code;
        const std::string* device;
        std::uint32_t status;
    };
    // Against the stored 5/2, version 3 is older and loses, 5/2 is the same decision, and 5/3 has
    // the same version with another code, so the stored one stays. Version 6 replaces it. Code 6
    // and version 0 are out of range, and version 8 would be new enough but names another device.
    const Case cases[] = {
        {3, 2, nullptr, VESK_RUNTIME_DECISION_WRITE_NEWER_KEPT},
        {5, 2, nullptr, VESK_RUNTIME_DECISION_WRITE_SAME},
        {5, 3, nullptr, VESK_RUNTIME_DECISION_WRITE_CONFLICT_KEPT},
        {6, 2, nullptr, VESK_RUNTIME_DECISION_WRITE_STORED},
        {7, 6, nullptr, VESK_RUNTIME_DECISION_WRITE_INVALID},
        {0, 2, nullptr, VESK_RUNTIME_DECISION_WRITE_INVALID},
        {8, 2, &otherDevice, VESK_RUNTIME_DECISION_WRITE_OTHER_DEVICE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(writeDecision(c.version, c.code, c.device), c.status) << c.version << "/" << c.code;
    }
    // Reading 6/2 back shows that the later rows with versions 7, 0 and 8 changed nothing, besides
    // answering the right status.
    const auto read = removalCall(&vesk_runtime_handle_read_direct_relation_decision_v1, conversationRequest());
    ASSERT_EQ(read.status, static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_READ_FOUND));
    EXPECT_EQ(read.decisionVersion, 6);
    EXPECT_EQ(read.decisionCode, 2U);
    stopGeneration();
    // Version 9 is newer than the stored 6 and would otherwise be stored, so STALE can only come
    // from the ended generation.
    EXPECT_EQ(writeDecision(9, 2), static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_WRITE_STALE));
    EXPECT_EQ(removalCall(&vesk_runtime_handle_read_direct_relation_decision_v1, conversationRequest()).status,
              static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_READ_STALE));
}

// One decision of a batch: conversation, version, code, and the reserved word.
struct BatchDecision {
    // Owned text: the views that writeDecisions builds point into this string, so the batch has to
    // live until the call returns.
    std::string conversation;
    std::int64_t version;
    std::uint32_t code;
    // The default lets ordinary rows leave it out; one row sets it to 1 to show that a nonzero
    // reserved word is refused for that decision alone.
    std::uint32_t reserved = 0;
};

// Adds the batched write and a read by conversation name, so that a test can spread its decisions
// over several conversations in one request.
class DecisionBatchEntry : public ConversationStateEntries {
protected:
    // A batch has one status for the request as a whole and one for each decision, in batch order.
    // The batch can be DONE while single decisions in it were refused.
    struct Written {
        std::uint32_t status = 0;
        std::vector<std::uint32_t> statuses;
    };
    Written writeDecisions(const std::vector<BatchDecision>& batch, const std::string& device) {
        std::vector<VeskRuntimeRelationDecisionV1> records;
        // Iterates by reference on purpose: the view must point at the string inside the batch. A
        // loop variable held by value would be gone before the entry is called, leaving the
        // records with dangling views.
        for (const BatchDecision& decision : batch) {
            VeskRuntimeRelationDecisionV1 record{};
            record.relationRevision = 1;
            record.decisionVersion = decision.version;
            record.decisionCode = decision.code;
            record.reserved0 = decision.reserved;
            record.conversationId = textView(decision.conversation);
            records.push_back(record);
        }
        Written written;
        // Zero is the untouched mark. A slot that is still 0 after the call was not given a
        // status, which the stale case relies on.
        written.statuses.assign(batch.size(), 0);
        auto request = framed<VeskRuntimeWriteDirectRelationDecisionsRequestV1>();
        request.generation = generation_;
        request.recipientUserId = textView(userId_);
        request.recipientDeviceId = textView(device);
        // An empty batch sends null pointers with zero counts. An empty vector's data() may or may
        // not be null, so choosing null here keeps the empty case the same everywhere.
        request.decisions = records.empty() ? nullptr : records.data();
        request.decisionCount = records.size();
        request.statuses = written.statuses.empty() ? nullptr : written.statuses.data();
        // The capacity equals the number of decisions by construction. A request with a mismatch
        // has to be built by hand, as AMalformedRequestIsRefusedWhole does.
        request.statusCapacity = written.statuses.size();
        auto result = framed<VeskRuntimeWriteDirectRelationDecisionsResultV1>();
        EXPECT_EQ(vesk_runtime_handle_write_direct_relation_decisions_v1(handle_, &request, &result), 0U);
        written.status = result.status;
        return written;
    }
    // Any status other than FOUND gives 0. This cannot be mistaken for a stored version, because a
    // write with version 0 is refused as invalid.
    std::int64_t storedVersion(const std::string& conversation) {
        auto request = framed<VeskRuntimeReadDirectRelationDecisionRequestV1>();
        request.generation = generation_;
        request.conversationId = textView(conversation);
        auto result = framed<VeskRuntimeReadDirectRelationDecisionResultV1>();
        EXPECT_EQ(vesk_runtime_handle_read_direct_relation_decision_v1(handle_, &request, &result), 0U);
        return result.status == VESK_RUNTIME_DECISION_READ_FOUND ? result.decisionVersion : 0;
    }
};

TEST_F(DecisionBatchEntry, EachDecisionIsAnsweredAsItsOwnWriteWouldBe) {
    // Seeds three conversations at version 5 with code 2, so that the second batch can meet an
    // older, an equal and a conflicting decision at once.
    const Written first = writeDecisions({{"kept", 5, 2}, {"same", 5, 2}, {"conflict", 5, 2}}, deviceId_);
    ASSERT_EQ(first.status, static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_WRITES_DONE));
    // These are the single write's outcomes from DecisionsTable, plus an empty conversation and a
    // set reserved word. The last row follows four refused ones, so its STORED shows that the
    // batch goes on past refusals.
    const struct {
        BatchDecision decision;
        std::uint32_t status;
    } cases[] = {
        {{"new", 1, 2}, VESK_RUNTIME_DECISION_WRITE_STORED},
        {{"kept", 3, 2}, VESK_RUNTIME_DECISION_WRITE_NEWER_KEPT},
        {{"same", 5, 2}, VESK_RUNTIME_DECISION_WRITE_SAME},
        {{"conflict", 5, 3}, VESK_RUNTIME_DECISION_WRITE_CONFLICT_KEPT},
        {{"bad-code", 7, 6}, VESK_RUNTIME_DECISION_WRITE_INVALID},
        {{"bad-version", 0, 2}, VESK_RUNTIME_DECISION_WRITE_INVALID},
        {{"", 7, 2}, VESK_RUNTIME_DECISION_WRITE_INVALID},
        {{"reserved", 7, 2, 1}, VESK_RUNTIME_DECISION_WRITE_INVALID},
        {{"after", 4, 1}, VESK_RUNTIME_DECISION_WRITE_STORED},
    };
    std::vector<BatchDecision> batch;
    for (const auto& c : cases) batch.push_back(c.decision);
    const Written written = writeDecisions(batch, deviceId_);
    ASSERT_EQ(written.status, static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_WRITES_DONE));
    // Statuses are matched by position: slot i must answer decision i, including where refused
    // rows stand between stored ones.
    for (std::size_t index = 0; index < batch.size(); ++index) {
        EXPECT_EQ(written.statuses[index], cases[index].status) << batch[index].conversation;
    }
    EXPECT_EQ(storedVersion("new"), 1);
    EXPECT_EQ(storedVersion("after"), 4) << "a refused decision does not stop the ones after it";
    // The batch offered version 3 for this conversation, so 5 shows that the seeded decision was
    // kept.
    EXPECT_EQ(storedVersion("kept"), 5);
    EXPECT_EQ(storedVersion("bad-code"), 0);

    // The device belongs to the request, not to a decision, so both decisions get OTHER_DEVICE
    // while the batch itself is DONE. Version 9 for "new" would beat the stored 1 on its own
    // device; the read below still finds 1.
    const Written other = writeDecisions({{"new", 9, 2}, {"fresh", 1, 2}}, "another-device");
    ASSERT_EQ(other.status, static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_WRITES_DONE));
    EXPECT_EQ(other.statuses, (std::vector<std::uint32_t>(2, VESK_RUNTIME_DECISION_WRITE_OTHER_DEVICE)));
    EXPECT_EQ(storedVersion("new"), 1);

    stopGeneration();
    // A stale generation is answered for the whole request, and the status slot keeps the 0 it was
    // filled with.
    const Written stale = writeDecisions({{"new", 9, 2}}, deviceId_);
    EXPECT_EQ(stale.status, static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_WRITES_STALE));
    EXPECT_EQ(stale.statuses, std::vector<std::uint32_t>{0}) << "no status written";
}

// A chat-list refresh writes a decision batch per page; none of them asks the host again.
TEST_F(DecisionBatchEntry, ARefreshDoesNotReadTheDeviceIdentityAgain) {
    // Taken after set-up, so reads made while opening and binding do not count; only an increase
    // during the writes would fail the test.
    const int bound = identityReads();
    for (int page = 0; page < 10; ++page) {
        // Each page writes two conversations not used before, such as "chat-3" and "chat-3-b", so
        // the pages are real writes and not repeats.
        const std::string chat = "chat-" + std::to_string(page);
        ASSERT_EQ(writeDecisions({{chat, 1, 2}, {chat + "-b", 1, 2}}, deviceId_).status,
                  static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_WRITES_DONE));
    }
    EXPECT_EQ(identityReads(), bound);
    EXPECT_EQ(writeDecisions({{"elsewhere", 1, 2}}, "another-device").statuses.front(),
              static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_WRITE_OTHER_DEVICE))
        << "the kept identity still tells another device apart";
}

TEST_F(DecisionBatchEntry, AMalformedRequestIsRefusedWhole) {
    // One decision above the limit, each valid by itself, so only the count can be the reason for
    // the refusal.
    const std::vector<BatchDecision> tooMany(VESK_RUNTIME_DECISION_WRITES_MAX + 1, BatchDecision{"c", 1, 2});
    EXPECT_EQ(writeDecisions({}, deviceId_).status, static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_WRITES_INVALID));
    EXPECT_EQ(writeDecisions(tooMany, deviceId_).status,
              static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_WRITES_INVALID));
    EXPECT_EQ(writeDecisions({{"c", 1, 2}}, "").status,
              static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_WRITES_INVALID));

    // The helper always sends matching pointers and capacity, so the broken combinations below
    // start from a request made by hand.
    VeskRuntimeRelationDecisionV1 record{};
    record.relationRevision = 1;
    record.decisionVersion = 1;
    record.decisionCode = 2;
    record.conversationId = textView("c");
    // The single slot shared by the hand-made requests. It must still be 0 at the end, which shows
    // that none of the refused calls wrote to it.
    std::uint32_t status = 0;
    // Builds a fresh, valid request each time, so each break is tested alone and does not carry
    // over into the next.
    const auto request = [&] {
        auto made = framed<VeskRuntimeWriteDirectRelationDecisionsRequestV1>();
        made.generation = generation_;
        made.recipientUserId = textView(userId_);
        made.recipientDeviceId = textView(deviceId_);
        made.decisions = &record;
        made.decisionCount = 1;
        made.statuses = &status;
        made.statusCapacity = 1;
        return made;
    };
    const std::function<void(VeskRuntimeWriteDirectRelationDecisionsRequestV1&)> breaks[] = {
        [](VeskRuntimeWriteDirectRelationDecisionsRequestV1& r) { r.decisions = nullptr; },
        [](VeskRuntimeWriteDirectRelationDecisionsRequestV1& r) { r.statuses = nullptr; },
        [](VeskRuntimeWriteDirectRelationDecisionsRequestV1& r) { r.statusCapacity = 0; },
    };
    for (const auto& breakIt : breaks) {
        auto made = request();
        breakIt(made);
        auto result = framed<VeskRuntimeWriteDirectRelationDecisionsResultV1>();
        EXPECT_EQ(vesk_runtime_handle_write_direct_relation_decisions_v1(handle_, &made, &result), 0U);
        EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_RUNTIME_DECISION_WRITES_INVALID));
    }
    EXPECT_EQ(status, 0U);
    // Covers the whole test: the oversized batch, the one with an empty device and the three
    // broken requests all named "c", and none stored it.
    EXPECT_EQ(storedVersion("c"), 0);
}

// Sends six points in one request and expects a status for each, then breaks the request itself in
// several ways.
TEST_F(ConversationStateEntries, BatchedServerReadPointsAreEachAnsweredAsAlone) {
    addMessage(conversation_, "m1", kTime);
    const std::string later = "2024-05-01T11:00:00.000000Z";
    const std::string other = "other-conversation";
    // One byte over the capacity for a read point's text, so length alone is enough to refuse it.
    const std::string tooLong(VESK_RUNTIME_READ_POINT_TEXT_CAPACITY + 1, '1');
    // The rows run in order. The 09:00 point is behind the 10:00 point stored just before it, so
    // it changes nothing. Message m9 was not added here, yet its point is DONE: a point that
    // brings its own time needs no stored message, unlike recordMessageRead, which answers NONE
    // for m9.
    const struct {
        std::string conversation;
        std::string messageId;
        std::string at;
        std::uint32_t status;
    } cases[] = {
        {conversation_, "m1", kTime, VESK_RUNTIME_READS_DONE},
        {conversation_, "m0", "2024-05-01T09:00:00.000000Z", VESK_RUNTIME_READS_UNCHANGED},
        {other, "x", "not a time", VESK_RUNTIME_READS_INVALID},
        {other, "", kTime, VESK_RUNTIME_READS_INVALID},
        {other, "x", tooLong, VESK_RUNTIME_READS_INVALID},
        {other, "m9", later, VESK_RUNTIME_READS_DONE},
    };
    std::vector<VeskRuntimeServerReadPointV1> points;
    // The points only hold views into cases, so the loop goes by reference and cases must stay
    // alive until the last call.
    for (const auto& c : cases) {
        points.push_back({textView(c.conversation), textView(c.messageId), textView(c.at)});
    }
    std::vector<std::uint32_t> statuses(points.size(), 0);
    auto request = framed<VeskRuntimeRecordConversationReadsRequestV1>();
    request.generation = generation_;
    request.points = points.data();
    request.pointCount = points.size();
    request.statuses = statuses.data();
    request.statusCapacity = statuses.size();
    // Captures the request by reference, so the edits to it further down take effect in the next
    // call.
    const auto call = [&] {
        auto result = framed<VeskRuntimeRecordConversationReadsResultV1>();
        EXPECT_EQ(vesk_runtime_handle_record_conversation_reads_v1(handle_, &request, &result), 0U);
        return result.status;
    };
    ASSERT_EQ(call(), static_cast<std::uint32_t>(VESK_RUNTIME_READS_DONE));
    for (std::size_t index = 0; index < points.size(); ++index) {
        EXPECT_EQ(statuses[index], cases[index].status) << index;
    }
    // One row for each of the two conversations, both already marked as reported: points that came
    // from the server are not left waiting to be sent back.
    EXPECT_EQ(count("SELECT count(*) FROM runtime_conversation_reads WHERE reported=1"), 2);
    EXPECT_EQ(recordConversationRead("m1", kTime), static_cast<std::uint32_t>(VESK_RUNTIME_READS_UNCHANGED))
        << "the batch stored the point the single record finds";

    // Five slots for six points. The request is refused as a whole, since the last point would
    // have nowhere to put its status.
    request.statusCapacity = points.size() - 1;
    EXPECT_EQ(call(), static_cast<std::uint32_t>(VESK_RUNTIME_READS_INVALID));
    request.statusCapacity = points.size();
    // Only six points stand behind the pointer, so the count has to be refused before the entry
    // walks the array.
    request.pointCount = VESK_RUNTIME_READ_POINTS_MAX + 1;
    EXPECT_EQ(call(), static_cast<std::uint32_t>(VESK_RUNTIME_READS_INVALID));
    // The count is put back before the pointer is cleared, so that each call has just one fault.
    request.pointCount = points.size();
    request.points = nullptr;
    EXPECT_EQ(call(), static_cast<std::uint32_t>(VESK_RUNTIME_READS_INVALID));
    request.points = points.data();
    stopGeneration();
    // The first call filled these slots, so they are cleared here; otherwise a stale call that
    // wrote nothing could not be recognised.
    statuses.assign(points.size(), 0);
    EXPECT_EQ(call(), static_cast<std::uint32_t>(VESK_RUNTIME_READS_STALE));
    EXPECT_EQ(statuses, std::vector<std::uint32_t>(points.size(), 0)) << "no status written";
}

// Compares two kinds of removal: a presumed one, which carries no time and gives way to a new
// message, and a confirmed one, which is bound to a time and needs a later time to be retired.
TEST_F(ConversationStateEntries, RemovalsTable) {
    const auto presume = [&] {
        return removalCall(&vesk_runtime_handle_presume_conversation_removal_v1, conversationRequest()).status;
    };
    // Returns the whole result, because the checks use both the status and the removed flag.
    const auto readRemoval = [&] {
        return removalCall(&vesk_runtime_handle_read_conversation_removal_v1, conversationRequest());
    };
    // A null argument leaves laterThan as framed() made it, which stands for a retire without a
    // time.
    const auto retire = [&](const std::string* laterThan) {
        auto request = framed<VeskRuntimeRetireConversationRemovalRequestV1>();
        request.conversationId = textView(conversation_);
        if (laterThan != nullptr) request.laterThan = textView(*laterThan);
        return removalCall(&vesk_runtime_handle_retire_conversation_removal_v1, request).status;
    };
    EXPECT_EQ(presume(), static_cast<std::uint32_t>(VESK_RUNTIME_REMOVAL_DONE));
    EXPECT_EQ(readRemoval().removed, 1U);
    // A message arriving after a presumed removal is enough to make the conversation count as
    // present again, without a retire.
    addMessage(conversation_, "m1", kTime);
    EXPECT_EQ(readRemoval().status, static_cast<std::uint32_t>(VESK_RUNTIME_REMOVAL_NOT_REMOVED));
    EXPECT_EQ(retire(nullptr), static_cast<std::uint32_t>(VESK_RUNTIME_REMOVAL_DONE));

    auto confirm = framed<VeskRuntimeRecordConversationRemovalRequestV1>();
    confirm.conversationId = textView(conversation_);
    // 11:00 lies after m1 at 10:00, so the confirmed point covers the one message the conversation
    // has.
    const std::string time = "2024-05-01T11:00:00Z";
    confirm.removedUpToAt = textView(time);
    EXPECT_EQ(removalCall(&vesk_runtime_handle_record_conversation_removal_v1, confirm).status,
              static_cast<std::uint32_t>(VESK_RUNTIME_REMOVAL_DONE));
    // The same request was accepted just before, so the added view alone causes the refusal.
    confirm.removedUpToMessageId = VeskRuntimeText{"x", 0};
    EXPECT_EQ(removalCall(&vesk_runtime_handle_record_conversation_removal_v1, confirm).status,
              static_cast<std::uint32_t>(VESK_RUNTIME_REMOVAL_INVALID))
        << "a pointer with length 0 is no absent view";
    // DONE here means that the call was carried out, not that the removal is gone; the next read
    // still finds the confirmed point.
    EXPECT_EQ(retire(nullptr), static_cast<std::uint32_t>(VESK_RUNTIME_REMOVAL_DONE));
    EXPECT_EQ(readRemoval().removed, 1U) << "a confirmed point outlives a retire without a time";
    // 12:00 is later than the confirmed 11:00, which is what lets this retire lift the removal.
    const std::string later = "2024-05-01T12:00:00Z";
    EXPECT_EQ(retire(&later), static_cast<std::uint32_t>(VESK_RUNTIME_REMOVAL_DONE));
    EXPECT_EQ(readRemoval().removed, 0U);
    stopGeneration();
    EXPECT_EQ(presume(), static_cast<std::uint32_t>(VESK_RUNTIME_REMOVAL_STALE));
}

}  // namespace
}  // namespace vesk::runtime::testing
