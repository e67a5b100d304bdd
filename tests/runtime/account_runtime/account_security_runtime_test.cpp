/*
 * Drives AccountSecurityRuntime through its public operations over a real store and checks the
 * status, the reason and the stored state after each step. A copy is adopted as admitted,
 * processing turns it into applied or rejected, and a confirmation or a closed delivery settles it
 * as acknowledged or rejectConfirmed. Trust reads and commands, the pending lists and the history
 * frontier are tested beside that path. The calls share the fixture's store and pass its current
 * generation, which has to match before an operation looks at its input.
 */
#include "security_runtime_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::runtime::testing::security_runtime {
namespace {

using Status = AccountSecurityStatus;
using Inbox = AccountInboxState;

class AccountSecurityRuntimeTest : public SecurityRuntimeTest {
protected:
    // An applied entry and a rejected one of the other account.
    void appliedAndRejected(AccountInboundEnvelopeV2& applied, AccountInboundEnvelopeV2& rejected) {
        // Trust must be in place before the first text is processed, or it would not be applied.
        // The two copies take seq 1 and 2, which the tests below rely on.
        trustSender();
        applied = receivedText(1);
        ASSERT_TRUE(adoptAndProcess(applied).applied);
        // Supplies the client message id that copy 2 carries, so the sealed content agrees with
        // its envelope there and differs in the user it names. That mismatch is what gets it
        // rejected.
        const AccountInboundEnvelopeV2 ids = inbox::textCopy(2);
        rejected = receivedCopy(2, textContent(kOtherUserId, ids.clientMessageId, "elsewhere"));
        ASSERT_EQ(adoptAndProcess(rejected).record->state, Inbox::rejected);
    }
};

TEST_F(AccountSecurityRuntimeTest, EveryOperationAnswersStaleGenerationBeforeLookingAtItsInput) {
    trustSender();
    const AccountInboundEnvelopeV2 copy = receivedText(1);
    // Takes a value on either side of the running generation: zero and the next one, which has not
    // been started.
    for (const RuntimeGeneration stale : {RuntimeGeneration{0}, generation_ + 1}) {
        AccountSecurityRuntime r = runtime();
        // Much of this input is malformed: empty ids, a seq of -1, a limit of 0. Other tests here
        // get invalid for such values, so staleGeneration in their place proves that the
        // generation is compared first.
        const std::vector<AccountSecurityResult> results = {
            r.adopt(copy, stale, 0, false),
            r.adopt(AccountInboundEnvelopeV2{}, stale, 500, true),
            r.process("", stale),
            r.confirmAck("", "", -1, stale),
            r.confirmReject("", "", -1, stale),
            r.readTrust("X", "", stale),
            r.trust(AccountTrustCommand{}, stale),
        };
        for (const AccountSecurityResult& result : results) {
            EXPECT_EQ(result.status, Status::staleGeneration);
            EXPECT_EQ(result.reason, "stale_generation");
            EXPECT_FALSE(result.record.has_value());
            EXPECT_FALSE(result.trust.has_value());
        }
        // Starts with one element, so an empty list afterwards shows that the output is cleared on
        // refusal too and no old entries are left to be mistaken for a result.
        std::vector<AccountInboundRecord> listed(1);
        EXPECT_EQ(r.pending(false, 0, stale, listed, -1), Status::staleGeneration);
        EXPECT_TRUE(listed.empty());
        // Starts at 7 for the same reason: a refused read must reset the output to 0.
        std::int64_t frontier = 7;
        EXPECT_EQ(r.historyFrontier(stale, frontier), Status::staleGeneration);
        EXPECT_EQ(frontier, 0);
        EXPECT_EQ(r.advanceHistoryFrontier(10, stale, frontier), Status::staleGeneration);
    }
    // Neither the refused adoptions nor the refused frontier advance may leave a row behind.
    EXPECT_EQ(count("account_security_inbox"), 0);
    EXPECT_EQ(count("account_security_history"), 0);

    // A stopped generation stays refused although its entries remain.
    ASSERT_EQ(adopt(copy).status, Status::ok);
    // Uses the generation that was valid one line earlier, so the refusal below comes from the
    // stop and not from a wrong number.
    ASSERT_EQ(lifecycle_.stopGeneration(generation_).code, RuntimeCommandCode::done);
    EXPECT_EQ(runtime().process(copy.accountEnvelopeId, generation_).status, Status::staleGeneration);
    EXPECT_EQ(stored(copy.accountEnvelopeId).state, Inbox::admitted);
}

// Covers the three outcomes for a key: a new copy is stored, the identical copy is answered with
// the stored record, and a differing copy is a conflict.
TEST_F(AccountSecurityRuntimeTest, AdoptionKeepsOneCopyPerKey) {
    const AccountInboundEnvelopeV2 copy = receivedText(1);
    const AccountSecurityResult first = adopt(copy);
    ASSERT_EQ(first.status, Status::ok) << first.reason;
    ASSERT_TRUE(first.record.has_value());
    EXPECT_EQ(first.record->state, Inbox::admitted);
    // Delivers the same object again rather than building another, because a new seal would give
    // other bytes and count as a different copy.
    const AccountSecurityResult again = adopt(copy);
    EXPECT_EQ(again.status, Status::ok);
    ASSERT_TRUE(again.record.has_value());
    EXPECT_EQ(again.record->envelope.ciphertext, copy.ciphertext);

    // Still copy 1, but with other content. The conflict carries neither a reason nor a record, so
    // the caller does not get the stored entry back as if it were its own.
    const AccountSecurityResult different = adopt(receivedText(1, "other"));
    EXPECT_EQ(different.status, Status::conflict);
    EXPECT_EQ(different.reason, "");
    EXPECT_FALSE(different.record.has_value());

    // Only the seq is changed from a copy that was just accepted, which pins the refusal to it: a
    // seq of 0 is out of range.
    AccountInboundEnvelopeV2 invalid = copy;
    invalid.seq = 0;
    EXPECT_EQ(adopt(invalid).reason, "invalid_account_copy_v2");

    AccountInboundEnvelopeV2 foreign = inbox::textCopy(3);
    // Recipient and owner are changed together, so the copy agrees with itself and is refused
    // solely for belonging to another account.
    foreign.logicalRecipientUserId = foreign.copyOwnerUserId = kOtherUserId;
    foreign.logicalRecipientSecurityAccountId = foreign.copyOwnerSecurityAccountId = "3003";
    const AccountSecurityResult mismatch = adopt(foreign);
    EXPECT_EQ(mismatch.status, Status::invalid);
    EXPECT_EQ(mismatch.reason, "copy_owner_mismatch");
    // Five adoptions were tried, and only the first added a row.
    EXPECT_EQ(count("account_security_inbox"), 1);
}

TEST_F(AccountSecurityRuntimeTest, AdoptionStopsAtThePendingLimit) {
    // Every seal is fresh: keep the copies to deliver the same one again.
    const AccountInboundEnvelopeV2 first = receivedText(1);
    const AccountInboundEnvelopeV2 second = receivedText(2);
    // The last argument is the limit on pending entries. With a limit of 1 the first copy fills
    // the only slot and the second is exhausted; at 2 the second fits. A limit of 0 is invalid
    // input and not a full inbox.
    ASSERT_EQ(adopt(first, false, 1).status, Status::ok);
    EXPECT_EQ(adopt(second, false, 1).status, Status::exhausted);
    EXPECT_EQ(adopt(second, false, 0).status, Status::invalid);
    EXPECT_EQ(adopt(first, false, 1).status, Status::ok) << "a re-delivery takes no new slot";
    EXPECT_EQ(adopt(second, false, 2).status, Status::ok);
}

TEST_F(AccountSecurityRuntimeTest, AdoptionOfAClosedDeliverySettlesAnAnsweredEntry) {
    AccountInboundEnvelopeV2 applied;
    AccountInboundEnvelopeV2 rejected;
    appliedAndRejected(applied, rejected);
    // The second argument marks the delivery as closed. The entry's own state decides how it
    // settles: applied becomes acknowledged and rejected becomes rejectConfirmed, with no confirm
    // call in between.
    const AccountSecurityResult acknowledged = adopt(applied, true);
    ASSERT_EQ(acknowledged.status, Status::ok) << acknowledged.reason;
    EXPECT_EQ(acknowledged.record->state, Inbox::acknowledged);
    EXPECT_EQ(adopt(rejected, true).record->state, Inbox::rejectConfirmed);
    EXPECT_EQ(stored(applied.accountEnvelopeId).state, Inbox::acknowledged);
    EXPECT_EQ(stored(rejected.accountEnvelopeId).state, Inbox::rejectConfirmed);
    // The service's own confirmation arriving later still agrees.
    EXPECT_EQ(runtime().confirmAck(applied.accountEnvelopeId, applied.messageId, applied.seq, generation_).status,
              Status::ok);
}

// The cases share one store and run in table order. The refused confirmations come first, while
// the entries are still unsettled, and each success is repeated to show that confirming twice is
// harmless.
TEST_F(AccountSecurityRuntimeTest, ConfirmationsFollowTheEntryState) {
    AccountInboundEnvelopeV2 applied;
    AccountInboundEnvelopeV2 rejected;
    appliedAndRejected(applied, rejected);
    // Adopted but not processed, so this entry is neither applied nor rejected and cannot be
    // acknowledged.
    const AccountInboundEnvelopeV2 waiting = receivedText(3);
    ASSERT_EQ(adopt(waiting).status, Status::ok);

    struct Case {
        const char* name;
        bool ack;
        const AccountInboundEnvelopeV2* entry;
        // Added to the entry's real seq. With 1, the applied entry of seq 1 is confirmed as seq 2,
        // which is a conflict and leaves it applied.
        std::int64_t seqOffset;
        Status status;
        Inbox stateAfter;
    };
    const std::vector<Case> cases = {
        {"ack of an admitted entry", true, &waiting, 0, Status::conflict, Inbox::admitted},
        {"ack of a rejected entry", true, &rejected, 0, Status::conflict, Inbox::rejected},
        {"reject confirm of an applied entry", false, &applied, 0, Status::conflict, Inbox::applied},
        {"ack with another seq", true, &applied, 1, Status::conflict, Inbox::applied},
        {"ack", true, &applied, 0, Status::ok, Inbox::acknowledged},
        {"ack repeated", true, &applied, 0, Status::ok, Inbox::acknowledged},
        {"reject confirm", false, &rejected, 0, Status::ok, Inbox::rejectConfirmed},
        {"reject confirm repeated", false, &rejected, 0, Status::ok, Inbox::rejectConfirmed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AccountInboundEnvelopeV2& e = *c.entry;
        const AccountSecurityResult result =
            c.ack ? runtime().confirmAck(e.accountEnvelopeId, e.messageId, e.seq + c.seqOffset, generation_)
                  : runtime().confirmReject(e.accountEnvelopeId, e.messageId, e.seq + c.seqOffset, generation_);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason, "");
        EXPECT_FALSE(result.record.has_value());
        // Read back from the store, since a confirmation returns no record. For the refused cases
        // this proves that the state did not move.
        EXPECT_EQ(stored(e.accountEnvelopeId).state, c.stateAfter);
    }
    // A well-formed id that was not adopted is notFound, while text that is no id at all is
    // invalid.
    const AccountInboundEnvelopeV2 unknown = inbox::textCopy(9);
    EXPECT_EQ(runtime().confirmAck(unknown.accountEnvelopeId, unknown.messageId, 9, generation_).status,
              Status::notFound);
    EXPECT_EQ(runtime().confirmReject("not-an-id", unknown.messageId, 9, generation_).status, Status::invalid);
}

TEST_F(AccountSecurityRuntimeTest, PendingListsEachPhaseInSeqOrder) {
    AccountInboundEnvelopeV2 applied;
    AccountInboundEnvelopeV2 rejected;
    appliedAndRejected(applied, rejected);
    // Adopted as 4 and then 3, so a list in order of arrival would fail the checks below.
    ASSERT_EQ(adopt(receivedText(4)).status, Status::ok);
    ASSERT_EQ(adopt(receivedText(3)).status, Status::ok);

    // Returns just the seqs of one phase: false lists entries waiting to be processed, true those
    // processed but not yet confirmed.
    const auto seqs = [&](bool settled, std::uint64_t limit, std::int64_t after) {
        std::vector<AccountInboundRecord> listed;
        EXPECT_EQ(runtime().pending(settled, limit, generation_, listed, after), Status::ok);
        std::vector<std::int64_t> out;
        for (const AccountInboundRecord& record : listed) out.push_back(record.envelope.seq);
        return out;
    };
    EXPECT_EQ(seqs(false, 100, 0), (std::vector<std::int64_t>{3, 4}));
    // `after` is exclusive: starting after 3 with room for one entry gives 4, not 3 again. A
    // caller can page by passing the last seq it saw.
    EXPECT_EQ(seqs(false, 1, 3), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(seqs(true, 100, 0), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(seqs(true, 100, 1), (std::vector<std::int64_t>{2}));

    // The limit has to lie between 1 and 100: 100 is accepted above, 0 and 101 are refused here.
    // `after` may be 0 but not negative. The list starts with one element to show that it is
    // emptied on invalid input as well.
    for (const auto& [limit, after] : std::vector<std::pair<std::uint64_t, std::int64_t>>{{0, 0}, {101, 0}, {1, -1}}) {
        std::vector<AccountInboundRecord> listed(1);
        EXPECT_EQ(runtime().pending(false, limit, generation_, listed, after), Status::invalid);
        EXPECT_TRUE(listed.empty());
    }
}

TEST_F(AccountSecurityRuntimeTest, TheHistoryFrontierOnlyMovesForward) {
    std::int64_t frontier = -1;
    EXPECT_EQ(runtime().historyFrontier(generation_, frontier), Status::ok);
    EXPECT_EQ(frontier, 0);
    EXPECT_EQ(runtime().advanceHistoryFrontier(10, generation_, frontier), Status::ok);
    EXPECT_EQ(frontier, 10);
    // Going back to 5 is not an error. The call succeeds and reports the frontier in force, 10, so
    // the caller must use the output and not the value it asked for.
    EXPECT_EQ(runtime().advanceHistoryFrontier(5, generation_, frontier), Status::ok);
    EXPECT_EQ(frontier, 10);
    // On invalid input the output becomes 0 while the stored frontier stays at 10, as the read
    // below shows. The output means something only when the status is ok.
    EXPECT_EQ(runtime().advanceHistoryFrontier(0, generation_, frontier), Status::invalid);
    EXPECT_EQ(frontier, 0);
    EXPECT_EQ(runtime().historyFrontier(generation_, frontier), Status::ok);
    EXPECT_EQ(frontier, 10);
}

TEST_F(AccountSecurityRuntimeTest, ReadTrustChecksTheSubjectAndItsBinding) {
    trustSender();
    struct Case {
        const char* userId;
        const char* securityId;
        Status status;
        const char* reason;
        bool snapshot;
    };
    // An empty user id looks the account up by its security id alone; when given, it must match
    // the stored binding. Identity format is strict: an upper-case letter in the user id, the
    // all-zero id and a leading zero in the security id are each invalid, as opposed to notFound
    // for a well-formed but unknown id.
    const std::vector<Case> cases = {
        {inbox::kSenderUserId, inbox::kSenderSecurityId, Status::ok, "", true},
        {"", inbox::kSenderSecurityId, Status::ok, "", true},
        {kOtherUserId, inbox::kSenderSecurityId, Status::conflict, "account_binding_mismatch", false},
        {"", "3003", Status::notFound, "", false},
        {"30000000-0000-4000-8000-00000000000A", inbox::kSenderSecurityId, Status::invalid,
         "invalid_account_identity", false},
        {"00000000-0000-0000-0000-000000000000", inbox::kSenderSecurityId, Status::invalid,
         "invalid_account_identity", false},
        {"", "01001", Status::invalid, "invalid_account_identity", false},
        {"", "", Status::invalid, "invalid_account_identity", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.userId) + " / " + c.securityId);
        const AccountSecurityResult result = runtime().readTrust(c.userId, c.securityId, generation_);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason, c.reason);
        // Fatal, because the trust value is dereferenced below when a snapshot is expected.
        ASSERT_EQ(result.trust.has_value(), c.snapshot);
        if (c.snapshot) {
            EXPECT_EQ(result.trust->userId, inbox::kSenderUserId);
            EXPECT_EQ(result.trust->revision, 1);
            ASSERT_EQ(result.trust->keys.size(), 1u);
        }
    }
    // The explicit length of 5 keeps the trailing NUL, which building the string from the literal
    // alone would drop. The id must be checked over its full length, not up to the first NUL.
    const std::string withNul("1001\0", 5);
    EXPECT_EQ(runtime().readTrust("", withNul, generation_).reason, "invalid_account_identity");
}

// No trust is saved beforehand, so the command acts on an account without a record. It creates one
// at revision 1 that is already revoked, and the separate read shows that it was stored.
TEST_F(AccountSecurityRuntimeTest, TrustCommandsGoThroughThePolicy) {
    AccountTrustCommand command;
    command.action = AccountTrustAction::revokeAccount;
    command.subjectUserId = inbox::kSenderUserId;
    command.subjectSecurityAccountId = inbox::kSenderSecurityId;
    const AccountSecurityResult result = runtime().trust(command, generation_);
    ASSERT_EQ(result.status, Status::ok) << result.reason;
    ASSERT_TRUE(result.trust.has_value());
    EXPECT_TRUE(result.trust->revoked);
    const AccountSecurityResult read = runtime().readTrust("", inbox::kSenderSecurityId, generation_);
    ASSERT_TRUE(read.trust.has_value());
    EXPECT_TRUE(read.trust->revoked);
    EXPECT_EQ(read.trust->revision, 1);
}

TEST_F(AccountSecurityRuntimeTest, ADatabaseOfAnotherProfileAnswersEachOperationsFailureReason) {
    const AccountInboundEnvelopeV2 copy = receivedText(1);
    // Same database and a valid generation, but another profile. The calls get past the generation
    // check and fail at the store, where each operation names its own reason.
    AccountSecurityRuntime other = runtime("profile-b");
    AccountTrustCommand command;
    command.action = AccountTrustAction::revokeAccount;
    command.subjectUserId = inbox::kSenderUserId;
    command.subjectSecurityAccountId = inbox::kSenderSecurityId;
    const std::vector<std::pair<AccountSecurityResult, const char*>> results = {
        {other.adopt(copy, generation_, 500, false), "adoption_failed_refetch_required"},
        {other.process(copy.accountEnvelopeId, generation_), "account_transaction_failed"},
        {other.confirmAck(copy.accountEnvelopeId, copy.messageId, copy.seq, generation_), "ack_confirm_failed"},
        {other.confirmReject(copy.accountEnvelopeId, copy.messageId, copy.seq, generation_), "reject_confirm_failed"},
        {other.readTrust("", inbox::kSenderSecurityId, generation_), "trust_snapshot_failed"},
        {other.trust(command, generation_), "trust_transaction_failed"},
    };
    for (const auto& [result, reason] : results) {
        EXPECT_EQ(result.status, Status::conflict);
        EXPECT_EQ(result.reason, reason);
        EXPECT_FALSE(result.record.has_value());
    }
    std::vector<AccountInboundRecord> listed;
    // These two return a bare status, so the conflict is all they can report.
    EXPECT_EQ(other.pending(false, 10, generation_, listed, 0), Status::conflict);
    std::int64_t frontier = 0;
    EXPECT_EQ(other.advanceHistoryFrontier(3, generation_, frontier), Status::conflict);
    // The copy given to `adopt` was not stored under the other profile.
    EXPECT_EQ(count("account_security_inbox"), 0);
}

}  // namespace
}  // namespace vesk::runtime::testing::security_runtime
