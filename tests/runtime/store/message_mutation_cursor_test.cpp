// The mutation operations that carry the recipient's resume cursor: the step of an explicit
// transaction, the account's local hide in a transaction of its own, and the replay check.
#include "shared_store_test.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vesk::runtime::testing::mutation_store {
namespace {

using Kind = MessageMutationKind;
using Replay = MessageMutationReplayStatus;
using Status = MessageMutationApplyStatus;

// Session key under which the tests open their explicit transactions. It doubles as the label that
// the store's state shows while such a transaction is open, which the nested hide at the end
// relies on.
constexpr char kSession[] = "direct:v1:device-a:device-b";

// Fixes the account and device to the pair that storeCursor() writes, so a test varies nothing but
// the position. The position stays a string because malformed and zero-padded values have to reach
// the store as they are.
MessageMutationCursor at(std::string cursor) {
    return MessageMutationCursor{"user-1", "device-1", std::move(cursor)};
}

class MessageMutationApplyWithCursor : public SharedStoreTest {
protected:
    // Empties the tables these tests count or read, then seeds one projection from the default
    // row. Its body is "original" and it stands at revision 1, which is why an edit expecting 1
    // takes effect and yields 2.
    void SetUp() override {
        ASSERT_EQ(exec("DELETE FROM runtime_message_tombstones; DELETE FROM runtime_message_mutations;"
                       " DELETE FROM runtime_message_projection_revisions; DELETE FROM runtime_projections;"
                       " DELETE FROM runtime_resume_cursors; DELETE FROM crypto_sessions;"),
                  SQLITE_OK);
        insertProjection(connection(), ProjectionRow{});
    }

    // Writes the row directly, with "envelope-9" as its source. That value is a marker: a step
    // that rewrites the row clears the source, so a surviving "envelope-9" proves the row was left
    // alone even where the position would look the same.
    static void storeCursor(const std::string& cursor) {
        ASSERT_EQ(exec("INSERT INTO runtime_resume_cursors VALUES('user-1', 'device-1', '" + cursor +
                       "', 'envelope-9', 1);"),
                  SQLITE_OK);
    }
    static std::optional<std::string> storedCursor() { return textOf("SELECT cursor FROM runtime_resume_cursors"); }

    // Runs the step inside an explicit transaction that saves its session; commits when the
    // store allows it, else rolls back. Answers the step's result and whether it committed.
    static std::pair<MessageMutationApplyResult, bool> advanceInTransaction(const MessageMutationCommand& command,
                                                                            const MessageMutationCursor& cursor) {
        // The checks here are EXPECT because gtest's ASSERT macros need a function returning void.
        // Saving the session inside the transaction also gives a second write, whose absence later
        // shows that a rollback took everything.
        EXPECT_TRUE(store().beginTransaction(kSession));
        EXPECT_TRUE(saveSession(store(), kSession));
        MessageMutationApplyResult result = store().advanceMutationResumeCursor(command, cursor);
        const bool committed = store().commitTransaction();
        // A refused step shows up as a refused commit, which leaves the transaction open. Without
        // this rollback the next beginTransaction() of the same test would find it still there.
        if (!committed) {
            store().rollbackTransaction();
        }
        return {result, committed};
    }
};

TEST_F(MessageMutationApplyWithCursor, StepAppliesTheMutationAndMovesTheCursorTogether) {
    storeCursor("99");
    // Going from "99" to "100" also pins the comparison as numeric: as text, "100" sorts before
    // "99" and the step would look like a move backwards.
    const auto [result, committed] = advanceInTransaction(editCommand("edit-1", 1, "edited"), at("100"));
    EXPECT_EQ(result.status, Status::applied) << result.reason;
    EXPECT_EQ(result.revision, 2u);
    EXPECT_TRUE(committed);
    EXPECT_EQ(projectionBody(connection()), "edited");
    EXPECT_EQ(storedCursor(), "100");
    // The moved cursor no longer names an envelope and carries generation 3, so the step replaces
    // the whole row and not just its position.
    EXPECT_EQ(intOf("SELECT source_envelope_id IS NULL AND generation=3 FROM runtime_resume_cursors"), 1);
    EXPECT_FALSE(state().transactionOpen.load());
}

TEST_F(MessageMutationApplyWithCursor, StepNeedsTheCallersOpenTransactionBeforeItsStep) {
    const std::string missing = "authenticated_message_mutation_transaction_missing";
    MessageMutationApplyResult outside = store().advanceMutationResumeCursor(editCommand("e", 1, "x"), at("1"));
    EXPECT_EQ(outside.status, Status::storageFailure);
    EXPECT_EQ(outside.reason, missing);

    ASSERT_TRUE(store().beginTransaction(kSession));
    // An empty or non-digit position, an empty user and an empty device all give the same reason
    // as a missing transaction, so the reason alone does not tell these causes apart.
    for (const MessageMutationCursor& cursor : {at(""), at("12a"), MessageMutationCursor{"", "device-1", "1"},
                                                MessageMutationCursor{"user-1", "", "1"}}) {
        EXPECT_EQ(store().advanceMutationResumeCursor(editCommand("e", 1, "x"), cursor).reason, missing);
    }
    MessageMutationCommand generationZero = editCommand("e", 1, "x");
    generationZero.generation = 0;
    EXPECT_EQ(store().advanceMutationResumeCursor(generationZero, at("1")).reason, missing);
    // The refusals above neither used up the transaction's one step nor spoiled it: the first
    // well-formed command still applies in the same transaction.
    ASSERT_EQ(store().advanceMutationResumeCursor(editCommand("e", 1, "x"), at("1")).status, Status::applied);
    // One step per transaction.
    EXPECT_EQ(store().advanceMutationResumeCursor(editCommand("e2", 2, "y"), at("2")).reason, missing);
    // The applied step was still uncommitted, so rolling back removes the mutation and the cursor
    // together and both tables end up empty.
    store().rollbackTransaction();
    EXPECT_EQ(count("runtime_message_mutations"), 0);
    EXPECT_EQ(count("runtime_resume_cursors"), 0);
}

TEST_F(MessageMutationApplyWithCursor, CursorNeverMovesBackUnderAMutationThatTookEffect) {
    storeCursor("100");
    // 0099 is 99: behind the stored cursor.
    const auto [regressed, committed] = advanceInTransaction(editCommand("edit-1", 1, "edited"), at("0099"));
    EXPECT_EQ(regressed.status, Status::conflict);
    EXPECT_EQ(regressed.reason, "message_mutation_cursor_regression");
    // The edit itself was valid, expecting revision 1 of 1. The cursor alone refuses it, and the
    // failed commit keeps the edit out of the projection as well.
    EXPECT_FALSE(committed);
    EXPECT_EQ(count("runtime_message_mutations"), 0);
    EXPECT_EQ(projectionBody(connection()), "original");

    // A repeat or a mutation without effect at an old position passes and leaves the cursor.
    insertMutationRow(connection(), editCommand("edit-1", 1, "edited"), 1);
    const auto [repeat, repeatCommitted] = advanceInTransaction(editCommand("edit-1", 1, "edited"), at("50"));
    EXPECT_EQ(repeat.status, Status::duplicate);
    EXPECT_TRUE(repeatCommitted);
    // Raising the projection to revision 2 makes an edit that expects 1 arrive too late, so it is
    // superseded. It is still recorded, with disposition 2, and its position 60 behind 100 does no
    // harm because the body does not change.
    ASSERT_EQ(exec("UPDATE runtime_projections SET revision=2;"), SQLITE_OK);
    const auto [superseded, supersededCommitted] = advanceInTransaction(editCommand("edit-2", 1, "late"), at("60"));
    EXPECT_EQ(superseded.status, Status::superseded);
    EXPECT_TRUE(supersededCommitted);
    EXPECT_EQ(dispositionOf(connection(), "edit-2"), 2);
    // One that takes effect is refused there.
    const auto [applied, appliedCommitted] = advanceInTransaction(editCommand("edit-3", 2, "third"), at("70"));
    // This edit expects revision 2 and finds it, so it would change the body. That is what turns
    // position 70 behind 100 into a regression, where 50 and 60 passed.
    EXPECT_EQ(applied.reason, "message_mutation_cursor_regression");
    EXPECT_FALSE(appliedCommitted);
    EXPECT_EQ(projectionBody(connection()), "original");
    EXPECT_EQ(storedCursor(), "100");
    EXPECT_EQ(textOf("SELECT source_envelope_id FROM runtime_resume_cursors"), "envelope-9");
}

TEST_F(MessageMutationApplyWithCursor, EqualCursorIsNotRewritten) {
    storeCursor("100");
    const auto [result, committed] = advanceInTransaction(removalCommand(Kind::revoke, "revoke-1"), at("100"));
    EXPECT_EQ(result.status, Status::applied);
    EXPECT_TRUE(committed);
    // The position reads "100" either way, so the source column is what tells an untouched row
    // from a rewritten one. The revoke itself still takes effect, leaving a tombstone of
    // visibility 2 where a hide leaves 1.
    EXPECT_EQ(textOf("SELECT source_envelope_id FROM runtime_resume_cursors"), "envelope-9");
    EXPECT_EQ(tombstoneVisibility(connection()), 2);
}

TEST_F(MessageMutationApplyWithCursor, RefusedMutationLeavesTheTransactionUncommittable) {
    MessageMutationCommand stale = editCommand("edit-1", 1, "edited");
    stale.generation = kGeneration + 1;
    const auto [result, committed] = advanceInTransaction(stale, at("5"));
    EXPECT_EQ(result.status, Status::staleGeneration);
    EXPECT_FALSE(committed);
    EXPECT_EQ(count("runtime_resume_cursors"), 0);
    // The session was saved before the step ran, so its absence shows that the refusal cost the
    // caller the earlier writes of the transaction too.
    EXPECT_EQ(count("crypto_sessions"), 0);
}

TEST_F(MessageMutationApplyWithCursor, LocalHideRunsInATransactionOfItsOwn) {
    MessageMutationApplyResult wrongKind = store().hideLocalMessage(editCommand("edit-1", 1, "x"), at("1"));
    EXPECT_EQ(wrongKind.status, Status::invalid);
    EXPECT_EQ(wrongKind.reason, "invalid_account_local_message_hide");

    MessageMutationApplyResult hidden = store().hideLocalMessage(removalCommand(Kind::hide, "hide-1"), at("7"));
    EXPECT_EQ(hidden.status, Status::applied) << hidden.reason;
    EXPECT_EQ(tombstoneVisibility(connection()), 1);
    EXPECT_EQ(storedCursor(), "7");
    // The call opens and closes its transaction itself: afterwards neither the open flag nor the
    // label remains, and the caller has nothing to commit.
    EXPECT_FALSE(state().transactionOpen.load());
    EXPECT_TRUE(state().transactionLabel.empty());

    // A refusal rolls the whole hide back.
    MessageMutationCommand stale = removalCommand(Kind::hide, "hide-2");
    stale.generation = kGeneration + 1;
    EXPECT_EQ(store().hideLocalMessage(stale, at("8")).status, Status::staleGeneration);
    EXPECT_EQ(storedCursor(), "7");
    EXPECT_EQ(count("runtime_message_mutations"), 1);
    EXPECT_FALSE(state().transactionOpen.load());

    // With a transaction already open the hide cannot begin its own. It must leave the caller's
    // alone, so the label is still the caller's session and the caller still has to roll back.
    ASSERT_TRUE(store().beginTransaction(kSession));
    MessageMutationApplyResult nested = store().hideLocalMessage(removalCommand(Kind::hide, "hide-3"), at("9"));
    EXPECT_EQ(nested.reason, "message_hide_transaction_begin_failed");
    EXPECT_EQ(state().transactionLabel, kSession);
    store().rollbackTransaction();
}

TEST_F(MessageMutationApplyWithCursor, ReplayIsCoveredOnlyForTheSameMutationAtOrBehindTheCursor) {
    const MessageMutationCommand revoke = removalCommand(Kind::revoke, "revoke-1");
    // Coverage takes two things, a stored row for this mutation and a stored cursor at or past the
    // given position. The first call lacks both and the second lacks the cursor.
    EXPECT_EQ(store().loadMessageMutationReplay(revoke, at("500")), Replay::notCovered);
    insertMutationRow(connection(), revoke, 1);
    EXPECT_EQ(store().loadMessageMutationReplay(revoke, at("500")), Replay::notCovered);  // no cursor yet
    storeCursor("500");
    EXPECT_EQ(store().loadMessageMutationReplay(revoke, at("500")), Replay::covered);
    // "0499" counts as 499, which is behind 500 and so covered, while 501 lies ahead of the cursor
    // and is not.
    EXPECT_EQ(store().loadMessageMutationReplay(revoke, at("0499")), Replay::covered);
    EXPECT_EQ(store().loadMessageMutationReplay(revoke, at("501")), Replay::notCovered);

    // The id is known but one field differs from the stored row, first the time and then the
    // author's direction. That is a conflict, not a mutation still to be applied.
    MessageMutationCommand other = revoke;
    other.mutatedAt = "2024-05-02T00:00:00.000000Z";
    EXPECT_EQ(store().loadMessageMutationReplay(other, at("500")), Replay::conflict);
    other = revoke;
    other.authorDirection = 0;
    EXPECT_EQ(store().loadMessageMutationReplay(other, at("500")), Replay::conflict);

    other = revoke;
    // Three causes share the answer failed: a command without its time, a position that is not a
    // number, and a transaction already open on the store.
    other.mutatedAt.clear();
    EXPECT_EQ(store().loadMessageMutationReplay(other, at("500")), Replay::failed);
    EXPECT_EQ(store().loadMessageMutationReplay(revoke, at("5x")), Replay::failed);
    ASSERT_TRUE(store().beginTransaction(kSession));
    EXPECT_EQ(store().loadMessageMutationReplay(revoke, at("500")), Replay::failed);
    store().rollbackTransaction();
}

}  // namespace
}  // namespace vesk::runtime::testing::mutation_store
