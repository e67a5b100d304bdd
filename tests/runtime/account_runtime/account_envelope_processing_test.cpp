/*
 * Checks what becomes of an account envelope once it is adopted and processed: applied, rejected
 * for good, or blocked until something local changes. A table of single-copy cases compares the
 * returned result with the stored entry, and the tests after it run several copies in a chosen
 * order to check retries, edits, revokes, rollback and slots. Trust records, stored masters and
 * the database belong to the fixture, so each test arranges them before it adopts a copy. The last
 * test checks the mapping of crypto failures on its own, without a store.
 */
#include "security_runtime_support.h"

#include "account/account_inbound_envelope.h"
#include "account_runtime/account_envelope_processing.h"
#include "core/enum_number.h"
#include "crypto/base64.h"
#include "ports/message_mutation_command.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime::testing::security_runtime {
namespace {

using Status = AccountSecurityStatus;

// An applied or rejected entry still has a step with the service ahead. When the delivery is
// already closed, processing goes straight to acknowledged or rejectConfirmed instead, which the
// cases marked deliveryClosed expect.
constexpr auto kAdmitted = AccountInboxState::admitted;
constexpr auto kBlocked = AccountInboxState::blocked;
constexpr auto kApplied = AccountInboxState::applied;
constexpr auto kAcknowledged = AccountInboxState::acknowledged;
constexpr auto kRejected = AccountInboxState::rejected;
constexpr auto kRejectConfirmed = AccountInboxState::rejectConfirmed;

// The container format takes it as a reply id; no message has it.
constexpr const char* kNilId = "00000000-0000-0000-0000-000000000000";

// Changes the top bit of the last ciphertext byte, so 0x01 would become 0x81, and encodes it again
// at the same length. The copy is not signed again, so it still decodes but its signature no
// longer matches. The ciphertext must hold at least one byte.
AccountInboundEnvelopeV2 withCiphertextByteFlipped(AccountInboundEnvelopeV2 copy) {
    std::vector<std::uint8_t> ciphertext;
    std::vector<std::uint8_t> nonce;
    EXPECT_TRUE(decodeAccountCiphertext(copy, ciphertext, nonce));
    ciphertext.back() ^= 0x80;
    copy.ciphertext = crypto::base64Encode(ciphertext);
    return copy;
}

struct ProcessingCase {
    const char* name;
    // Runs inside the test body, since the copy has to be sealed with the keys of that test's own
    // fixture.
    std::function<AccountInboundEnvelopeV2(SecurityRuntimeTest&)> arrange;
    // A rejected copy also answers ok, because the decision was reached and stored. Other values
    // go with blocked entries.
    Status status;
    AccountInboxState state;
    const char* entryReason;  // also the result's reason when blocked
    // Passed on to adoptAndProcess; it changes only the settled state that is expected, not
    // whether the copy is applied.
    bool deliveryClosed = false;
};

const std::vector<ProcessingCase>& processingCases() {
    using T = SecurityRuntimeTest;
    // Built once on the first call; the lambdas run later, each against its own fixture. Most
    // cases spoil a single thing so that the reason is unambiguous. RevokedRecordOfAnotherUser
    // spoils two and so fixes the order of the checks: account_revoked is reported ahead of
    // sender_uuid_mismatch.
    static const std::vector<ProcessingCase> cases = {
        {"AppliedText", [](T& t) { t.trustSender(); return t.receivedText(1); }, Status::ok, kApplied, ""},
        {"AppliedTextOfAClosedDelivery", [](T& t) { t.trustSender(); return t.receivedText(1); }, Status::ok,
         kAcknowledged, "", true},
        {"OwnCopyWithoutTrustRecord", [](T& t) { return t.ownText(1); }, Status::ok, kApplied, ""},
        {"OwnCopyWhoseTrustRecordNamesAnotherSigner",
         [](T& t) {
             // The account's own copies need no trust record, as the case before shows, but a
             // record that exists must agree with the signer. This one accepts a key made from a
             // different master at the account's own generation, so the key is what disagrees, not
             // the generation.
             AccountTrustSnapshot own;
             own.userId = inbox::kRecipientUserId;
             own.securityId = inbox::kRecipientSecurityId;
             own.revision = 1;
             own.highWater = own.noticeBaseline = kOwnGeneration;
             own.keys.push_back(outbound_runtime::keyOf(masterOf(0x99), kOwnGeneration, AccountKeyState::accepted));
             t.saveTrust(std::move(own));
             return t.ownText(1);
         },
         Status::refused, kBlocked, "own_signer_binding_mismatch"},
        {"NoBootstrap",
         [](T& t) {
             t.trustSender();
             // The sender is trusted first, which leaves the missing bootstrap row as the reason
             // to block.
             t.exec("DELETE FROM account_security_bootstrap");
             return t.receivedText(1);
         },
         Status::refused, kBlocked, "bootstrap_missing"},
        {"RevokedRecordOfAnotherUser",
         [](T& t) { t.trustSender(AccountKeyState::revoked, true, kOtherUserId); return t.receivedText(1); },
         Status::refused, kBlocked, "account_revoked"},
        {"RecordOfAnotherUser",
         [](T& t) { t.trustSender(AccountKeyState::accepted, false, kOtherUserId); return t.receivedText(1); },
         Status::refused, kBlocked, "sender_uuid_mismatch"},
        {"SignerRevoked", [](T& t) { t.trustSender(AccountKeyState::revoked); return t.receivedText(1); },
         Status::refused, kBlocked, "signer_revoked"},
        {"NoTrustRecord", [](T& t) { return t.receivedText(1); }, Status::refused, kBlocked, "sender_trust_missing"},
        {"MasterMissing",
         [](T& t) {
             t.trustSender();
             // Empties only the stored masters; the fixture can still seal the copy.
             // ABlockedEntryIsAppliedOnceItsMasterIsStored shows that such a copy opens once the
             // master is back.
             t.secureKeys_.masters.clear();
             return t.receivedText(1);
         },
         Status::refused, kBlocked, "encryption_master_missing"},
        {"MasterUnreadable",
         [](T& t) {
             t.trustSender();
             // A master that cannot be read is answered unavailable, unlike an absent one, which
             // is refused. Both leave the entry blocked, so it can be processed again.
             t.secureKeys_.loadFailure = RecordLoadStatus::failed;
             return t.receivedText(1);
         },
         Status::unavailable, kBlocked, "encryption_master_failed"},
        {"TamperedCiphertext",
         [](T& t) {
             t.trustSender();
             return withCiphertextByteFlipped(t.receivedText(1));
         },
         Status::ok, kRejected, "signature_rejected"},
        {"SignedCiphertextThatDoesNotAuthenticate",
         [](T& t) {
             t.trustSender();
             // The damaged copy is signed again, so it passes the signature check and fails at the
             // next one, the authentication of the ciphertext. Without the new signature this
             // would repeat the case above.
             return resignedWithBadTag(t.receivedText(1), t.senderMaster_, t.ownMaster_);
         },
         Status::ok, kRejected, "authentication_rejected"},
        {"ContentOfAnotherConversation",
         [](T& t) {
             t.trustSender();
             // Used only for its ids, which the content has to repeat. Here the client id matches
             // and the conversation does not.
             const AccountInboundEnvelopeV2 ids = inbox::textCopy(1);
             return t.receivedCopy(1, textContent(kOtherUserId, ids.clientMessageId, "elsewhere"));
         },
         Status::ok, kRejected, "content_rejected"},
        {"ContentOfAnotherMessageInAClosedDelivery",
         [](T& t) {
             t.trustSender();
             const AccountInboundEnvelopeV2 ids = inbox::textCopy(1);
             // The content carries the client id of copy 2 inside the envelope of copy 1. As the
             // delivery is closed, the rejection needs no confirmation and ends in
             // rejectConfirmed.
             return t.receivedCopy(1, textContent(ids.chatId, inbox::textCopy(2).clientMessageId, "other id"));
         },
         Status::ok, kRejectConfirmed, "content_rejected", true},
        {"TextWithoutContainer",
         [](T& t) {
             t.trustSender();
             const std::string body = "bare";
             // The plain bytes are sealed properly, so the copy opens and is rejected only when
             // its content is read.
             return t.receivedCopy(1, std::vector<std::uint8_t>(body.begin(), body.end()));
         },
         Status::ok, kRejected, "content_rejected"},
        {"TextReplyingToTheNilId",
         [](T& t) {
             t.trustSender();
             const AccountInboundEnvelopeV2 ids = inbox::textCopy(1);
             return t.receivedCopy(1, textContent(ids.chatId, ids.clientMessageId, "re: nothing", kNilId));
         },
         Status::ok, kRejected, "content_rejected"},
        {"AttachmentReplyingToTheNilId",
         [](T& t) {
             t.trustSender();
             const AccountInboundEnvelopeV2 ids = inbox::textCopy(1);
             // Attachment content has a reply id of its own, so the nil id is tried here as well
             // as in a text.
             return t.receivedCopy(1, attachmentContent(ids.chatId, ids.clientMessageId, kNilId), "attachment");
         },
         Status::ok, kRejected, "content_rejected"},
        {"EditNamingAnotherMessage",
         [](T& t) {
             t.trustSender();
             const AccountInboundEnvelopeV2 ids = inbox::textCopy(1);
             // The content names kOtherUserId as the message to edit, while the envelope keeps its
             // own message id. The two must agree.
             return t.receivedCopy(1, mutationContent(ids.chatId, ids.clientMessageId, kOtherUserId, 2, 1, "x"),
                                   "edit");
         },
         Status::ok, kRejected, "content_rejected"},
        {"KindOfAnotherSpelling",
         [](T& t) {
             t.trustSender();
             AccountInboundEnvelopeV2 copy = inbox::textCopy(1);
             // Kinds are compared with their case. An unknown kind blocks the entry and answers
             // rejected, whereas content that fails its checks answers ok and settles the entry as
             // rejected.
             copy.kind = "Text";
             return copy;
         },
         Status::rejected, kBlocked, "account_kind_rejected"},
        {"AttachmentApplied",
         [](T& t) {
             t.trustSender();
             const AccountInboundEnvelopeV2 ids = inbox::textCopy(1);
             return t.receivedCopy(1, attachmentContent(ids.chatId, ids.clientMessageId), "attachment");
         },
         Status::ok, kApplied, ""},
    };
    return cases;
}

class ProcessingOutcomeTest : public SecurityRuntimeTest, public ::testing::WithParamInterface<ProcessingCase> {};

// Takes every expectation from the case and checks the decision in three places: the returned
// result, the record inside it, and the entry read back from the store.
TEST_P(ProcessingOutcomeTest, TheDecisionIsAnsweredAndStoredOnTheEntry) {
    const ProcessingCase& c = GetParam();
    const AccountInboundEnvelopeV2 copy = c.arrange(*this);
    // A fatal assertion inside a helper only leaves that helper, so the test has to stop here
    // itself.
    ASSERT_FALSE(HasFatalFailure());
    const AccountSecurityResult result = adoptAndProcess(copy, c.deliveryClosed);
    EXPECT_EQ(result.status, c.status) << result.reason;
    // The result carries a reason only for a blocked entry. For a tampered copy the result's
    // reason is empty while its record says signature_rejected.
    EXPECT_EQ(result.reason, c.state == kBlocked ? c.entryReason : "");
    EXPECT_EQ(result.applied, c.state == kApplied || c.state == kAcknowledged);
    EXPECT_FALSE(result.trust.has_value());
    ASSERT_TRUE(result.record.has_value());
    EXPECT_EQ(result.record->state, c.state);
    EXPECT_EQ(result.record->reason, c.entryReason);
    const AccountInboundRecord entry = stored(copy.accountEnvelopeId);
    EXPECT_EQ(entry.state, c.state);
    EXPECT_EQ(entry.reason, c.entryReason);
    // The database starts without projections, so one row means the copy was applied and none
    // means a refused copy left no trace there.
    EXPECT_EQ(count("runtime_projections"), result.applied ? 1 : 0);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(AccountEnvelopeProcessing, ProcessingOutcomeTest, ::testing::ValuesIn(processingCases()),
                         [](const ::testing::TestParamInfo<ProcessingCase>& info) { return info.param.name; });

// Adds helpers for tests that need several copies about one message, or values the fixture's own
// queries do not return.
class AccountEnvelopeProcessingTest : public SecurityRuntimeTest {
protected:
    // Copy `number` of a mutation of `messageId`, sealed by this account (from another of its
    // devices) when `own`, else by the other side.
    AccountInboundEnvelopeV2 mutationCopy(bool own, std::uint64_t number, const std::string& messageId,
                                          const char* kind, std::int32_t code, std::int32_t revision,
                                          std::string_view body) {
        // The number gives the copy its own envelope and client ids; only the message id is
        // pointed at the target. The content repeats these ids, so they must be set before
        // sealing.
        AccountInboundEnvelopeV2 copy = own ? ownCopy(number) : inbox::textCopy(number);
        copy.messageId = messageId;
        copy.kind = kind;
        return sealed(copy, mutationContent(copy.chatId, copy.clientMessageId, copy.messageId, code, revision, body),
                      own ? ownMaster_ : senderMaster_, ownMaster_);
    }

    // The first column of the first row of `sql`, as text; empty when there is none.
    std::string firstText(const std::string& sql) {
        // EXPECT is used because ASSERT cannot return from a function with a value. If preparing
        // fails the statement stays null, stepping it yields no row, finalizing it does nothing,
        // and the answer is empty.
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        std::string value;
        if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
            // Copied before the statement is finalized, since SQLite frees the column text then.
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
        return value;
    }
};

// Blocking is not final: the same entry is processed a second time, without being adopted again,
// after the missing master has been stored.
TEST_F(AccountEnvelopeProcessingTest, ABlockedEntryIsAppliedOnceItsMasterIsStored) {
    trustSender();
    secureKeys_.masters.clear();
    const AccountInboundEnvelopeV2 copy = receivedText(1);
    ASSERT_EQ(adoptAndProcess(copy).reason, "encryption_master_missing");
    std::vector<AccountInboundRecord> open;
    // With false as its first argument, pending lists entries still to process; with true it lists
    // the rejections owed to the service, as a later test uses it.
    ASSERT_EQ(runtime().pending(false, 10, generation_, open, 0), Status::ok);
    ASSERT_EQ(open.size(), 1u) << "a blocked entry is still to process";

    ASSERT_EQ(secureKeys_.storeAccountMasterKey(kOwnGeneration, ownMaster_), AccountMasterStore::stored);
    const AccountSecurityResult result = runtime().process(copy.accountEnvelopeId, generation_);
    EXPECT_EQ(result.status, Status::ok) << result.reason;
    EXPECT_TRUE(result.applied);
    EXPECT_EQ(stored(copy.accountEnvelopeId).state, kApplied);
    // The reason left by the first attempt must be cleared, or an applied entry would still look
    // blocked to a reader of the reason.
    EXPECT_EQ(stored(copy.accountEnvelopeId).reason, "");
    // The projection reads body/revision/state, so this is the default text at revision 1 in state
    // 1.
    EXPECT_EQ(projection(copy.messageId), "hello/1/1");
}

// Processing a settled entry again succeeds but reports applied as false, so a caller can repeat
// the call after an interruption without counting the message twice.
TEST_F(AccountEnvelopeProcessingTest, ASettledEntryIsAnsweredAsStoredAndNeverAppliedAgain) {
    trustSender();
    const AccountInboundEnvelopeV2 copy = receivedText(1);
    ASSERT_TRUE(adoptAndProcess(copy).applied);
    const AccountSecurityResult again = runtime().process(copy.accountEnvelopeId, generation_);
    EXPECT_EQ(again.status, Status::ok);
    EXPECT_FALSE(again.applied);
    ASSERT_TRUE(again.record.has_value());
    EXPECT_EQ(again.record->state, kApplied);
    EXPECT_EQ(projection(copy.messageId), "hello/1/1");

    // Copy 9 was never adopted, so its well-formed id is answered notFound, without a record.
    const AccountSecurityResult missing = runtime().process(inbox::textCopy(9).accountEnvelopeId, generation_);
    EXPECT_EQ(missing.status, Status::notFound);
    EXPECT_FALSE(missing.record.has_value());
    // The upper-case E makes the id malformed, which is answered invalid rather than notFound.
    EXPECT_EQ(runtime().process("E0000000-0000-4000-8000-000000000001", generation_).status, Status::invalid);
}

// Edits and revokes arrive as copies with their own envelope and client ids; only messageId ties
// them to the text they change.
TEST_F(AccountEnvelopeProcessingTest, EditAndRevokeCopiesChangeTheMessage) {
    trustSender();
    const AccountInboundEnvelopeV2 message = receivedText(1, "first");
    ASSERT_TRUE(adoptAndProcess(message).applied);

    const auto mutation = [&](std::uint64_t number, const char* kind, std::int32_t code, std::int32_t revision,
                              std::string_view body) {
        AccountInboundEnvelopeV2 copy = inbox::textCopy(number);
        copy.messageId = message.messageId;
        copy.kind = kind;
        return sealed(copy, mutationContent(copy.chatId, copy.clientMessageId, copy.messageId, code, revision, body),
                      senderMaster_, ownMaster_);
    };
    // The edit is made against revision 1, the one the first text has, and so produces revision 2:
    // first/1/1 becomes second/2/1.
    const AccountSecurityResult edited = adoptAndProcess(mutation(2, "edit", 2, 1, "second"));
    EXPECT_EQ(edited.status, Status::ok) << edited.reason;
    EXPECT_TRUE(edited.applied);
    EXPECT_EQ(projection(message.messageId), "second/2/1");

    // A revoke carries no body and revision 0, and leaves a tombstone for the message.
    const AccountSecurityResult revoked = adoptAndProcess(mutation(3, "revoke", 1, 0, ""));
    EXPECT_EQ(revoked.status, Status::ok) << revoked.reason;
    EXPECT_TRUE(revoked.applied);
    EXPECT_EQ(count("runtime_message_tombstones"), 1);
}

// The edit is sealed correctly by a trusted sender, so neither the signature nor the content check
// stops it. It fails only because the message belongs to this account, hence mutation_rejected and
// an unchanged projection.
TEST_F(AccountEnvelopeProcessingTest, TheOtherSideCannotEditAMessageOfThisAccount) {
    trustSender();
    const AccountInboundEnvelopeV2 own = ownText(1, "mine");
    ASSERT_TRUE(adoptAndProcess(own).applied);
    AccountInboundEnvelopeV2 edit = inbox::textCopy(2);
    edit.messageId = own.messageId;
    edit.kind = "edit";
    edit = sealed(edit, mutationContent(edit.chatId, edit.clientMessageId, edit.messageId, 2, 1, "forged"),
                  senderMaster_, ownMaster_);
    const AccountSecurityResult result = adoptAndProcess(edit);
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_EQ(stored(edit.accountEnvelopeId).state, kRejected);
    EXPECT_EQ(stored(edit.accountEnvelopeId).reason, "mutation_rejected");
    EXPECT_EQ(projection(own.messageId), "mine/1/1");
}

// A revoke overwrites the sealed material of the copies processed before it, and of a copy still
// waiting only once that copy is processed (verified and opened first, as any copy): each keeps
// its header, still decodes, and no longer opens.
TEST_F(AccountEnvelopeProcessingTest, ARevokeErasesEachSealedCopyOnceItIsProcessed) {
    trustSender();
    const AccountInboundEnvelopeV2 message = receivedText(1, "first");
    ASSERT_TRUE(adoptAndProcess(message).applied);
    const AccountInboundEnvelopeV2 waiting = mutationCopy(false, 2, message.messageId, "edit", 2, 1, "second");
    // Adopted but not processed, so that the edit is still waiting when the revoke is applied.
    ASSERT_EQ(adopt(waiting).status, Status::ok);
    const AccountInboundEnvelopeV2 revoke = mutationCopy(false, 3, message.messageId, "revoke", 1, 0, "");
    ASSERT_TRUE(adoptAndProcess(revoke).applied);

    // A copy counts as erased when both its ciphertext and its nonce hold the fixed filler. The
    // header is checked on every call, also for the copy that is still waiting, because it must
    // survive in both cases.
    const auto erased = [&](const AccountInboundEnvelopeV2& copy) {
        const AccountInboundRecord entry = stored(copy.accountEnvelopeId);
        EXPECT_EQ(entry.envelope.header, copy.header);
        return entry.envelope.ciphertext == "AAAAAAAAAAAAAAAAAAAAAA==" && entry.envelope.nonce == "AAAAAAAAAAAAAAAA";
    };
    EXPECT_TRUE(erased(message));
    EXPECT_TRUE(erased(revoke));
    EXPECT_FALSE(erased(waiting)) << "a copy still to process keeps what it carries";
    EXPECT_EQ(stored(waiting.accountEnvelopeId).envelope.ciphertext, waiting.ciphertext);

    // The waiting edit must still open at this point, which is why the revoke left its sealed
    // material alone. Only after this call may it be erased.
    const AccountSecurityResult late = runtime().process(waiting.accountEnvelopeId, generation_);
    EXPECT_EQ(late.status, Status::ok) << late.reason;
    EXPECT_TRUE(late.applied) << "opened and settled: the revoke came first";
    EXPECT_TRUE(erased(waiting));
    // The revision stays at 1: the late edit is settled without raising it to 2 or bringing the
    // text back.
    EXPECT_EQ(projection(message.messageId), "(deleted)/1/3");
}

// A revoke that arrives before its message takes only what its own author wrote, and applies to
// the message only when that author wrote it. The other side's revoke of this account's message,
// seen first by a sibling device, leaves this account's edit alone, is dropped as invalid once the
// message arrives, and the message shows with the edit; the account's own early revoke erases it.
TEST_F(AccountEnvelopeProcessingTest, AnEarlyRevokeAppliesOnlyToAMessageOfItsAuthor) {
    struct EarlyRevokeCase {
        const char* name;
        // Each case takes three numbers in a row for message, edit and revoke, such as 11, 12 and
        // 13. The cases share one database, so these ranges must not overlap.
        std::uint64_t firstCopy;  // of the message; its edit and revoke follow
        bool ownRevoke;
        bool hiddenFirst;  // this device hid the message before anything of it arrived
        // Shows whether the early revoke reached the stored edit while the message itself was
        // still unknown.
        const char* editTextBeforeTheMessage;
        const char* projectionAfter;  // body/revision/state
        const char* tombstonesAfter;
    };
    trustSender();
    for (const EarlyRevokeCase& c : {
             EarlyRevokeCase{"the other side's", 1, false, false, "edited", "edited/2/1", "0"},
             EarlyRevokeCase{"the other side's over a hide", 11, false, true, "edited", "edited/2/3", "1"},
             EarlyRevokeCase{"this account's", 21, true, false, "(deleted)", "(deleted)/1/3", "1"},
         }) {
        const AccountInboundEnvelopeV2 message = ownText(c.firstCopy, "mine");
        if (c.hiddenFirst) {
            MessageMutationCommand hide;
            // The hide is applied directly to the store, as a local action and not as a copy. It
            // must succeed although the message does not exist yet.
            hide.mutationId = "hide-" + message.messageId;
            hide.conversationId = message.chatId;
            hide.messageId = message.messageId;
            hide.kind = numberOf(MessageMutationKind::hide);
            hide.mutatedAt = "2024-03-01T10:00:00.000000Z";
            hide.generation = static_cast<std::int64_t>(generation_);
            ASSERT_EQ(store_->applyMessageMutation(hide).status, MessageMutationApplyStatus::applied) << c.name;
        }
        const AccountInboundEnvelopeV2 edit =
            mutationCopy(true, c.firstCopy + 1, message.messageId, "edit", 2, 1, "edited");
        const AccountInboundEnvelopeV2 revoke =
            mutationCopy(c.ownRevoke, c.firstCopy + 2, message.messageId, "revoke", 1, 0, "");

        // The edit has to be stored before the revoke, or the revoke would find nothing to take.
        // The message itself comes last. Both early copies count as applied even though there is
        // no message to change.
        for (const AccountInboundEnvelopeV2* early : {&edit, &revoke}) {
            const AccountSecurityResult result = adoptAndProcess(*early);
            EXPECT_EQ(result.status, Status::ok) << c.name << ": " << result.reason;
            EXPECT_TRUE(result.applied) << c.name;
        }
        // The store files a mutation under the client id of its copy, so this finds the edit and
        // not the revoke.
        EXPECT_EQ(firstText("SELECT CAST(replacement_plaintext AS TEXT) FROM runtime_message_mutations"
                            " WHERE mutation_id='" + edit.clientMessageId + "'"),
                  c.editTextBeforeTheMessage)
            << c.name;

        EXPECT_TRUE(adoptAndProcess(message).applied) << c.name;
        // In the first case the text arrives as mine at revision 1, the kept edit makes it edited
        // at revision 2, and the other side's revoke is dropped. With the hide the body is the
        // same but the state is 3. After the account's own revoke the edit is gone too, so the
        // revision stays 1.
        EXPECT_EQ(projection(message.messageId), c.projectionAfter) << c.name;
        // Counted per message, because the earlier cases leave their rows in the same database.
        // The single tombstone of the second case belongs to the hide, not to the dropped revoke.
        EXPECT_EQ(firstText("SELECT count(*) FROM runtime_message_tombstones WHERE message_id='" + message.messageId +
                            "'"),
                  c.tombstonesAfter)
            << c.name;
    }
}

// The same rule for a file: the other side's attachment message revoked first by that side is
// settled with nothing of the file kept; revoked first by this account (another device of it), it
// arrives as an inbound download and shows.
TEST_F(AccountEnvelopeProcessingTest, AnEarlyRevokeRemovesAnAttachmentMessageOnlyOfItsAuthor) {
    trustSender();
    // The other side wrote both files. Its own revoke leaves nothing to show, hence 0; this
    // account's revoke has no force over the other side's message, hence 1.
    for (const auto& [ownRevoke, shown] : {std::pair{false, "0"}, std::pair{true, "1"}}) {
        const std::uint64_t number = ownRevoke ? 11 : 1;
        const AccountInboundEnvelopeV2 ids = inbox::textCopy(number);
        const AccountInboundEnvelopeV2 message =
            receivedCopy(number, attachmentContent(ids.chatId, ids.clientMessageId), "attachment");
        const AccountInboundEnvelopeV2 revoke =
            mutationCopy(ownRevoke, number + 1, message.messageId, "revoke", 1, 0, "");
        // The revoke must be processed first; at this time nothing is known of the message or its
        // author.
        ASSERT_TRUE(adoptAndProcess(revoke).applied) << ownRevoke;
        // Applied means the copy was settled, so it is true even where the revoke leaves no
        // projection behind.
        ASSERT_TRUE(adoptAndProcess(message).applied) << ownRevoke;
        const std::string of = "WHERE message_id='" + message.messageId + "'";
        EXPECT_EQ(firstText("SELECT count(*) FROM runtime_projections " + of + " AND kind=2 AND state=1"), shown)
            << ownRevoke;
        EXPECT_EQ(firstText("SELECT count(*) FROM account_inbound_attachment_descriptors " + of), shown) << ownRevoke;
        // The tombstone is the opposite of the other two counts: it remains where the author's
        // revoke held and is absent where the revoke was dropped.
        EXPECT_EQ(firstText("SELECT count(*) FROM runtime_message_tombstones " + of), ownRevoke ? "0" : "1")
            << ownRevoke;
    }
}

// One attachment copy must leave three things together: a transfer, a projection and a descriptor.
TEST_F(AccountEnvelopeProcessingTest, AnAttachmentCopyBecomesAnInboundDownload) {
    trustSender();
    const AccountInboundEnvelopeV2 ids = inbox::textCopy(1);
    const AccountInboundEnvelopeV2 copy =
        receivedCopy(1, attachmentContent(ids.chatId, ids.clientMessageId), "attachment");
    ASSERT_TRUE(adoptAndProcess(copy).applied);
    // The transfer id is built from the envelope id, which ties the download to this one copy. A
    // query without a value gives -1, so it fails the comparison instead of passing for a count.
    EXPECT_EQ(database_
                  .queryInt("SELECT count(*) FROM runtime_attachment_transfers WHERE transfer_id='account-envelope:" +
                            copy.accountEnvelopeId + "' AND direction=1 AND state=8 AND generation=1 AND chunk_count=2")
                  .value_or(-1),
              1);
    EXPECT_EQ(database_
                  .queryInt("SELECT count(*) FROM runtime_projections WHERE message_id='" + copy.messageId +
                            "' AND kind=2 AND direction=1")
                  .value_or(-1),
              1);
    EXPECT_EQ(count("account_inbound_attachment_descriptors"), 1);
}

// A conflict while applying is neither a rejection nor a block: nothing about the attempt is
// stored, not even a reason.
TEST_F(AccountEnvelopeProcessingTest, AFailedApplyRollsBackAndLeavesTheEntryToProcess) {
    trustSender();
    const AccountInboundEnvelopeV2 first = receivedText(1, "first");
    ASSERT_TRUE(adoptAndProcess(first).applied);
    // Another copy claiming the same message with other content.
    AccountInboundEnvelopeV2 clash = inbox::textCopy(2);
    // Set before sealing, so the copy is valid in itself and clashes only with the message already
    // stored.
    clash.messageId = first.messageId;
    clash = sealed(clash, textContent(clash.chatId, clash.clientMessageId, "second"), senderMaster_, ownMaster_);
    const AccountSecurityResult result = adoptAndProcess(clash);
    EXPECT_EQ(result.status, Status::conflict);
    EXPECT_EQ(result.reason, "account_apply_failed");
    // No record is returned, because the decision was rolled back. The entry stays admitted, as
    // adoption left it, and can be processed again.
    EXPECT_FALSE(result.record.has_value());
    EXPECT_FALSE(result.applied);
    EXPECT_EQ(stored(clash.accountEnvelopeId).state, kAdmitted);
    EXPECT_EQ(projection(first.messageId), "first/1/1");
}

TEST_F(AccountEnvelopeProcessingTest, ACopyReplyingToTheNilIdEndsRejectedAndFreesItsSlot) {
    trustSender();
    const AccountInboundEnvelopeV2 ids = inbox::textCopy(1);
    const AccountInboundEnvelopeV2 copy =
        receivedCopy(1, textContent(ids.chatId, ids.clientMessageId, "re: nothing", kNilId));
    // The last argument allows a single open entry, so this copy fills the inbox.
    ASSERT_EQ(adopt(copy, false, 1).status, Status::ok);
    const AccountInboundEnvelopeV2 next = receivedText(2);
    // The second copy is refused for want of room, not for its content; the same copy is accepted
    // at the end of the test.
    EXPECT_EQ(adopt(next, false, 1).status, Status::exhausted) << "the copy holds the only slot";

    const AccountSecurityResult processed = runtime().process(copy.accountEnvelopeId, generation_);
    EXPECT_EQ(processed.status, Status::ok) << processed.reason;
    EXPECT_FALSE(processed.applied);
    EXPECT_EQ(stored(copy.accountEnvelopeId).state, kRejected);
    EXPECT_EQ(count("runtime_projections"), 0);
    std::vector<AccountInboundRecord> owed;
    ASSERT_EQ(runtime().pending(true, 10, generation_, owed, 0), Status::ok);
    ASSERT_EQ(owed.size(), 1u) << "its rejection is owed to the service";
    EXPECT_EQ(owed[0].reason, "content_rejected");

    // The confirmation names the message id and sequence along with the envelope id, all taken
    // from the copy that was rejected.
    const AccountSecurityResult confirmed =
        runtime().confirmReject(copy.accountEnvelopeId, copy.messageId, copy.seq, generation_);
    ASSERT_EQ(confirmed.status, Status::ok) << confirmed.reason;
    EXPECT_EQ(stored(copy.accountEnvelopeId).state, kRejectConfirmed);
    // With the rejection confirmed, the entry no longer counts against the limit of one.
    EXPECT_EQ(adopt(next, false, 1).status, Status::ok) << "the slot is free again";
}

// Only a failed signature or failed authentication condemns the copy itself. Every other answer
// blocks, so a fault on this side does not cost the message.
TEST(AccountOpenFailureTest, CoreRefusalsMapToRejectionsOrBlocks) {
    struct Case {
        std::int32_t core;
        bool reject;
        Status status;
        const char* reason;
    };
    // The text given by the caller appears as the reason only for a provider failure or an unknown
    // number; the other answers have fixed reasons of their own.
    const std::vector<Case> cases = {
        {crypto::kCryptoSignatureRejected, true, Status::ok, "signature_rejected"},
        {crypto::kCryptoAuthenticationFailed, true, Status::ok, "authentication_rejected"},
        {crypto::kCryptoMismatch, false, Status::rejected, "account_binding_rejected"},
        {crypto::kCryptoInvalidInput, false, Status::rejected, "account_crypto_rejected"},
        {crypto::kCryptoProviderFailed, false, Status::failed, "provider"},
        {9, false, Status::failed, "provider"},  // a number the core never answers
    };
    for (const Case& c : cases) {
        // Names the core number in a failure message, since all rows share the same assertions.
        SCOPED_TRACE(c.core);
        const AccountOpenFailure failure = classifyOpenFailure(c.core, "provider");
        EXPECT_EQ(failure.reject, c.reject);
        // The status has a meaning only for a block, so the ok in the two rejecting rows is not
        // compared.
        if (!c.reject) {
            EXPECT_EQ(failure.status, c.status);
        }
        EXPECT_EQ(failure.reason, c.reason);
    }
}

}  // namespace
}  // namespace vesk::runtime::testing::security_runtime
