// The account road through the facade alone, two real profiles and no service: A's text is
// created, prepared and dispatched; the relay helper turns the submission into the two copies; B
// adopts, processes and confirms its copy; A completes with the acceptance and adopts its own
// copy; B's evidence for the text discloses one key; an edit and a revoke follow, after which nothing
// is left to disclose.
#include "kit/runtime/account_status.h"
#include "kit/support/account_road.h"
#include "kit/wipe_bytes.h"

#include <gtest/gtest.h>

namespace vesk::kit::testing {
namespace {

// The test drives one text message, then an edit and a revoke of it, from one profile to the
// other. SetUp opens both profiles and makes them trust each other, which has to be done before a
// send. Each step then takes the same path: send() yields a dispatched row, deliver() relays its
// payload, lets B take its copy, completes A's row with the acceptance and lets A take its own
// copy. The steps build on one another, as the edit and the revoke name the first text's message
// id.
class AccountRoad : public ::testing::Test {
protected:
    void SetUp() override {
        // Both profiles are opened before either one trusts the other, since trust() takes the
        // other profile as its argument.
        for (RoadProfile* profile : {&alice_, &bob_}) {
            profile->open();
            // A fatal assertion inside open() returns from open() alone, so the failure is looked
            // up here to stop SetUp as well.
            ASSERT_FALSE(HasFatalFailure());
        }
        alice_.trust(bob_);
        ASSERT_FALSE(HasFatalFailure());
        bob_.trust(alice_);
    }

    // Relays A's dispatched row to B and back to A, who completes it. Answers B's entry.
    std::optional<AccountInboxEntry> deliver(const AccountOutboundRow& dispatched, const QString& messageId) {
        const std::optional<RelayedSubmission> relayed = relay_.accept(dispatched.payload, alice_.sender());
        // The ASSERT macros need a void function, so this helper uses EXPECT with an early return,
        // and callers assert on the optional it gives back.
        EXPECT_TRUE(relayed) << "the payload is a submission";
        if (!relayed) return std::nullopt;
        const std::optional<AccountInboxEntry> bobs = bob_.receive(relayed->recipientCopy);
        EXPECT_TRUE(bobs);
        if (!bobs) return std::nullopt;
        EXPECT_EQ(bobs->messageId, messageId);
        // Role 2 marks the recipient's copy, and role 1, checked further down, the sender's own.
        EXPECT_EQ(bobs->copyRole, 2u);

        // An edit or a revoke is completed through completeMutation, which also takes the relayed
        // revision, while a text is completed with the acceptance alone.
        const bool mutation = dispatched.kind == numberOf(AccountOutboundKind::Edit) ||
                              dispatched.kind == numberOf(AccountOutboundKind::Revoke);
        EXPECT_TRUE(isSentOutboundRecord(relayed->acceptance));
        const AccountOutboundRequest completion =
            mutation ? AccountOutboundRequest::completeMutation(dispatched, relayed->acceptance, relayed->revision)
                     : AccountOutboundRequest::complete(dispatched, relayed->acceptance);
        const RuntimeResult<AccountOutboundAnswer> completed =
            alice_.runtime().runAccountOutbound(completion, alice_.generation());
        EXPECT_TRUE(completed.value && completed.value->row)
            << "complete " << numberOf(completed.failure.kind) << "/" << completed.failure.code;
        // EXPECT does not stop the function, so the row is tested again before it is dereferenced.
        if (completed.value && completed.value->row) {
            EXPECT_EQ(completed.value->row->state, static_cast<std::int32_t>(AccountOutboundState::Completed));
        }
        // A takes its own copy after its row is completed. A failure here marks the test as failed
        // but still returns B's entry.
        const std::optional<AccountInboxEntry> own = alice_.receive(relayed->senderCopy);
        EXPECT_TRUE(own && own->copyRole == 1u) << "A adopts its own copy";
        return bobs;
    }

    // Members are built in declaration order and destroyed in reverse, so the key home exists
    // before the profiles and outlives them.
    windows_platform::testing::ProtectionKeyHome home_;
    AccountRelay relay_;
    RoadProfile alice_{QStringLiteral("a1100000-0000-4000-8000-00000000000a"), QStringLiteral("1001")};
    RoadProfile bob_{QStringLiteral("b2200000-0000-4000-8000-00000000000b"), QStringLiteral("2002")};
};

TEST_F(AccountRoad, TextEditRevokeAndReportEvidence) {
    ASSERT_FALSE(HasFatalFailure());
    // The second argument of intentTo picks the operation: 0 gives a Text row here, 2 an Edit and
    // 1 a Revoke, as the kind checks after each send confirm.
    const std::optional<AccountOutboundRow> text =
        alice_.send(alice_.intentTo(bob_, 0, QStringLiteral("hello, Bob")), bob_);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->kind, numberOf(AccountOutboundKind::Text));
    ASSERT_TRUE(deliver(*text, text->messageId));
    EXPECT_FALSE(alice_.runtime().pendingAccountOutbound(alice_.generation())) << "the outbox is settled";

    // The result is not const because the keys in it are overwritten in place once they have been
    // checked.
    RuntimeResult<ReportDisclosure> disclosed =
        bob_.runtime().discloseReportEvidence(text->messageId, bob_.generation());
    ASSERT_TRUE(disclosed.value) << numberOf(disclosed.failure.kind) << "/" << disclosed.failure.code;
    EXPECT_EQ(disclosed.value->outcome, DisclosureOutcome::Disclosed) << disclosed.value->status;
    // Only the text has been delivered so far, so one entry is expected: an envelope id of 36
    // characters and a key of 32 bytes.
    ASSERT_EQ(disclosed.value->evidence.size(), 1);
    EXPECT_EQ(disclosed.value->evidence[0].accountEnvelopeId.size(), 36);
    EXPECT_EQ(disclosed.value->evidence[0].contentKey.size(), 32);
    for (ReportEvidence& evidence : disclosed.value->evidence) wipeBytes(evidence.contentKey);

    const std::optional<AccountOutboundRow> edit =
        alice_.send(alice_.intentTo(bob_, 2, QStringLiteral("hello again, Bob"), text->messageId, 1), bob_);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->kind, numberOf(AccountOutboundKind::Edit));
    // B's entry for an edit must carry the id of the text it changes, so text->messageId is passed
    // and not an id taken from the edit row.
    ASSERT_TRUE(deliver(*edit, text->messageId));

    // A revoke has no new content, so its text is empty, and the target message id says what is
    // withdrawn.
    const std::optional<AccountOutboundRow> revoke =
        alice_.send(alice_.intentTo(bob_, 1, QString(), text->messageId), bob_);
    ASSERT_TRUE(revoke);
    EXPECT_EQ(revoke->kind, numberOf(AccountOutboundKind::Revoke));
    ASSERT_TRUE(deliver(*revoke, text->messageId));

    // B's history frontier moves forward only, and reads back.
    Runtime& bobs = bob_.runtime();
    // The answer may lie beyond the requested 3, so the check is for at least 3.
    const RuntimeResult<AccountHistoryAnswer> advanced = bobs.advanceAccountHistory(3, bob_.generation());
    ASSERT_TRUE(advanced.value);
    EXPECT_EQ(advanced.value->status, numberOf(AccountStatus::Done));
    EXPECT_GE(advanced.value->frontier, 3);
    // Passing nullopt reads the frontier without asking for a move, so it must equal the value
    // just answered.
    const RuntimeResult<AccountHistoryAnswer> frontier = bobs.advanceAccountHistory(std::nullopt, bob_.generation());
    ASSERT_TRUE(frontier.value);
    EXPECT_EQ(frontier.value->frontier, advanced.value->frontier);
    EXPECT_EQ(bobs.advanceAccountHistory(0, bob_.generation()).failure.kind, RuntimeFailureKind::InvalidInput);
    // A default-made generation is not the open profile's. The call still yields a value, and the
    // staleness is told by its status.
    const RuntimeResult<AccountInboxAnswer> stale = bobs.pendingAccountInbox(RuntimeGeneration{}, 0, 0);
    ASSERT_TRUE(stale.value);
    EXPECT_EQ(stale.value->status, numberOf(AccountStatus::StaleGeneration));
    // Operation 5 is answered as an interface error with code 8, and the comparison covers both
    // kind and code.
    EXPECT_EQ(bobs.runAccountInbox(5, QString(), QString(), 0, 0, bob_.generation()).failure,
              runtimeFailure(RuntimeFailureKind::InterfaceError, 8));
    const RuntimeResult<AccountInboxAnswer> settled = bobs.pendingAccountInbox(bob_.generation(), 0, 1);
    ASSERT_TRUE(settled.value);
    EXPECT_EQ(settled.value->status, numberOf(AccountStatus::NotFound)) << "no answer is due";

    // A revoked message has nothing left to disclose.
    const RuntimeResult<ReportDisclosure> revoked =
        bob_.runtime().discloseReportEvidence(text->messageId, bob_.generation());
    ASSERT_TRUE(revoked.value);
    EXPECT_EQ(revoked.value->outcome, DisclosureOutcome::NothingToDisclose);
    EXPECT_EQ(revoked.value->status, numberOf(AccountStatus::NotFound));
    EXPECT_TRUE(revoked.value->evidence.isEmpty());
}

}  // namespace
}  // namespace vesk::kit::testing
