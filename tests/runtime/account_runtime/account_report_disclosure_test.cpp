// discloseForReport over a real store and real seals: which copies of a message a report may
// carry, and that it carries all of them or none.
#include "security_runtime_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime::testing::security_runtime {
namespace {

using Status = AccountSecurityStatus;

// The members are public because the arrange functions in the case table are free lambdas that get
// the fixture by reference. `message` and `edit` carry the delivered copies from the arranging
// step to the final checks, which compare envelope ids against them.
class ReportDisclosureTest : public SecurityRuntimeTest {
public:
    // The sender's text, applied; kept in `message`.
    std::string receiveText() {
        message = receivedText(1);
        EXPECT_TRUE(adoptAndProcess(message).applied);
        return message.messageId;
    }

    // The sender's text and, edited, the sender's edit copy of it, both applied.
    void receiveEditedText(std::int32_t editSigningGeneration = kSenderGeneration) {
        // The text has to be applied first: the edit names its target through `message.messageId`,
        // which is filled in by this call.
        receiveText();
        edit = inbox::textCopy(2);
        edit.messageId = message.messageId;
        edit.kind = "edit";
        // The generation is set before sealing, since `sealed` takes the prepared copy and returns
        // the one that gets delivered.
        edit.senderSigningGeneration = static_cast<std::uint32_t>(editSigningGeneration);
        edit = sealed(edit, mutationContent(edit.chatId, edit.clientMessageId, edit.messageId, 2, 1, "second"),
                      senderMaster_, ownMaster_);
        const AccountSecurityResult applied = adoptAndProcess(edit);
        // A failed ASSERT leaves only this helper, and the calling lambda runs on. The
        // parameterized test therefore looks at HasFatalFailure before it discloses anything.
        ASSERT_TRUE(applied.applied) << applied.reason;
    }

    // The sender's trust record at `revision`: generation 3 and, when given, a further generation
    // of the same keys, in the states given.
    void saveSenderKeys(std::int64_t revision, AccountKeyState third, std::optional<AccountKeyState> fourth = {},
                        bool revoked = false) {
        AccountTrustSnapshot snapshot;
        snapshot.userId = inbox::kSenderUserId;
        snapshot.securityId = inbox::kSenderSecurityId;
        snapshot.revision = revision;
        snapshot.revoked = revoked;
        // The high water mark follows the newest generation in the record: 3 with one key, 4 when
        // `fourth` is given.
        snapshot.highWater = fourth ? kSenderGeneration + 1 : kSenderGeneration;
        snapshot.noticeBaseline = snapshot.highWater;
        // Both entries are made from `senderMaster_`, so they differ only in generation and state.
        // A case can then revoke one generation while the other stays accepted.
        snapshot.keys.push_back(outbound_runtime::keyOf(senderMaster_, kSenderGeneration, third));
        if (fourth) snapshot.keys.push_back(outbound_runtime::keyOf(senderMaster_, kSenderGeneration + 1, *fourth));
        saveTrust(std::move(snapshot));
    }

    // Writes the inbox row directly instead of going through the runtime, so a case can put a copy
    // in a chosen state without playing out the delivery that leads there. `reason` is pasted into
    // the statement, so it must not contain a single quote.
    void setState(const AccountInboundEnvelopeV2& copy, int state, const char* reason) {
        exec("UPDATE account_security_inbox SET state=" + std::to_string(state) + ",reason='" + reason +
             "' WHERE envelope_id='" + copy.accountEnvelopeId + "'");
    }

    AccountInboundEnvelopeV2 message;
    AccountInboundEnvelopeV2 edit;
};

// One row of the outcome table. `entries` defaults to 0, so a row that expects a refusal leaves it
// out and still checks that nothing was handed over.
struct DisclosureCase {
    const char* name;
    // Arranges the store and answers the message id to disclose.
    std::function<std::string(ReportDisclosureTest&)> arrange;
    Status status;
    const char* reason;
    std::size_t entries = 0;
};

// The text is really applied before its inbox state is overwritten. The message itself is
// therefore in the store, and the outcome depends on the state of its copy alone.
std::string messageWithCopyIn(ReportDisclosureTest& t, int state, const char* reason) {
    t.trustSender();
    const std::string messageId = t.receiveText();
    t.setState(t.message, state, reason);
    return messageId;
}

const std::vector<DisclosureCase>& disclosureCases() {
    using T = ReportDisclosureTest;
    static const std::vector<DisclosureCase> cases = {
        {"ReceivedText",
         [](T& t) {
             t.trustSender();
             return t.receiveText();
         },
         Status::ok, "", 1},
        {"OwnMessage",
         [](T& t) {
             // This message is applied as well, so the refusal comes from its being the account's
             // own and not from a failed delivery.
             const AccountInboundEnvelopeV2 own = t.ownText(1);
             EXPECT_TRUE(t.adoptAndProcess(own).applied);
             return own.messageId;
         },
         Status::notFound, "message_not_received"},
        {"TombstonedMessage",
         [](T& t) {
             t.trustSender();
             const std::string messageId = t.receiveText();
             // The revoke is a copy of its own, number 2, aimed at the text through `messageId`.
             // The text was received and applied, but once the revoke is applied the message is no
             // longer shown.
             AccountInboundEnvelopeV2 revoke = inbox::textCopy(2);
             revoke.messageId = messageId;
             revoke.kind = "revoke";
             revoke = sealed(revoke, mutationContent(revoke.chatId, revoke.clientMessageId, revoke.messageId, 1, 0, ""),
                             t.senderMaster_, t.ownMaster_);
             EXPECT_TRUE(t.adoptAndProcess(revoke).applied);
             return messageId;
         },
         Status::notFound, "message_not_shown"},
        {"EditedMessage",
         [](T& t) {
             t.trustSender();
             t.receiveEditedText();
             return t.message.messageId;
         },
         Status::ok, "", 2},
        {"UnrecordedEdit",
         [](T& t) {
             t.trustSender();
             t.receiveEditedText();
             // Removes the record of the edit but leaves both inbox copies. The answer is a
             // refusal, not a fallback to the first text alone.
             t.exec("DELETE FROM runtime_message_mutations");
             return t.message.messageId;
         },
         Status::notFound, "shown_edit_unknown"},
        {"EditCopyMissing",
         [](T& t) {
             t.trustSender();
             t.receiveEditedText();
             // The reverse of the case before: the edit stays on record while its inbox copy is
             // gone. The copy of the first text is still there, yet it is not disclosed by itself.
             t.exec("DELETE FROM account_security_inbox WHERE envelope_id='" + t.edit.accountEnvelopeId + "'");
             return t.message.messageId;
         },
         Status::notFound, "shown_edit_copy_missing"},
        {"SenderRecordRevoked",
         [](T& t) {
             t.trustSender();
             const std::string messageId = t.receiveText();
             // Revision 2 follows the revision 1 that trustSender stored. Trust is judged when the
             // report is made, so a text applied under a good key is refused later.
             t.saveSenderKeys(2, AccountKeyState::revoked, std::nullopt, true);
             return messageId;
         },
         Status::refused, "sender_trust_missing"},
        {"SenderKeyRevoked",
         [](T& t) {
             t.trustSender();
             const std::string messageId = t.receiveText();
             // Here the record as a whole is not revoked, only its single key. That alone is
             // enough for the same refusal.
             t.saveSenderKeys(2, AccountKeyState::revoked);
             return messageId;
         },
         Status::refused, "sender_trust_missing"},
        {"FailureOnTheSecondCopy",
         [](T& t) {
             // Stands in for trustSender, because the edit needs generation 4 accepted at the time
             // it is applied. Revision 2 then revokes 4 and keeps 3, so the first copy would still
             // pass and the edit's would not. The expected count of 0 proves that the first is not
             // handed over alone.
             t.saveSenderKeys(1, AccountKeyState::accepted, AccountKeyState::accepted);
             t.receiveEditedText(kSenderGeneration + 1);
             t.saveSenderKeys(2, AccountKeyState::accepted, AccountKeyState::revoked);
             return t.message.messageId;
         },
         Status::refused, "sender_trust_missing"},
        {"CopyAdmitted", [](T& t) { return messageWithCopyIn(t, 1, ""); }, Status::notFound, "message_not_received"},
        {"CopyBlocked", [](T& t) { return messageWithCopyIn(t, 2, "sender_trust_missing"); }, Status::notFound,
         "message_not_received"},
        {"CopyRejected", [](T& t) { return messageWithCopyIn(t, 5, "content_rejected"); }, Status::notFound,
         "message_not_received"},
        {"CopyRejectConfirmed", [](T& t) { return messageWithCopyIn(t, 6, "content_rejected"); }, Status::notFound,
         "message_not_received"},
        {"CopyAcknowledged", [](T& t) { return messageWithCopyIn(t, 4, ""); }, Status::ok, "", 1},
        {"UnknownMessage", [](T&) { return inbox::textCopy(9).messageId; }, Status::notFound, "message_not_found"},
        {"NoBootstrap",
         [](T& t) {
             // The id is the same unknown one as in UnknownMessage, which answers notFound.
             // Getting bootstrap_missing here shows that the bootstrap is checked before the
             // message is looked up.
             t.exec("DELETE FROM account_security_bootstrap");
             return inbox::textCopy(9).messageId;
         },
         Status::refused, "bootstrap_missing"},
    };
    return cases;
}

class ReportDisclosureOutcomeTest : public ReportDisclosureTest,
                                    public ::testing::WithParamInterface<DisclosureCase> {};

TEST_P(ReportDisclosureOutcomeTest, OnlyReceivedShownCopiesOfATrustedSenderAreDisclosed) {
    const DisclosureCase& c = GetParam();
    const std::string messageId = c.arrange(*this);
    // Stops here if arranging failed, so that a broken setup is not reported as a wrong
    // disclosure.
    ASSERT_FALSE(HasFatalFailure());
    const AccountReportDisclosureResult result = runtime().discloseForReport(messageId, generation_);
    EXPECT_EQ(result.status, c.status) << result.reason;
    EXPECT_EQ(result.reason, c.reason);
    // Fatal on purpose: the checks below index `entries` by position.
    ASSERT_EQ(result.entries.size(), c.entries);
    for (const AccountReportDisclosureEntry& entry : result.entries) {
        EXPECT_EQ(entry.contentKey.size(), kAccountReportContentKeyBytes);
    }
    // With an edit, the order is fixed: the first text, then the edit. The keys must differ, so
    // the key of one copy does not stand for the other.
    if (c.entries == 2) {
        EXPECT_EQ(result.entries[0].accountEnvelopeId, message.accountEnvelopeId);
        EXPECT_EQ(result.entries[1].accountEnvelopeId, edit.accountEnvelopeId);
        EXPECT_FALSE(std::ranges::equal(result.entries[0].contentKey.bytes(), result.entries[1].contentKey.bytes()));
    }
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// characters GoogleTest accepts there, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(AccountReportDisclosure, ReportDisclosureOutcomeTest, ::testing::ValuesIn(disclosureCases()),
                         [](const ::testing::TestParamInfo<DisclosureCase>& info) { return info.param.name; });

TEST_F(ReportDisclosureTest, TheKeyIsTheSameForEveryReportAndAStaleGenerationDisclosesNothing) {
    trustSender();
    const std::string messageId = receiveText();
    // Nothing changes between the two calls, so equal keys show that disclosing neither uses up a
    // key nor draws a new one.
    const AccountReportDisclosureResult first = runtime().discloseForReport(messageId, generation_);
    const AccountReportDisclosureResult second = runtime().discloseForReport(messageId, generation_);
    ASSERT_EQ(first.entries.size(), 1u);
    ASSERT_EQ(second.entries.size(), 1u);
    EXPECT_TRUE(std::ranges::equal(first.entries[0].contentKey.bytes(), second.entries[0].contentKey.bytes()));

    // The message was disclosed twice just above, so only the generation can be the cause of this
    // refusal.
    const AccountReportDisclosureResult stale = runtime().discloseForReport(messageId, generation_ + 1);
    EXPECT_EQ(stale.status, Status::staleGeneration);
    EXPECT_EQ(stale.reason, "stale_generation");
    EXPECT_TRUE(stale.entries.empty());
}

}  // namespace
}  // namespace vesk::runtime::testing::security_runtime
