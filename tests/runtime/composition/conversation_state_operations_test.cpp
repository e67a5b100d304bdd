// The composition's conversation-state and event operations over a real store: each answers the
// store's status under a lease, refuses a stale generation before the store is touched, and the
// operations that name a device refuse any device but this one.
#include "composition/conversation_state_operations.h"

#include "lifecycle_runtime/runtime_lifecycle.h"
#include "runtime/store/store_reads_fixture.h"
#include "runtime/support/fixed_device_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using store_reads::timeAt;

constexpr char kStateUser[] = "user-1";
constexpr char kStateDevice[] = "70000000-0000-4000-8000-000000000007";

class ConversationStateOperationsTest : public store_reads::StoreReadsTest {
protected:
    void SetUp() override {
        StoreReadsTest::SetUp();
        // Leftover rows would change the answers: a decision with a higher version, for instance,
        // would turn a first write into newerStored, and an old event could be loaded ahead of the
        // admitted ones.
        exec("DELETE FROM runtime_direct_relation_decisions; DELETE FROM runtime_critical_relation_decisions;"
             " DELETE FROM runtime_critical_application_events; DELETE FROM runtime_resume_cursors;");
        // The identity is set after operations_ was built on identities_. Its device and user are
        // the ones that decision() and admit() use, so those calls pass the device check.
        identities_.identity = DeviceIdentity{kStateDevice, ClientKind::kWindows, kStateUser, 1};
        generation_ = lifecycle_.openGeneration().generation;
    }

    // An incoming shown message "m<n>" of "conv" at `second`.
    static void message(const std::string& id, int second) {
        addProjection(store_reads::ProjectionRow{.id = "p-" + id, .messageId = id, .createdAt = timeAt(second)});
    }

    // Only the code and version vary, so differing answers in the decision test come from those
    // two or from a field changed there.
    DirectRelationDecision decision(std::int32_t code, std::int64_t version) const {
        return {"conv", kStateUser, kStateDevice, code, 1, version};
    }

    // Returns void because ASSERT_EQ needs that. A failure here ends the helper but not the test
    // that called it.
    void admit(const std::string& cursor) {
        const CriticalApplicationEvent event{kStateUser, kStateDevice, cursor, "chat.unread", {1}, generation_,
                                             std::nullopt};
        ASSERT_EQ(store().recordCriticalApplicationEvent(event), CriticalEventRecord::stored) << cursor;
    }

    RuntimeLifecycle lifecycle_;
    FixedDeviceIdentity identities_;
    // Declared after lifecycle_ and identities_ because members are built in declaration order and
    // this one takes both.
    ConversationStateOperations operations_{lifecycle_, identities_, store()};
    RuntimeGeneration generation_ = 0;
};

TEST_F(ConversationStateOperationsTest, ReadPointsMoveOnlyToLaterShownMessages) {
    message("m1", 10);
    message("m2", 20);
    message("m3", 30);
    struct Case {
        const char* messageId;
        ConversationReadStatus expected;
    };
    // The rows run in order against one read point. m2 at second 20 sets it, m2 again and m1 at
    // second 10 leave it, and m3 at second 30 moves it forward. The unknown id creates no point.
    const Case cases[] = {
        {"unknown", ConversationReadStatus::none},
        {"m2", ConversationReadStatus::done},
        {"m2", ConversationReadStatus::unchanged},
        {"m1", ConversationReadStatus::unchanged},
        {"m3", ConversationReadStatus::done},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(operations_.recordMessageRead(generation_, "conv", c.messageId), c.expected) << c.messageId;
    }
    std::vector<ConversationReadPoint> pending;
    // The two moves leave one pending entry, for m3: the conversation has a single point to
    // report, not a list of past ones.
    ASSERT_EQ(operations_.listPendingConversationReads(generation_, 1, pending), ConversationReadStatus::done);
    ASSERT_EQ(pending.size(), 1U);
    EXPECT_EQ(pending[0].read_up_to_message_id, "m3");
    // The listed point itself is handed back as reported, and after that the list is empty.
    EXPECT_EQ(operations_.markConversationReadReported(generation_, pending[0]), ConversationReadStatus::done);
    EXPECT_EQ(operations_.listPendingConversationReads(generation_, 1, pending), ConversationReadStatus::none);
    // m3 is already the point and would answer unchanged, so this answer shows that the generation
    // is checked first.
    EXPECT_EQ(operations_.recordMessageRead(generation_ + 1, "conv", "m3"), ConversationReadStatus::staleGeneration);
}

TEST_F(ConversationStateOperationsTest, UnreadCountsMessagesAfterThePointByTimeThenId) {
    // Without messages the status is none, which differs from done with a count of zero.
    EXPECT_EQ(operations_.readConversationUnread(generation_, "conv").status, ConversationReadStatus::none);
    message("m1", 5);
    message("m2", 5);
    message("m3", 5);
    // A space in place of the T makes the time invalid, even though it names the same moment as
    // the accepted call below.
    EXPECT_EQ(operations_.recordConversationRead(generation_, "conv", "m2", "2024-03-01 10:00:05Z"),
              ConversationReadStatus::invalid);
    ASSERT_EQ(operations_.recordConversationRead(generation_, "conv", "m2", "2024-03-01T10:00:05Z"),
              ConversationReadStatus::done);
    const ConversationUnreadResult unread = operations_.readConversationUnread(generation_, "conv");
    ASSERT_EQ(unread.status, ConversationReadStatus::done) << unread.reason;
    // The three messages share second 5, so the id decides: m1 sorts before the point m2, m2 is
    // the point itself, and m3 comes after it, which gives 1.
    EXPECT_EQ(unread.count, 1) << "m3 at the point's time counts, m1 does not";
    EXPECT_EQ(operations_.readConversationUnread(generation_ + 1, "conv").status,
              ConversationReadStatus::staleGeneration);
}

TEST_F(ConversationStateOperationsTest, DecisionWritesKeepTheNewestVersion) {
    using Answer = DecisionWriteAnswer;
    ASSERT_EQ(operations_.writeDirectRelationDecision(generation_, decision(2, 5)), Answer::stored);
    struct Case {
        DirectRelationDecision decision;
        Answer expected;
    };
    // Version 9 is higher than any other in the table, so only the foreign device can cause the
    // refusal.
    DirectRelationDecision otherDevice = decision(2, 9);
    otherDevice.recipientDeviceId = "another-device";
    // The order matters. Against the stored code 2 at version 5, version 3 is older, an equal pair
    // is the same, and code 3 at version 5 conflicts. Version 6 then replaces it. Code 6 is
    // invalid although version 7 would be newer.
    const Case cases[] = {
        {decision(2, 3), Answer::newerStored}, {decision(2, 5), Answer::same},
        {decision(3, 5), Answer::conflicting}, {decision(2, 6), Answer::stored},
        {decision(6, 7), Answer::invalid},     {otherDevice, Answer::deviceMismatch},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(operations_.writeDirectRelationDecision(generation_, c.decision), c.expected)
            << c.decision.decisionCode << "/" << c.decision.decisionVersion;
    }
    EXPECT_EQ(operations_.writeDirectRelationDecision(generation_ + 1, decision(2, 8)), Answer::staleGeneration);
    const DirectRelationDecisionResult read = operations_.readDirectRelationDecision(generation_, "conv");
    ASSERT_EQ(read.status, RecordLoadStatus::found) << read.reason;
    // Version 6 is still stored, so the refused writes with versions 7, 8 and 9 left no trace.
    EXPECT_EQ(read.decision->decisionVersion, 6);
    EXPECT_EQ(operations_.readDirectRelationDecision(generation_ + 1, "conv").reason, "stale_generation");
}

TEST_F(ConversationStateOperationsTest, RemovalPointsArePresumedConfirmedAndRetired) {
    using Status = ConversationRemovalStatus;
    // A presumed removal reads like a confirmed one until it is retired, after which the
    // conversation counts as not removed.
    EXPECT_EQ(operations_.presumeConversationRemoval(generation_, "conv"), Status::stored);
    EXPECT_EQ(operations_.readConversationRemoval(generation_, "conv").status, Status::stored);
    EXPECT_EQ(operations_.retireConversationRemoval(generation_, "conv", std::nullopt), Status::stored);
    EXPECT_EQ(operations_.readConversationRemoval(generation_, "conv").status, Status::notRemoved);

    ConversationRemovalPoint confirmed{"conv", "2024-03-01T10:00:30Z", "", 0};
    EXPECT_EQ(operations_.recordConversationRemoval(generation_, confirmed), Status::stored);
    // Retiring answers stored here as well, but the confirmed point remains. The return value
    // alone does not tell whether a removal was lifted; the read does.
    EXPECT_EQ(operations_.retireConversationRemoval(generation_, "conv", std::nullopt), Status::stored);
    EXPECT_EQ(operations_.readConversationRemoval(generation_, "conv").status, Status::stored) << "confirmed stays";
    // The message at second 40 is later than the removal at second 30, and its arrival ends the
    // removal without a retire call.
    message("m9", 40);
    EXPECT_EQ(operations_.readConversationRemoval(generation_, "conv").status, Status::notRemoved);
    EXPECT_EQ(operations_.presumeConversationRemoval(generation_ + 1, "conv"), Status::staleGeneration);
}

TEST_F(ConversationStateOperationsTest, EventsLoadInCursorOrderAndReleaseByTheirGeneration) {
    // The cursors are compared as numbers. As text, "100" would sort before "12" and the wrong
    // event would be loaded first.
    admit("12");
    admit("100");
    const CriticalApplicationEventResult first =
        operations_.loadApplicationEvent(generation_, kStateUser, kStateDevice);
    ASSERT_EQ(first.status, RecordLoadStatus::found) << first.reason;
    EXPECT_EQ(first.event->resumeCursor, "12");

    using Release = ApplicationEventRelease;
    // Two generations are passed: the first is the caller's current one, the last is the one the
    // event was admitted under. A mismatch in the last leaves the event stored, as the next
    // release shows.
    EXPECT_EQ(operations_.releaseApplicationEvent(generation_, kStateUser, kStateDevice, "12", generation_ + 5),
              Release::otherGeneration);
    EXPECT_EQ(operations_.releaseApplicationEvent(generation_, kStateUser, kStateDevice, "12", generation_),
              Release::released);
    EXPECT_EQ(operations_.releaseApplicationEvent(generation_, kStateUser, kStateDevice, "12", generation_),
              Release::notStored);
    EXPECT_EQ(operations_.releaseApplicationEvent(generation_, kStateUser, "another-device", "100", generation_),
              Release::refused);
    EXPECT_EQ(operations_.releaseApplicationEvent(generation_ + 1, kStateUser, kStateDevice, "100", generation_),
              Release::staleGeneration);
    // Event "100" can still be loaded, so neither the refused release nor the stale one removed
    // it.
    EXPECT_EQ(operations_.loadApplicationEvent(generation_, kStateUser, kStateDevice).event->resumeCursor, "100");
    EXPECT_EQ(operations_.loadApplicationEvent(generation_, kStateUser, "another-device").reason,
              "critical_application_event_device_mismatch");
}

}  // namespace
}  // namespace vesk::runtime::testing
