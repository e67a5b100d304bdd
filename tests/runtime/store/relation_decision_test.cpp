// A conversation's direct relation decision: replaced only by a higher version, read back only
// in shape.
#include "shared_store_test.h"
#include "store/direct_relation_decision_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::runtime::testing::inbound_store {
namespace {

using mutation_store::SharedStoreTest;
using RelationSave = RelationDecisionSave;

// Conversation and user are fixed, so all decisions built here compete for the same conversation.
// The numbers are code, revision and version in that order: decision(1, 7, 5) has code 1, revision
// 7 and version 5.
DirectRelationDecision decision(std::int32_t code, std::int64_t revision, std::int64_t version,
                                std::string device = "device-1") {
    return DirectRelationDecision{"conversation-1", "user-1", std::move(device), code, revision, version};
}

void expectSame(const DirectRelationDecision& a, const DirectRelationDecision& b) {
    EXPECT_EQ(a.conversationId, b.conversationId);
    EXPECT_EQ(a.recipientUserId, b.recipientUserId);
    EXPECT_EQ(a.recipientDeviceId, b.recipientDeviceId);
    EXPECT_EQ(a.decisionCode, b.decisionCode);
    EXPECT_EQ(a.relationRevision, b.relationRevision);
    EXPECT_EQ(a.decisionVersion, b.decisionVersion);
}

class RelationDecisionStore : public SharedStoreTest {
protected:
    // Empties the table before a test. The corruption loop further down also calls it directly, to
    // start each case without the row damaged before.
    void SetUp() override { ASSERT_EQ(exec("DELETE FROM runtime_direct_relation_decisions;"), SQLITE_OK); }

    static DirectRelationDecisionResult load() { return store().loadDirectRelationDecision("conversation-1"); }
};

// The version alone decides whether a save replaces the stored row. At an equal version the
// contents are compared: an identical decision is current, while a different code or revision is
// conflicting.
TEST_F(RelationDecisionStore, NewerVersionReplacesOlderNeverTheOtherWay) {
    EXPECT_EQ(store().saveDirectRelationDecision(decision(1, 7, 5)), RelationSave::stored);
    EXPECT_EQ(store().saveDirectRelationDecision(decision(1, 7, 5)), RelationSave::current);
    EXPECT_EQ(store().saveDirectRelationDecision(decision(2, 7, 5)), RelationSave::conflicting);
    EXPECT_EQ(store().saveDirectRelationDecision(decision(1, 8, 5)), RelationSave::conflicting);
    // Revision 9 is higher than the stored 7, yet version 4 is below 5, so the decision counts as
    // older and nothing changes.
    EXPECT_EQ(store().saveDirectRelationDecision(decision(3, 9, 4)), RelationSave::older);
    DirectRelationDecisionResult kept = load();
    ASSERT_EQ(kept.status, RecordLoadStatus::found) << kept.reason;
    expectSame(*kept.decision, decision(1, 7, 5));

    // A higher version replaces every field, the recipient included.
    const DirectRelationDecision newer = decision(4, 2, 6, "device-2");
    // The revision drops from 7 to 2 here and the save still succeeds, because version 6 is above
    // 5.
    EXPECT_EQ(store().saveDirectRelationDecision(newer), RelationSave::stored);
    DirectRelationDecisionResult replaced = load();
    ASSERT_EQ(replaced.status, RecordLoadStatus::found) << replaced.reason;
    EXPECT_TRUE(replaced.reason.empty());
    expectSame(*replaced.decision, newer);
    // The newer decision took the place of the old one; a second row for the conversation would
    // give 2.
    EXPECT_EQ(count("runtime_direct_relation_decisions"), 1);
}

TEST_F(RelationDecisionStore, InvalidOrRefusedSaveStoresNothing) {
    // Starts from a valid decision and breaks one field, so a refusal can be put down to that
    // field alone.
    const auto changed = [](auto change) {
        DirectRelationDecision d = decision(1, 1, 1);
        change(d);
        return d;
    };
    // The zeros lie just below the lowest accepted code, revision and version, and 6 lies just
    // above the highest code.
    const DirectRelationDecision cases[] = {
        changed([](auto& d) { d.conversationId.clear(); }),  changed([](auto& d) { d.recipientUserId.clear(); }),
        changed([](auto& d) { d.recipientDeviceId.clear(); }), changed([](auto& d) { d.decisionCode = 0; }),
        changed([](auto& d) { d.decisionCode = 6; }),          changed([](auto& d) { d.relationRevision = 0; }),
        changed([](auto& d) { d.decisionVersion = 0; }),
    };
    for (const DirectRelationDecision& d : cases) {
        EXPECT_EQ(store().saveDirectRelationDecision(d), RelationSave::failed);
    }
    ASSERT_TRUE(store().beginTransaction("session"));
    // This decision is valid in itself; it is refused because a transaction is open.
    EXPECT_EQ(store().saveDirectRelationDecision(decision(1, 1, 1)), RelationSave::failed);
    store().rollbackTransaction();
    EXPECT_EQ(count("runtime_direct_relation_decisions"), 0);
    // Codes 1 and 5 are the bounds.
    EXPECT_EQ(store().saveDirectRelationDecision(decision(5, 1, 1)), RelationSave::stored);
}

TEST_F(RelationDecisionStore, LoadAnswersOnlyAWellFormedDecision) {
    // Having no decision is a normal answer, with status none and an empty reason, so callers can
    // tell it from a failed read.
    EXPECT_EQ(load().status, RecordLoadStatus::none);
    EXPECT_TRUE(load().reason.empty());
    EXPECT_EQ(store().loadDirectRelationDecision("").reason, "invalid_conversation_id");

    ASSERT_EQ(store().saveDirectRelationDecision(decision(1, 1, 1)), RelationSave::stored);
    ASSERT_TRUE(store().beginTransaction("session"));
    // The row exists by now, so the reason can only come from the open transaction.
    EXPECT_EQ(load().reason, "direct_relation_decision_read_transaction_open");
    store().rollbackTransaction();

    // Each statement breaks one column of an otherwise valid row: a code above 5, an empty device,
    // a revision of 0, and text where the version number belongs. The load answers them all with
    // the same reason.
    const char* corruptions[] = {
        "UPDATE runtime_direct_relation_decisions SET decision_code=9;",
        "UPDATE runtime_direct_relation_decisions SET recipient_device_id='';",
        "UPDATE runtime_direct_relation_decisions SET relation_revision=0;",
        "UPDATE runtime_direct_relation_decisions SET decision_version='five';",
    };
    for (const char* sql : corruptions) {
        SetUp();
        ASSERT_EQ(store().saveDirectRelationDecision(decision(1, 1, 1)), RelationSave::stored);
        ASSERT_EQ(exec(sql, true), SQLITE_OK) << sql;
        const DirectRelationDecisionResult result = load();
        EXPECT_EQ(result.status, RecordLoadStatus::failed) << sql;
        EXPECT_EQ(result.reason, "direct_relation_decision_record_invalid") << sql;
        EXPECT_FALSE(result.decision.has_value()) << sql;
        // The writer refuses to reason about a stored row out of shape.
        if (std::string(sql).find("five") != std::string::npos) {
            // Version 9 would replace a healthy row of version 1. With 'five' stored there is no
            // number to compare against, so the save fails instead of overwriting the row.
            EXPECT_EQ(store().saveDirectRelationDecision(decision(1, 1, 9)), RelationSave::failed);
        }
    }
}

}  // namespace
}  // namespace vesk::runtime::testing::inbound_store
