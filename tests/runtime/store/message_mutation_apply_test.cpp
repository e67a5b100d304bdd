// applyMessageMutation on a real store: each mutation recorded once, tombstones that only grow,
// edits applied by revision, and nothing left behind by a refused or failed apply.
#include "shared_store_test.h"
#include "store/projection_revision.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::runtime::testing::mutation_store {
namespace {

using Kind = MessageMutationKind;
using Status = MessageMutationApplyStatus;

// Stored for a mutation that was recorded but changed nothing: one that was superseded, or one
// that conflicts with its message's author or kind.
constexpr std::int32_t kNoEffectDisposition = 2;

// Runs mutations against real tables and checks both the answer and the rows left behind. Messages
// are inserted directly as projection rows, so a mutation that came before its message takes
// effect only when the test calls the reconciliation itself.
class MessageMutationApply : public SharedStoreTest {
protected:
    // Table-driven tests also call this between cases, because their cases reuse the same message
    // and often the same mutation id; without the reset a later case would meet the earlier one's
    // rows.
    void SetUp() override {
        ASSERT_EQ(exec("DELETE FROM runtime_message_tombstones; DELETE FROM runtime_message_mutations;"
                       " DELETE FROM runtime_message_projection_revisions; DELETE FROM runtime_projections;"),
                  SQLITE_OK);
    }

    static MessageMutationApplyResult apply(const MessageMutationCommand& command) {
        return store().applyMessageMutation(command);
    }

    // Covers mutations and tombstones only. Tests that also need the message unchanged check its
    // body or state themselves.
    static void expectNothingRecorded() {
        EXPECT_EQ(count("runtime_message_mutations"), 0);
        EXPECT_EQ(count("runtime_message_tombstones"), 0);
    }
};

// Compares every field, so an answer with the right status but a stray reason or revision still
// fails. By default the reason must be empty, which holds for applied, pending, superseded and
// duplicate alike; the conflicts and failures name theirs.
void expectResult(const MessageMutationApplyResult& result, Status status, std::uint32_t revision, bool present,
                  const std::string& reason = "") {
    EXPECT_EQ(result.status, status) << result.reason;
    EXPECT_EQ(result.revision, revision);
    EXPECT_EQ(result.targetShown, present);
    EXPECT_EQ(result.cryptoCode, 0);
    EXPECT_EQ(result.reason, reason);
}

TEST_F(MessageMutationApply, EditAtTheMessagesRevisionReplacesItsBodyOnce) {
    insertProjection(connection(), ProjectionRow{});
    // The edit expects revision 1, which is what the inserted message has, so it applies and moves
    // the message to revision 2.
    const MessageMutationCommand edit = editCommand("edit-1", 1, "edited");
    expectResult(apply(edit), Status::applied, 2, true);
    EXPECT_EQ(projectionBody(connection()), "edited");
    EXPECT_EQ(projectionRevision(connection()), 2);
    EXPECT_EQ(textOf("SELECT edited_at FROM runtime_projections"), edit.mutatedAt);
    EXPECT_EQ(dispositionOf(connection(), "edit-1"), kAppliedDisposition);
    // Both bodies are kept as revisions.
    EXPECT_EQ(textOf("SELECT group_concat(CAST(body AS TEXT), ',') FROM"
                     " (SELECT body FROM runtime_message_projection_revisions ORDER BY revision)"),
              "original,edited");

    // The repeat writes nothing and answers duplicate with revision 0.
    expectResult(apply(edit), Status::duplicate, 0, false);
    EXPECT_EQ(count("runtime_message_mutations"), 1);
    EXPECT_EQ(projectionRevision(connection()), 2);
    // The time is not part of the mutation's identity; the body is.
    MessageMutationCommand later = edit;
    // Same id and body with a later time is still a duplicate, so a mutation sent again with a new
    // timestamp is harmless.
    later.mutatedAt = "2024-05-02T00:00:00.000000Z";
    expectResult(apply(later), Status::duplicate, 0, false);
    // Reusing the id for another body is refused, and the body stored by the first use stays.
    expectResult(apply(editCommand("edit-1", 1, "other body")), Status::conflict, 0, false,
                 "message_mutation_id_conflict");
    EXPECT_EQ(projectionBody(connection()), "edited");
}

TEST_F(MessageMutationApply, EditIsDecidedByTheMessagesRevision) {
    // The edit expects revision 2 in every case. A message at 3 has moved past it, so the edit is
    // superseded; one at 1 has not reached it, so the edit waits; one at 2 takes it and becomes 3.
    // Except when applied, the answer carries the message's unchanged revision.
    const struct {
        std::int64_t storedRevision;
        Status status;
        std::uint32_t revision;
        std::int32_t disposition;
        std::int64_t revisionAfter;
    } cases[] = {
        {3, Status::superseded, 3, kNoEffectDisposition, 3},
        {1, Status::pending, 1, kPendingDisposition, 1},
        {2, Status::applied, 3, kAppliedDisposition, 3},
    };
    for (const auto& c : cases) {
        SetUp();
        ProjectionRow row;
        row.revision = c.storedRevision;
        insertProjection(connection(), row);
        expectResult(apply(editCommand("edit-2", 2, "second")), c.status, c.revision, true);
        EXPECT_EQ(dispositionOf(connection(), "edit-2"), c.disposition) << c.storedRevision;
        EXPECT_EQ(projectionRevision(connection()), c.revisionAfter) << c.storedRevision;
    }
}

TEST_F(MessageMutationApply, EditBeforeItsMessageWaitsAndAppliesWhenTheMessageArrives) {
    // With no message to compare against, the edit is kept as pending, and the answer has revision
    // 0 and no shown target.
    expectResult(apply(editCommand("early-edit", 1, "edited")), Status::pending, 0, false);
    EXPECT_EQ(dispositionOf(connection(), "early-edit"), kPendingDisposition);

    insertProjection(connection(), ProjectionRow{});
    // Inserting the row does not apply the waiting edit. The reconciliation finds it, changes the
    // body and turns its disposition from pending to applied.
    ASSERT_TRUE(reconcileMessageProjection(connection(), kConversation, kMessage, kGeneration));
    EXPECT_EQ(projectionBody(connection()), "edited");
    EXPECT_EQ(dispositionOf(connection(), "early-edit"), kAppliedDisposition);
}

TEST_F(MessageMutationApply, TombstonesOnlyGrowFromHiddenToRevoked) {
    insertProjection(connection(), ProjectionRow{});
    // Hiding gives tombstone visibility 1 and moves the projection to state 3, but leaves the
    // message's revision at 1: removals do not count as revisions.
    expectResult(apply(removalCommand(Kind::hide, "hide-1")), Status::applied, 1, false);
    EXPECT_EQ(tombstoneVisibility(connection()), 1);
    EXPECT_EQ(projectionState(connection()), 3);
    // A second hide of the hidden message is recorded and leaves the tombstone as it is.
    expectResult(apply(removalCommand(Kind::hide, "hide-2")), Status::applied, 1, false);
    EXPECT_EQ(textOf("SELECT mutation_id FROM runtime_message_tombstones"), "hide-1");

    // Revoking is stronger than hiding, so visibility rises from 1 to 2 and the tombstone now
    // names the revoke as its mutation.
    expectResult(apply(removalCommand(Kind::revoke, "revoke-1")), Status::applied, 1, false);
    EXPECT_EQ(tombstoneVisibility(connection()), 2);
    EXPECT_EQ(textOf("SELECT mutation_id FROM runtime_message_tombstones"), "revoke-1");

    // A hide cannot lower a revoked tombstone from 2 back to 1. It is recorded without effect.
    expectResult(apply(removalCommand(Kind::hide, "hide-3")), Status::superseded, 1, false);
    EXPECT_EQ(dispositionOf(connection(), "hide-3"), kNoEffectDisposition);
    // The edit expects the message's current revision and would otherwise apply; the tombstone
    // supersedes it, so a removed body cannot come back.
    expectResult(apply(editCommand("edit-late", 1, "too late")), Status::superseded, 1, false);
    EXPECT_EQ(tombstoneVisibility(connection()), 2);
    EXPECT_EQ(projectionBody(connection()), "(deleted)");
}

TEST_F(MessageMutationApply, RevokeBeforeItsMessageLeavesATombstoneThatWaits) {
    // Unlike an early edit, an early revoke is applied at once, because the tombstone is its
    // effect and needs no message. Revision 0 shows that no message was there.
    expectResult(apply(removalCommand(Kind::revoke, "revoke-early")), Status::applied, 0, false);
    EXPECT_EQ(tombstoneVisibility(connection()), 2);
    insertProjection(connection(), ProjectionRow{});
    ASSERT_TRUE(reconcileMessageProjection(connection(), kConversation, kMessage, kGeneration));
    // The message arrives as an ordinary row, and the reconciliation removes it because of the
    // waiting tombstone.
    EXPECT_EQ(projectionState(connection()), 3);
}

TEST_F(MessageMutationApply, MutationThatCannotApplyToItsMessageIsRecordedAsAConflict) {
    // Each case pairs a message with a command that must not touch it: an edit of kind 2, an edit
    // by author 1 of a message with direction 0, and a revoke by author 0 of a message with
    // direction 1.
    const struct {
        const char* name;
        ProjectionRow row;
        MessageMutationCommand command;
    } cases[] = {
        {"edit of an attachment message", projectionWith([](ProjectionRow& r) { r.kind = 2; }), editCommand("m-1", 1, "x")},
        {"edit of the other side's message", projectionWith([](ProjectionRow& r) { r.direction = 0; }), editCommand("m-1", 1, "x", 1)},
        {"revoke of the other side's message", projectionWith([](ProjectionRow& r) { r.direction = 1; }),
         removalCommand(Kind::revoke, "m-1", 0)},
    };
    for (const auto& c : cases) {
        SetUp();
        insertProjection(connection(), c.row);
        expectResult(apply(c.command), Status::conflict, 1, true, "message_mutation_author_conflict");
        // The refused mutation is still stored, marked as having no effect. This differs from a
        // generation or conversation mismatch, which stores nothing.
        EXPECT_EQ(dispositionOf(connection(), "m-1"), kNoEffectDisposition) << c.name;
        EXPECT_EQ(count("runtime_message_tombstones"), 0) << c.name;
        EXPECT_EQ(projectionState(connection()), 1) << c.name;
    }
}

TEST_F(MessageMutationApply, MessageOfAnotherGenerationOrConversationIsRefusedWithNothingStored) {
    // Only one property differs from the command in each row, so the status and reason can be tied
    // to it: another generation is stale, another conversation is a conflict.
    const struct {
        const char* name;
        ProjectionRow row;
        Status status;
        const char* reason;
    } projections[] = {
        {"projection of another generation", projectionWith([](ProjectionRow& r) { r.generation = kGeneration + 1; }), Status::staleGeneration,
         "message_mutation_stale_generation"},
        {"projection in another conversation", projectionWith([](ProjectionRow& r) { r.conversationId = "conversation-2"; }), Status::conflict,
         "message_mutation_conversation_conflict"},
    };
    for (const auto& c : projections) {
        SetUp();
        insertProjection(connection(), c.row);
        expectResult(apply(editCommand("m-1", 1, "x")), c.status, 0, false, c.reason);
        expectNothingRecorded();
    }

    // A tombstone left by a mutation of another generation or conversation.
    const struct {
        const char* name;
        std::int64_t generation;
        const char* conversation;
        Status status;
        const char* reason;
    } tombstones[] = {
        {"tombstone of another generation", kGeneration + 1, kConversation, Status::staleGeneration,
         "message_tombstone_stale_generation"},
        {"tombstone in another conversation", kGeneration, "conversation-2", Status::conflict,
         "message_tombstone_conversation_conflict"},
    };
    for (const auto& c : tombstones) {
        SetUp();
        // The tombstone is made by a real hide with no message present, which applies on its own.
        // The revoke that follows names the same message but the usual generation and
        // conversation, and so meets a tombstone that is not its own.
        MessageMutationCommand earlier = removalCommand(Kind::hide, "earlier");
        earlier.generation = c.generation;
        earlier.conversationId = c.conversation;
        ASSERT_EQ(apply(earlier).status, Status::applied) << c.name;
        expectResult(apply(removalCommand(Kind::revoke, "m-1")), c.status, 0, false, c.reason);
        // The single mutation is the earlier hide. Visibility stays 1, so the refused revoke did
        // not raise it to 2.
        EXPECT_EQ(count("runtime_message_mutations"), 1) << c.name;
        EXPECT_EQ(tombstoneVisibility(connection()), 1) << c.name;
    }
}

TEST_F(MessageMutationApply, InvalidCommandIsRefusedBeforeTheDatabase) {
    // Starts from a valid edit and changes one thing, so each refusal has one cause.
    const auto changed = [](auto change) {
        MessageMutationCommand command = editCommand("m-1", 1, "x");
        change(command);
        return command;
    };
    // The length cases sit one byte past their limits, 1024 for the id and the time and 5000 for
    // the body. Hide and revoke may carry neither a body nor an expected revision; the hide case
    // zeroes the revision so that only the body is wrong.
    const struct {
        const char* name;
        MessageMutationCommand command;
    } cases[] = {
        {"empty mutation id", changed([](auto& c) { c.mutationId.clear(); })},
        {"mutation id of 1025 bytes", changed([](auto& c) { c.mutationId.assign(1025, 'i'); })},
        {"empty conversation", changed([](auto& c) { c.conversationId.clear(); })},
        {"empty message", changed([](auto& c) { c.messageId.clear(); })},
        {"kind 3", changed([](auto& c) { c.kind = 3; })},
        {"author direction 2", changed([](auto& c) { c.authorDirection = 2; })},
        {"empty mutation time", changed([](auto& c) { c.mutatedAt.clear(); })},
        {"mutation time of 1025 bytes", changed([](auto& c) { c.mutatedAt.assign(1025, '1'); })},
        {"negative generation", changed([](auto& c) { c.generation = -1; })},
        {"edit expecting revision 0", changed([](auto& c) { c.expectedRevision = 0; })},
        {"edit of 5001 bytes", editCommand("m-1", 1, std::string(5001, 'b'))},
        {"hide carrying a body", changed([](auto& c) { c.kind = 0; c.expectedRevision = 0; })},
        {"revoke expecting a revision", changed([](auto& c) {
             // The body is cleared here, leaving the expected revision of 1 as the only fault.
             c.kind = 1;
             c.replacementPlaintext = SensitiveBytes();
         })},
    };
    // The message exists at the revision the edits expect, so a missing target cannot be what
    // refuses them.
    insertProjection(connection(), ProjectionRow{});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectResult(apply(c.command), Status::invalid, 0, false, "invalid_message_mutation");
    }
    expectNothingRecorded();
    // Limits are inclusive.
    MessageMutationCommand longest = editCommand(std::string(1024, 'i'), 1, std::string(5000, 'b'));
    // The time is checked for length, not for being a date: 1024 times '2' is accepted.
    longest.mutatedAt.assign(1024, '2');
    EXPECT_EQ(apply(longest).status, Status::applied);
}

TEST_F(MessageMutationApply, FailedApplyLeavesNeitherMutationNorTombstone) {
    insertProjection(connection(), ProjectionRow{});
    // The history disagrees with the projection, so the reconciliation refuses it.
    ASSERT_EQ(exec("INSERT INTO runtime_message_projection_revisions VALUES"
                   "('message-1', 1, 'conversation-1', X'6F74686572', '2024-05-01T10:00:00.000000Z', 3);"),
              SQLITE_OK);
    // A revoke and an edit both fail at the reconciliation, after which neither the mutation nor
    // the tombstone may remain. No reset is needed between them because the first leaves nothing
    // behind, and the conflicting history row must stay for the second.
    for (const MessageMutationCommand& command :
         {removalCommand(Kind::revoke, "m-1"), editCommand("m-2", 1, "x")}) {
        expectResult(apply(command), Status::storageFailure, 0, false, "message_mutation_reconcile_failed");
        expectNothingRecorded();
        EXPECT_EQ(projectionState(connection()), 1);
    }
}

TEST_F(MessageMutationApply, CorruptTargetIsAStorageFailure) {
    insertProjection(connection(), ProjectionRow{});
    // Directions are 0 or 1. A stored 5 must be reported as damaged data and not as a message by
    // the other side, which would have recorded the edit as an author conflict.
    ASSERT_EQ(exec("UPDATE runtime_projections SET direction=5;", true), SQLITE_OK);
    expectResult(apply(editCommand("m-1", 1, "x")), Status::storageFailure, 0, false,
                 "corrupt_message_mutation_projection");
    expectNothingRecorded();
}

TEST_F(MessageMutationApply, NestedInTheOwnersTransactionItCommitsOrRollsBackWithIt) {
    insertProjection(connection(), ProjectionRow{});
    // From here each apply runs inside the owner's transaction instead of one of its own, so its
    // result lasts only if the owner commits.
    ASSERT_TRUE(store().beginTransaction("session"));
    expectResult(apply(editCommand("edit-1", 1, "edited")), Status::applied, 2, true);
    // A duplicate inside the transaction keeps the transaction and its work intact.
    expectResult(apply(editCommand("edit-1", 1, "edited")), Status::duplicate, 0, false);
    // A refused nested apply undoes only itself.
    expectResult(apply(editCommand("edit-1", 1, "other")), Status::conflict, 0, false,
                 "message_mutation_id_conflict");
    // The conflict neither closed the owner's transaction nor undid the earlier edit.
    EXPECT_TRUE(state().transactionOpen.load());
    EXPECT_EQ(projectionBody(connection()), "edited");
    // The owner's rollback takes back even the edit that was answered as applied, along with its
    // mutation record.
    store().rollbackTransaction();
    EXPECT_EQ(projectionBody(connection()), "original");
    expectNothingRecorded();

    // Once the transaction has recorded its step, nothing more may join it.
    ASSERT_TRUE(store().beginTransaction("session"));
    // The transaction is still open here, but its recorded step closes it to further work, so the
    // same edit that applied above now fails before anything is written.
    ASSERT_TRUE(state().recordStep(TransactionStep::inbound));
    expectResult(apply(editCommand("edit-1", 1, "edited")), Status::storageFailure, 0, false,
                 "message_mutation_transaction_begin_failed");
    store().rollbackTransaction();
    expectNothingRecorded();
}

}  // namespace
}  // namespace vesk::runtime::testing::mutation_store
