// The reconciliation of a message projection with the tombstone and edits stored for it, called
// directly on rows arranged in the store's database.
#include "shared_store_test.h"
#include "store/projection_revision.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::runtime::testing::mutation_store {
namespace {

using Kind = MessageMutationKind;

// The final disposition of an edit that will not be applied: it lost to another edit, came from
// the wrong side or met a revoke.
constexpr std::int32_t kSupersededDisposition = 2;

class ProjectionRevision : public SharedStoreTest {
protected:
    // Tests with several cases call this again at the start of each case to get empty tables.
    // Outbound mutations are not cleared here, so the test that uses them deletes them itself.
    void SetUp() override {
        ASSERT_EQ(exec("DELETE FROM runtime_message_tombstones; DELETE FROM runtime_message_mutations;"
                       " DELETE FROM runtime_message_projection_revisions; DELETE FROM runtime_projections;"),
                  SQLITE_OK);
    }

    static bool reconcile() {
        return reconcileMessageProjection(connection(), kConversation, kMessage, kGeneration);
    }

    // `expected` is the revision the edit was written against; applying it produces the next one,
    // so an edit expecting 1 creates revision 2. The author is compared with the projection's
    // direction, and the default 1 suits the default row.
    static void pendingEdit(const std::string& id, std::uint32_t expected, std::string_view body,
                            std::string mutatedAt = "2024-05-01T11:00:00.000000Z", std::int32_t author = 1) {
        MessageMutationCommand edit = editCommand(id, expected, body, author);
        edit.mutatedAt = std::move(mutatedAt);
        // Written straight into the table as pending, so a test can arrange any arrival order and
        // leave the work to reconcile().
        insertMutationRow(connection(), edit, kPendingDisposition);
    }

    static void tombstone(std::int32_t visibility) {
        // Visibility 2 makes a revoke, any other value a hide. The removal itself is stored as
        // applied and the tombstone then refers to it by id, for example "removal-2".
        const MessageMutationCommand removal =
            removalCommand(visibility == 2 ? Kind::revoke : Kind::hide, "removal-" + std::to_string(visibility));
        insertMutationRow(connection(), removal, kAppliedDisposition);
        ASSERT_EQ(exec("INSERT INTO runtime_message_tombstones VALUES('message-1', 'conversation-1', " +
                       std::to_string(visibility) + ", '" + removal.mutationId + "', 3);"),
                  SQLITE_OK);
    }

    static std::string history() {
        // The inner query sorts by revision so that the joined text has a fixed order, such as
        // "1:original@…,2:second@…". No rows give NULL, which becomes an empty string.
        return textOf("SELECT group_concat(revision || ':' || CAST(body AS TEXT) || '@' || applied_at, ',') FROM"
                      " (SELECT * FROM runtime_message_projection_revisions ORDER BY revision)")
            .value_or("");
    }
};

TEST_F(ProjectionRevision, CurrentRevisionIsKeptInTheHistoryOnce) {
    insertProjection(connection(), ProjectionRow{});
    // The first run writes revision 1 with the message's creation time; the second must find it
    // there and neither add a row nor fail.
    ASSERT_TRUE(reconcile());
    ASSERT_TRUE(reconcile());
    EXPECT_EQ(history(), "1:original@" + std::string(kCreatedAt));
}

TEST_F(ProjectionRevision, EditsApplyOneRevisionAtATimeWhateverOrderTheyArrived) {
    insertProjection(connection(), ProjectionRow{});
    // The projection is at revision 1 and this edit expects 2, so it has to wait; reconciling
    // still succeeds.
    pendingEdit("edit-b", 2, "third", "2024-05-01T12:00:00.000000Z");
    ASSERT_TRUE(reconcile());
    EXPECT_EQ(projectionRevision(connection()), 1);  // waits for revision 2
    EXPECT_EQ(dispositionOf(connection(), "edit-b"), kPendingDisposition);

    // edit-a is dated an hour after edit-b but expects the earlier revision. The expected
    // revision, not the time, decides the order, and one run carries the message from 1 through 2
    // to 3.
    pendingEdit("edit-a", 1, "second", "2024-05-01T13:00:00.000000Z");
    ASSERT_TRUE(reconcile());
    EXPECT_EQ(projectionRevision(connection()), 3);
    EXPECT_EQ(projectionBody(connection()), "third");
    // The edit time comes from the last revision applied, 12:00, even though edit-a carries the
    // later 13:00.
    EXPECT_EQ(textOf("SELECT edited_at FROM runtime_projections"), "2024-05-01T12:00:00.000000Z");
    EXPECT_EQ(dispositionOf(connection(), "edit-a"), kAppliedDisposition);
    EXPECT_EQ(dispositionOf(connection(), "edit-b"), kAppliedDisposition);
    EXPECT_EQ(history(), "1:original@" + std::string(kCreatedAt) + ",2:second@2024-05-01T13:00:00.000000Z" +
                             ",3:third@2024-05-01T12:00:00.000000Z");
}

TEST_F(ProjectionRevision, OfTwoEditsOfOneRevisionTheEarlierWinsThenTheSmallerId) {
    // In the first case edit-y is half an hour earlier and wins although edit-x has the smaller id
    // and was stored first. In the second the times are equal, so the id decides for edit-x.
    const struct {
        const char* firstTime;
        const char* secondTime;
        const char* winner;
        const char* loser;
    } cases[] = {
        {"2024-05-01T11:00:00.000000Z", "2024-05-01T10:30:00.000000Z", "edit-y", "edit-x"},
        {"2024-05-01T11:00:00.000000Z", "2024-05-01T11:00:00.000000Z", "edit-x", "edit-y"},
    };
    for (const auto& c : cases) {
        SetUp();
        insertProjection(connection(), ProjectionRow{});
        pendingEdit("edit-x", 1, "by x", c.firstTime);
        pendingEdit("edit-y", 1, "by y", c.secondTime);
        ASSERT_TRUE(reconcile());
        EXPECT_EQ(dispositionOf(connection(), c.winner), kAppliedDisposition) << c.winner;
        EXPECT_EQ(dispositionOf(connection(), c.loser), kSupersededDisposition) << c.winner;
        // One side is a std::string, so this compares the text; two const char pointers would
        // compare addresses.
        EXPECT_EQ(projectionBody(connection()), c.winner == std::string("edit-x") ? "by x" : "by y");
        // The loser is not applied on top of the winner: the revision stops at 2.
        EXPECT_EQ(projectionRevision(connection()), 2);
    }
}

TEST_F(ProjectionRevision, EditByTheOtherSideIsSupersededNotApplied) {
    // Direction 0 against author 1 makes this an edit by someone other than the message's sender.
    // It is closed as superseded, so later runs do not pick it up again.
    insertProjection(connection(), projectionWith([](ProjectionRow& r) { r.direction = 0; }));
    pendingEdit("edit-peer", 1, "peer's text", "2024-05-01T11:00:00.000000Z", 1);
    ASSERT_TRUE(reconcile());
    EXPECT_EQ(dispositionOf(connection(), "edit-peer"), kSupersededDisposition);
    EXPECT_EQ(projectionBody(connection()), "original");
}

TEST_F(ProjectionRevision, RevokeSupersedesEditsWhileAHiddenMessageKeepsTakingThem) {
    // Both removals end in state 3 but treat the words differently: a revoke replaces the body and
    // drops the edit, while a hide lets the edit change the body underneath.
    const struct {
        std::int32_t visibility;
        std::int32_t disposition;
        const char* body;
    } cases[] = {{2, kSupersededDisposition, "(deleted)"}, {1, kAppliedDisposition, "edited while hidden"}};
    for (const auto& c : cases) {
        SetUp();
        insertProjection(connection(), ProjectionRow{});
        pendingEdit("edit-1", 1, "edited while hidden");
        tombstone(c.visibility);
        ASSERT_TRUE(reconcile());
        EXPECT_EQ(projectionState(connection()), 3) << c.visibility;
        EXPECT_EQ(dispositionOf(connection(), "edit-1"), c.disposition) << c.visibility;
        EXPECT_EQ(projectionBody(connection()), c.body) << c.visibility;
    }
}

// A revoke leaves the marker wherever the message's words were stored, whether the message is
// stored already or arrives after its revoke, and a second reconciliation finds nothing to do.
TEST_F(ProjectionRevision, RevokeLeavesOnlyTheMarkerWhereTheWordsWere) {
    // With true, the message is stored and edited before the revoke; with false, the revoke is
    // reconciled first and the message arrives with its original text afterwards.
    for (const bool messageFirst : {true, false}) {
        SetUp();
        ASSERT_EQ(exec("DELETE FROM runtime_outbound_message_mutations;"), SQLITE_OK);
        if (messageFirst) {
            insertProjection(connection(), ProjectionRow{});
            pendingEdit("edit-1", 1, "first edit", "2024-05-01T11:00:00.000000Z");
            ASSERT_TRUE(reconcile());
            ASSERT_EQ(projectionBody(connection()), "first edit");
        }
        // After edit-1 the message is at revision 2, so this edit would be next in line; without
        // the message it is simply waiting. The revoke must erase its text in both cases.
        pendingEdit("edit-2", 2, "second edit", "2024-05-01T12:00:00.000000Z");
        pendingEdit("edit-peer", 1, "peer's edit", "2024-05-01T12:30:00.000000Z", 0);
        // The sender's own outgoing copy of an edit is another place that holds the words, besides
        // the projection, its history and the received edits.
        ASSERT_EQ(exec("INSERT INTO runtime_outbound_message_mutations VALUES('out-edit', 'conversation-1',"
                       " 'message-1', 2, 1, CAST('sent edit' AS BLOB), NULL, 'device-a', 'device-b', X'01',"
                       " '2024-05-01T11:00:00.000000Z', 3, 2, 0, NULL, X'02', 2, '2024-05-01T11:00:01.000000Z');"),
                  SQLITE_OK);
        tombstone(2);
        ASSERT_TRUE(reconcile()) << messageFirst;
        if (!messageFirst) {
            // The late message brings the original words back, so a further run has to erase them
            // on the strength of the stored tombstone.
            insertProjection(connection(), ProjectionRow{});
            ASSERT_TRUE(reconcile());
        }
        ASSERT_TRUE(reconcile()) << "a second run over an erased message";
        EXPECT_EQ(projectionState(connection()), 3) << messageFirst;
        EXPECT_EQ(projectionBody(connection()), "(deleted)") << messageFirst;
        // DISTINCT folds equal bodies into one, so the result is exactly "(deleted)" only if no
        // revision still holds other text. An empty history would give NULL and fail as well.
        EXPECT_EQ(textOf("SELECT group_concat(DISTINCT CAST(body AS TEXT)) FROM runtime_message_projection_revisions"),
                  "(deleted)")
            << messageFirst;
        EXPECT_EQ(textOf("SELECT group_concat(DISTINCT CAST(replacement_plaintext AS TEXT))"
                         " FROM runtime_message_mutations WHERE kind=2"),
                  "(deleted)")
            << messageFirst;
        EXPECT_EQ(textOf("SELECT CAST(replacement_plaintext AS TEXT) FROM runtime_outbound_message_mutations"),
                  "(deleted)")
            << messageFirst;
        // Disposition 0 is pending: no edit may remain that a later run could still apply over the
        // marker.
        EXPECT_EQ(intOf("SELECT count(*) FROM runtime_message_mutations WHERE kind=2 AND disposition=0"), 0);
    }
}

TEST_F(ProjectionRevision, AttachmentMessageIsNeverEdited) {
    for (const bool removed : {false, true}) {
        SetUp();
        // Kind 2 marks the attachment message. Its edit is superseded even while the message is
        // merely hidden, where a text message would still take it, and no revision history is
        // written.
        insertProjection(connection(), projectionWith([](ProjectionRow& r) { r.kind = 2; }));
        pendingEdit("edit-1", 1, "text for a file");
        if (removed) {
            tombstone(1);
        }
        ASSERT_TRUE(reconcile());
        EXPECT_EQ(dispositionOf(connection(), "edit-1"), kSupersededDisposition) << removed;
        EXPECT_EQ(projectionState(connection()), removed ? 3 : 1);
        EXPECT_EQ(count("runtime_message_projection_revisions"), 0);
    }
}

TEST_F(ProjectionRevision, WithoutAProjectionEditsStayPending) {
    // The only projection belongs to another generation, so it does not count as this message.
    // Having nothing to reconcile is a success, and the edit stays pending for a projection that
    // may still come.
    pendingEdit("edit-1", 1, "edited");
    insertProjection(connection(), projectionWith([](ProjectionRow& r) { r.generation = kGeneration + 1; }));  // not this generation's
    ASSERT_TRUE(reconcile());
    EXPECT_EQ(dispositionOf(connection(), "edit-1"), kPendingDisposition);
    EXPECT_EQ(count("runtime_message_projection_revisions"), 0);
}

TEST_F(ProjectionRevision, HistoryThatDisagreesWithTheProjectionFails) {
    insertProjection(connection(), ProjectionRow{});
    // Revision 1 is already in the history with a body that differs from the projection's, so the
    // run fails instead of choosing one of them.
    ASSERT_EQ(exec("INSERT INTO runtime_message_projection_revisions VALUES"
                   "('message-1', 1, 'conversation-1', X'6F74686572', '2024-05-01T10:00:00.000000Z', 3);"),
              SQLITE_OK);
    EXPECT_FALSE(reconcile());
    // A next revision already in the history fails the edit that would write it.
    ASSERT_EQ(exec("UPDATE runtime_message_projection_revisions SET body=CAST('original' AS BLOB);"
                   " INSERT INTO runtime_message_projection_revisions VALUES"
                   "('message-1', 2, 'conversation-1', X'6F74686572', '2024-05-01T10:00:00.000000Z', 3);"),
              SQLITE_OK);
    // With revision 1 corrected the run succeeds, although a revision 2 exists that the projection
    // has not reached. It matters only once an edit needs that number.
    ASSERT_TRUE(reconcile());
    pendingEdit("edit-1", 1, "edited");
    EXPECT_FALSE(reconcile());
}

TEST_F(ProjectionRevision, OutOfShapeRowsFail) {
    // Two cases damage the projection and two the edit, so the checks cover both inputs. Each
    // starts from a valid pair of rows, which leaves the one update as the sole reason for the
    // failure.
    const struct {
        const char* name;
        const char* sql;
    } cases[] = {
        {"projection revision 0", "UPDATE runtime_projections SET revision=0;"},
        {"projection direction 2", "UPDATE runtime_projections SET direction=2;"},
        {"pending edit without a body", "UPDATE runtime_message_mutations SET replacement_plaintext=NULL;"},
        {"pending edit of 5001 bytes", "UPDATE runtime_message_mutations SET replacement_plaintext=zeroblob(5001);"},
    };
    for (const auto& c : cases) {
        SetUp();
        insertProjection(connection(), ProjectionRow{});
        pendingEdit("edit-1", 1, "edited");
        ASSERT_EQ(exec(c.sql, true), SQLITE_OK) << c.name;
        EXPECT_FALSE(reconcile()) << c.name;
    }
}

}  // namespace
}  // namespace vesk::runtime::testing::mutation_store
