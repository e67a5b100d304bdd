// The store's mutation applier inside an account transaction: account work applies a mutation
// through findMessageMutation, nested in the account transaction, and the mutation stands or
// falls with that transaction.
#include "shared_store_test.h"
#include "store/account/account_security_runner.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::runtime::testing::mutation_store {
namespace {

using Kind = MessageMutationKind;

constexpr char kProfile[] = "profile-1";

// Begins each test with the four mutation and projection tables emptied and one default projection
// row inserted, so the counts and revisions below are not affected by rows of an earlier test.
class MessageMutationApplyInAccountTransaction : public SharedStoreTest {
protected:
    void SetUp() override {
        ASSERT_EQ(exec("DELETE FROM runtime_message_tombstones; DELETE FROM runtime_message_mutations;"
                       " DELETE FROM runtime_message_projection_revisions; DELETE FROM runtime_projections;"),
                  SQLITE_OK);
        insertProjection(connection(), ProjectionRow{});
    }

    // Applies `command` through the account transaction; `commit` is the work's answer.
    static std::pair<AccountSecurityStatus, AccountSecurityStatus> applyInAccount(const MessageMutationCommand& command,
                                                                                  bool commit) {
        // Starts as unavailable, so work that never runs cannot look like a successful apply.
        AccountSecurityStatus found = AccountSecurityStatus::unavailable;
        const AccountSecurityStatus transaction =
            store().accountTransaction(kProfile, [&](AccountSecurityTransaction& work) {
                found = work.findMessageMutation(command);
                // Inside the work, between applies, no explicit transaction is visible.
                EXPECT_FALSE(state().transactionOpen.load());
                return commit;
            });
        // The transaction's outcome comes first and the work's own answer second; the two can
        // differ, as the tests below show.
        return {transaction, found};
    }
};

TEST_F(MessageMutationApplyInAccountTransaction, CommittedWithTheAccountTransaction) {
    const MessageMutationCommand edit = editCommand("edit-1", 1, "edited", 1);
    EXPECT_EQ(applyInAccount(edit, true),
              std::make_pair(AccountSecurityStatus::ok, AccountSecurityStatus::ok));
    EXPECT_EQ(projectionBody(connection()), "edited");
    EXPECT_EQ(dispositionOf(connection(), "edit-1"), 1);
    EXPECT_FALSE(state().transactionOpen.load());
    EXPECT_TRUE(state().transactionLabel.empty());

    // Found again, it is recognised without a second apply.
    EXPECT_EQ(applyInAccount(edit, true),
              std::make_pair(AccountSecurityStatus::ok, AccountSecurityStatus::ok));
    // One row after two rounds shows that the repeated command was not stored again. The revision
    // of 2 likewise belongs to a single apply.
    EXPECT_EQ(count("runtime_message_mutations"), 1);
    EXPECT_EQ(projectionRevision(connection()), 2);
}

TEST_F(MessageMutationApplyInAccountTransaction, RolledBackWithTheAccountTransaction) {
    // The apply itself answers ok inside the work; it is the false returned afterwards that undoes
    // it. The mutation row, the tombstone and the projection's state must therefore all be back as
    // before.
    EXPECT_EQ(applyInAccount(removalCommand(Kind::revoke, "revoke-1"), false),
              std::make_pair(AccountSecurityStatus::rolledBack, AccountSecurityStatus::ok));
    EXPECT_EQ(count("runtime_message_mutations"), 0);
    EXPECT_EQ(count("runtime_message_tombstones"), 0);
    EXPECT_EQ(projectionState(connection()), 1);
    EXPECT_FALSE(state().transactionOpen.load());
}

// The work returns true in each case here, so the transaction commits with ok while the second
// value carries the refusal. A conflict still leaves a mutation row with disposition 2, whereas a
// command of another generation leaves none.
TEST_F(MessageMutationApplyInAccountTransaction, ApplyAnswersReachTheAccountWork) {
    // The other side's revoke of this account's message is recorded as a conflict.
    EXPECT_EQ(applyInAccount(removalCommand(Kind::revoke, "revoke-1", 0), true),
              std::make_pair(AccountSecurityStatus::ok, AccountSecurityStatus::conflict));
    EXPECT_EQ(dispositionOf(connection(), "revoke-1"), 2);

    MessageMutationCommand stale = editCommand("edit-1", 1, "edited");
    // One generation past the current one is enough for the apply to answer unavailable.
    stale.generation = kGeneration + 1;
    EXPECT_EQ(applyInAccount(stale, true),
              std::make_pair(AccountSecurityStatus::ok, AccountSecurityStatus::unavailable));
    EXPECT_EQ(dispositionOf(connection(), "edit-1"), std::nullopt);

    // An edit with an empty replacement text is invalid, which is a different answer from the
    // unavailable above.
    MessageMutationCommand invalid = editCommand("edit-2", 1, "");
    EXPECT_EQ(applyInAccount(invalid, true),
              std::make_pair(AccountSecurityStatus::ok, AccountSecurityStatus::invalid));
}

TEST_F(MessageMutationApplyInAccountTransaction, RefusedWhileTheThreadHoldsAnExplicitTransaction) {
    ASSERT_TRUE(store().beginTransaction("session"));
    bool ran = false;
    // The assignment both marks that the work ran and returns true, so `ran` staying false proves
    // the refusal came before the callback.
    EXPECT_EQ(store().accountTransaction(kProfile, [&](AccountSecurityTransaction&) { return ran = true; }),
              AccountSecurityStatus::unavailable);
    EXPECT_FALSE(ran);
    // The refusal must leave the already open transaction and its label as they were.
    EXPECT_EQ(state().transactionLabel, "session");
    // Ends the explicit transaction, which would otherwise stay open and make later account
    // transactions on this thread unavailable.
    store().rollbackTransaction();
}

}  // namespace
}  // namespace vesk::runtime::testing::mutation_store
