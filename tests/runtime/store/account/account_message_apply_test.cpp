// Applying opened account text copies on a real database at the current schema: the new
// projection and its reconciliation, repeats, the input and inbox rules, a projection that is
// already there, and the confirmation of this device's own pending message.
#include "apply_test_support.h"

#include "runtime/account/outbound_test_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vesk::runtime::testing::apply {
namespace {

// In lower case, the form an accepted reply id has. The same id in upper case is refused further
// down as not a UUID.
constexpr const char* kReplyTo = "a0000000-0000-4000-8000-00000000000a";

// The tests admit a copy to the inbox, build the opened message that matches it, and pass both to
// `applyText`. A successful apply of an open entry makes or checks the row in
// `runtime_projections` and moves the entry to state 3; a refused one leaves both as they were.
// Table-driven tests that change stored data call `SetUp` again, so that each case starts afresh.
class AccountMessageApplyTextTest : public ApplyTest {};

TEST_F(AccountMessageApplyTextTest, RecipientCopyBecomesTheIncomingProjectionOnce) {
    AccountInboundEnvelopeV2 copy = inbox::textCopy(1);
    ASSERT_EQ(admit(copy), Status::ok);
    // 5000 bytes is the longest body accepted; 5001 is refused in the table of invalid input.
    AccountOpenedMessage m = openedText(copy, std::string(5000, 'b'));
    m.hasReply = true;
    m.replyToMessageId = kReplyTo;

    ASSERT_EQ(applyText(copy, m), Status::ok);
    const std::string id = copy.messageId;
    // The projection id is the message id behind a fixed prefix, so it can be worked out from the
    // message alone.
    EXPECT_EQ(projectionText(id, "projection_id"), "account:" + id);
    EXPECT_EQ(projectionText(id, "conversation_id"), inbox::kChatId);
    EXPECT_EQ(projectionText(id, "client_message_id"), copy.clientMessageId);
    EXPECT_EQ(projectionText(id, "body"), std::string(5000, 'b'));
    // The storage class matters: a projection whose body is stored as text is judged a conflict,
    // even with the same characters.
    EXPECT_EQ(projectionText(id, "typeof(body)"), "blob");
    // The stored time is a rewritten form. The opened message has to carry the envelope's own
    // spelling, and the canonical one is refused there.
    EXPECT_EQ(projectionText(id, "created_at"), kCanonicalCreatedAt);
    // 1 is incoming; outgoing rows have 0. In the state column, 1 is a sent message, beside 0 for
    // not yet sent, 2 for failed and 3 for deleted.
    EXPECT_EQ(projectionInt(id, "direction"), 1);
    EXPECT_EQ(projectionInt(id, "state"), 1);
    EXPECT_EQ(projectionInt(id, "generation"), kGeneration);
    EXPECT_EQ(projectionInt(id, "kind"), 1);
    EXPECT_EQ(projectionInt(id, "revision"), 1);
    EXPECT_EQ(projectionText(id, "source_history_message_id"), id);
    // The row names its source through the history message id alone; the outbox and envelope
    // columns stay null.
    EXPECT_EQ(projectionInt(id, "source_outbox_id IS NULL AND source_envelope_id IS NULL"), 1);
    EXPECT_EQ(projectionText(id, "reply_to_message_id"), kReplyTo);
    EXPECT_EQ(inboxState(copy), 3);

    // Applied: the same copy again answers 0 and writes nothing at all.
    const std::int64_t before = totalChanges();
    EXPECT_EQ(applyText(copy, m), Status::ok);
    EXPECT_EQ(totalChanges(), before);
    EXPECT_EQ(count("runtime_projections"), 1);
}

TEST_F(AccountMessageApplyTextTest, WithoutReplyStoresNullAndABlockedEntryApplies) {
    const AccountInboundEnvelopeV2 copy = inbox::textCopy(1);
    ASSERT_EQ(admit(copy), Status::ok);
    // A blocked entry may go straight to applied. Its reason has to be cleared on the way, since
    // state 3 allows none.
    forceInbox(copy, 2, "key_missing");
    AccountOpenedMessage m = openedText(copy, "hello");
    // Not a valid id, yet accepted: without `hasReply` the field does not count, and the column
    // becomes null.
    m.replyToMessageId = "ignored without the flag";

    ASSERT_EQ(applyText(copy, m), Status::ok);
    EXPECT_EQ(projectionInt(copy.messageId, "reply_to_message_id IS NULL"), 1);
    EXPECT_EQ(text("SELECT reason FROM account_security_inbox"), "");
    EXPECT_EQ(inboxState(copy), 3);
}

// The opened message must agree with the envelope it came from. Each case alters one thing in a
// call that would otherwise succeed, so the refusal can be traced to it.
TEST_F(AccountMessageApplyTextTest, RefusesInvalidInputBeforeAnyWrite) {
    const AccountInboundEnvelopeV2 copy = inbox::textCopy(1);
    ASSERT_EQ(admit(copy), Status::ok);
    const struct {
        const char* name;
        // The generation given to the call itself, apart from the one the copy carries.
        std::int64_t generation;
        std::function<void(AccountOpenedMessage&)> change;
    } cases[] = {
        {"generation 0", 0, [](auto&) {}},
        {"negative generation", -1, [](auto&) {}},
        {"empty body", kGeneration, [](auto& m) { m.body = SensitiveBytes(); }},
        {"body of 5001 bytes", kGeneration, [](auto& m) { m.body = outbound::filled(5001, 'x'); }},
        {"envelope id", kGeneration, [](auto& m) { m.accountEnvelopeId = outbound::numberedUuid('e', 2); }},
        {"message id", kGeneration, [](auto& m) { m.messageId = outbound::numberedUuid('7', 2); }},
        {"conversation", kGeneration, [](auto& m) { m.conversationId = outbound::kTargetMessageId; }},
        {"client id", kGeneration, [](auto& m) { m.clientMessageId = outbound::numberedUuid('c', 2); }},
        {"sender user", kGeneration, [](auto& m) { m.senderUserId = outbound::kRecipientUserId; }},
        {"sender device", kGeneration, [](auto& m) { m.senderDeviceId = outbound::kTargetMessageId; }},
        {"seq", kGeneration, [](auto& m) { m.seq = 2; }},
        {"stale copy generation", kGeneration, [](auto& m) { m.copyGeneration = 4; }},
        {"created-at", kGeneration, [](auto& m) { m.createdAt = kCanonicalCreatedAt; }},
        {"nil reply", kGeneration, [](auto& m) {
             // The flag has to be set here, or the bad id would be ignored.
             m.hasReply = true;
             m.replyToMessageId = "00000000-0000-0000-0000-000000000000";
         }},
        {"reply not a UUID", kGeneration, [](auto& m) {
             m.hasReply = true;
             m.replyToMessageId = "A0000000-0000-4000-8000-00000000000A";
         }},
    };
    // One count around the whole loop is enough, as no case may write.
    const std::int64_t before = totalChanges();
    for (const auto& c : cases) {
        AccountOpenedMessage m = openedText(copy, "hello");
        c.change(m);
        EXPECT_EQ(applyText(copy, m, c.generation), Status::invalid) << c.name;
    }
    EXPECT_EQ(totalChanges(), before);
    // The entry is still open, so a correct apply could follow.
    EXPECT_EQ(inboxState(copy), 1);
}

// The inbox rules hold alike for text and attachment copies.
TEST_F(AccountMessageApplyTextTest, FollowsTheInboxEntryForBothKinds) {
    // The stored entry decides the answer. For state 4 that means ok with no projection made,
    // because the copy counts as dealt with already.
    const struct {
        const char* name;
        int state;  // 0: no entry
        const char* reason;
        bool otherCopy;  // the given envelope differs from the stored one
        Status expected;
    } cases[] = {
        {"no entry", 0, "", false, Status::notFound},
        {"another copy under the id", 1, "", true, Status::conflict},
        {"rejected", 5, "content_rejected", false, Status::conflict},
        {"rejection confirmed", 6, "content_rejected", false, Status::conflict},
        {"acknowledged", 4, "", false, Status::ok},
    };
    for (const auto& c : cases) {
        for (const bool attachment : {false, true}) {
            // Each of the ten combinations starts over, since they all use copy number 1.
            SetUp();
            const AccountInboundEnvelopeV2 stored = attachment ? attachmentCopy(1) : inbox::textCopy(1);
            if (c.state != 0) {
                ASSERT_EQ(admit(stored), Status::ok);
                forceInbox(stored, c.state, c.reason);
            }
            // The first transaction binds the database to its profile; that write is the runner's.
            committed([](AccountSecurityTransaction&) { return Status::ok; });
            AccountInboundEnvelopeV2 given = stored;
            // The envelope id stays the same, so the entry is found, but the content differs from
            // what was admitted.
            if (c.otherCopy) given.ciphertext = inbox::base64OfSize(21);
            // Counted after the binding write, so the difference belongs to the apply.
            const std::int64_t before = totalChanges();
            // The opened message is built from `given`, not from `stored`. It agrees with the
            // envelope passed in, so a conflict must come from the inbox entry.
            const Status status = attachment ? applyAttachment(given, openedAttachment(given))
                                             : applyText(given, openedText(given, "hello"));
            EXPECT_EQ(status, c.expected) << c.name << (attachment ? " (attachment)" : " (text)");
            EXPECT_EQ(totalChanges(), before) << c.name;
            EXPECT_EQ(count("runtime_projections"), 0) << c.name;
        }
    }
}

// A projection that exists before the copy is applied (the history, an earlier apply whose
// acknowledgement was lost) must show this very message.
TEST_F(AccountMessageApplyTextTest, JudgesAProjectionThatIsAlreadyThere) {
    // The message id of copy 1, spelled out because the statements in the table are built before
    // the copy is.
    const std::string messageId = outbound::numberedUuid('7', 1);
    const std::string where = " WHERE message_id='" + messageId + "'";
    // For changed messages the first body counts. A row at revision 2 reads "edited", but the
    // revision table still holds "hello" as revision 1, so the answer is ok. If that entry says
    // "other", it is a conflict; if it is gone, the apply still goes through. A deleted row with
    // another visible body is accepted too when its first body matches.
    const struct {
        const char* name;
        std::string change;  // statements run on the stored state
        Status expected;
    } cases[] = {
        {"the same message", "", Status::ok},
        {"another created-at", "UPDATE runtime_projections SET created_at='2024-05-01T10:00:01.000000Z'" + where,
         Status::conflict},
        {"another body", "UPDATE runtime_projections SET body=CAST('other' AS BLOB)" + where, Status::conflict},
        {"a text body", "UPDATE runtime_projections SET body='hello'" + where, Status::conflict},
        {"another conversation", "UPDATE runtime_projections SET conversation_id='x'" + where, Status::conflict},
        {"another client id", "UPDATE runtime_projections SET client_message_id=NULL" + where, Status::conflict},
        {"a reply", "UPDATE runtime_projections SET reply_to_message_id='" + std::string(kReplyTo) + "'" + where,
         Status::conflict},
        {"outgoing", "UPDATE runtime_projections SET direction=0" + where, Status::conflict},
        {"not yet sent", "UPDATE runtime_projections SET state=0" + where, Status::conflict},
        {"failed", "UPDATE runtime_projections SET state=2" + where, Status::conflict},
        {"deleted", "UPDATE runtime_projections SET state=3" + where, Status::ok},
        {"edited, first body equal",
         "UPDATE runtime_projections SET revision=2,body=CAST('edited' AS BLOB)" + where, Status::ok},
        {"edited, first body other",
         "UPDATE runtime_projections SET revision=2,body=CAST('edited' AS BLOB)" + where +
             ";UPDATE runtime_message_projection_revisions SET body=CAST('other' AS BLOB)" + where,
         Status::conflict},
        {"edited, no first body",
         "UPDATE runtime_projections SET revision=2,body=CAST('edited' AS BLOB)" + where +
             ";DELETE FROM runtime_message_projection_revisions" + where,
         Status::ok},
        {"deleted with another body, first body equal",
         "UPDATE runtime_projections SET state=3,body=CAST('gone' AS BLOB)" + where, Status::ok},
    };
    for (const auto& c : cases) {
        SetUp();
        const AccountInboundEnvelopeV2 copy = inbox::textCopy(1);
        ASSERT_EQ(admit(copy), Status::ok);
        // The first apply builds the row and its first revision, which the case then alters.
        ASSERT_EQ(applyText(copy, openedText(copy, "hello")), Status::ok);
        // The cases about edits rely on this entry, so its presence is checked first.
        ASSERT_EQ(integer("SELECT count(*) FROM runtime_message_projection_revisions WHERE revision=1"), 1);
        if (!c.change.empty()) exec(c.change);
        // Back to state 1. Left in state 3, the entry would make the next call a mere repeat, and
        // the final state could not show whether that call went through.
        forceInbox(copy, 1);
        // `quote` renders blob and text differently, so a body rewritten with another type would
        // show up as well.
        const std::string storedRow = *text("SELECT quote(body)||created_at||state||revision FROM runtime_projections");

        EXPECT_EQ(applyText(copy, openedText(copy, "hello")), c.expected) << c.name;
        // A conflict leaves the entry open. With either answer the existing row stays as it is, so
        // an edited or deleted message does not fall back to its first text.
        EXPECT_EQ(inboxState(copy), c.expected == Status::ok ? 3 : 1) << c.name;
        EXPECT_EQ(text("SELECT quote(body)||created_at||state||revision FROM runtime_projections"), storedRow)
            << c.name;
    }
}

// The new row is reconciled in the call's conversation and generation with what arrived before.
TEST_F(AccountMessageApplyTextTest, AppliesMutationsThatArrivedBeforeTheMessage) {
    const std::string messageId = outbound::numberedUuid('7', 1);
    // The common start of the inserts; each case completes it with its own values.
    const std::string mutation = "INSERT INTO runtime_message_mutations VALUES('m1','" + std::string(inbox::kChatId) +
                                 "','" + messageId + "',";
    // The two edits differ just in the generation, 7 and 6. The first turns the new row into
    // "edited" at revision 2; the second is left out, and the row stays at "hello" and revision 1.
    // The revoke gives state 3 and a fixed body without raising the revision.
    const struct {
        const char* name;
        std::string stored;
        std::int64_t state;
        std::string body;
        std::int64_t revision;
    } cases[] = {
        {"a revoke", mutation + "1,1,0,NULL,'2024-05-01T10:00:02.000000Z',7,1);"
                                "INSERT INTO runtime_message_tombstones VALUES('" + messageId + "','" +
                         std::string(inbox::kChatId) + "',2,'m1',7)",
         3, "(deleted)", 1},
        {"an edit", mutation + "2,1,1,CAST('edited' AS BLOB),'2024-05-01T10:00:02.000000Z',7,0)", 1, "edited", 2},
        {"an edit of another generation", mutation + "2,1,1,CAST('edited' AS BLOB),'2024-05-01T10:00:02.000000Z',6,0)",
         1, "hello", 1},
    };
    for (const auto& c : cases) {
        SetUp();
        const AccountInboundEnvelopeV2 copy = inbox::textCopy(1);
        ASSERT_EQ(admit(copy), Status::ok);
        // Stored while no projection exists, so these rows can take effect just through the apply
        // that follows.
        exec(c.stored);
        ASSERT_EQ(applyText(copy, openedText(copy, "hello")), Status::ok) << c.name;
        EXPECT_EQ(projectionInt(messageId, "state"), c.state) << c.name;
        EXPECT_EQ(projectionText(messageId, "body"), c.body) << c.name;
        EXPECT_EQ(projectionInt(messageId, "revision"), c.revision) << c.name;
    }
}

TEST_F(AccountMessageApplyTextTest, AFailedReconciliationAnswers7AndTheCallerKeepsNothing) {
    const AccountInboundEnvelopeV2 copy = inbox::textCopy(1);
    ASSERT_EQ(admit(copy), Status::ok);
    // The trigger refuses the revision entry that a new projection needs. That failure has to undo
    // the projection row and the inbox transition as well, so the copy stays open. Being
    // temporary, the trigger belongs to the connection and not to the database file.
    exec("CREATE TEMP TRIGGER refuse_revision BEFORE INSERT ON runtime_message_projection_revisions "
         "BEGIN SELECT RAISE(ABORT,'refused'); END");

    EXPECT_EQ(applyText(copy, openedText(copy, "hello")), Status::unavailable);
    EXPECT_EQ(count("runtime_projections"), 0);
    EXPECT_EQ(inboxState(copy), 1);
    EXPECT_TRUE(idle());
}

// Covers copies of messages sent from this account. If this device holds the outbox record, the
// copy confirms the existing projection and must match what was sealed. Without such a record, the
// copy makes a new outgoing row.
class AccountMessageApplyOwnCopyTest : public ApplyTest {
protected:
    // This device's message: its prepared outbox record and its projection in `state`.
    void storeOwnMessage(int state) {
        // The created and the prepared record come from the same intent, so they describe one
        // message, and the insert has to come before the update. An ASSERT that fails in here ends
        // just this helper; the calling test goes on.
        const AccountOutboundRecord created = outbound::createdRecord(outbound::textIntent());
        ASSERT_EQ(committed([&](auto& tx) { return tx.insertOutbox(created); }), Status::ok);
        ASSERT_EQ(committed([&](auto& tx) { return tx.saveOutboundProjection(created, kGeneration); }), Status::ok);
        ASSERT_EQ(committed([&](auto& tx) {
                      return tx.updateOutbox(preparedRecord(outbound::textIntent()), 1, kGeneration);
                  }),
                  Status::ok);
        // The time differs from the service time, so a confirmation shows in the column. With no
        // WHERE clause, the update expects this to be the one projection in the table.
        exec("UPDATE runtime_projections SET state=" + std::to_string(state) +
             ",created_at='2024-05-01T09:59:59.000000Z'");
    }
};

TEST_F(AccountMessageApplyOwnCopyTest, ConfirmsThePendingMessageWithTheServiceTime) {
    // 0 is a message not yet sent and 2 a failed one; the copy from the service turns both into
    // sent.
    for (const int state : {0, 2}) {
        SetUp();
        storeOwnMessage(state);
        const AccountInboundEnvelopeV2 copy = ownCopy("text");
        ASSERT_EQ(admit(copy), Status::ok);

        ASSERT_EQ(applyText(copy, openedText(copy, "hello")), Status::ok) << state;
        EXPECT_EQ(projectionInt(outbound::kMessageId, "state"), 1) << state;
        EXPECT_EQ(projectionText(outbound::kMessageId, "created_at"), kCanonicalServiceTime) << state;
        // The outbox reference survives and the row count stays at 1, so the local row was updated
        // and not joined by one made from the copy.
        EXPECT_EQ(projectionText(outbound::kMessageId, "source_outbox_id"), outbound::kOutboxId) << state;
        EXPECT_EQ(count("runtime_projections"), 1);
        EXPECT_EQ(inboxState(copy), 3) << state;
    }
}

TEST_F(AccountMessageApplyOwnCopyTest, RefusesACopyItsOutboxRecordDidNotSeal) {
    // Ciphertext, nonce and signing generation have to match the prepared record, and the opened
    // body has to match the text that was sent.
    const struct {
        const char* name;
        std::function<void(AccountInboundEnvelopeV2&)> change;
        std::string body;
    } cases[] = {
        {"other ciphertext", [](auto& e) { e.ciphertext = inbox::base64OfSize(18); }, "hello"},
        {"other nonce", [](auto& e) { e.nonce = "AAAAAAAAAAAAAAAA"; }, "hello"},
        {"other signing generation", [](auto& e) { e.senderSigningGeneration = 4; }, "hello"},
        {"other body", [](auto&) {}, "hullo"},
    };
    for (const auto& c : cases) {
        SetUp();
        storeOwnMessage(0);
        AccountInboundEnvelopeV2 copy = ownCopy("text");
        c.change(copy);
        // The altered copy is the one admitted, so the inbox entry agrees with the envelope and
        // the conflict must come from this device's own record.
        ASSERT_EQ(admit(copy), Status::ok) << c.name;

        EXPECT_EQ(applyText(copy, openedText(copy, c.body)), Status::conflict) << c.name;
        // The message stays pending: a copy that does not match must not mark it as sent.
        EXPECT_EQ(projectionInt(outbound::kMessageId, "state"), 0) << c.name;
        EXPECT_EQ(inboxState(copy), 1) << c.name;
    }
}

TEST_F(AccountMessageApplyOwnCopyTest, AConfirmedMessageMustCarryTheServiceTime) {
    // The row is already in state 1 but has the local time 09:59:59. For a confirmed message the
    // time is compared and not corrected, hence the conflict.
    storeOwnMessage(1);
    const AccountInboundEnvelopeV2 copy = ownCopy("text");
    ASSERT_EQ(admit(copy), Status::ok);
    EXPECT_EQ(applyText(copy, openedText(copy, "hello")), Status::conflict);

    exec(std::string("UPDATE runtime_projections SET created_at='") + kCanonicalServiceTime + "'");
    // The conflict left the inbox entry open, so the same call succeeds once the times agree.
    EXPECT_EQ(applyText(copy, openedText(copy, "hello")), Status::ok);
    EXPECT_EQ(inboxState(copy), 3);
}

TEST_F(AccountMessageApplyOwnCopyTest, ACopySentFromAnotherDeviceBecomesAnOutgoingProjection) {
    const AccountInboundEnvelopeV2 copy = ownCopy("text");
    ASSERT_EQ(admit(copy), Status::ok);

    // No outbox record was stored in this test, so there is no sealed content to compare the copy
    // with, and its own body is taken.
    ASSERT_EQ(applyText(copy, openedText(copy, "from the phone")), Status::ok);
    // The new row is outgoing and counts as sent at once. Its outbox reference is null, because
    // this device has no record of sending it.
    EXPECT_EQ(projectionInt(outbound::kMessageId, "direction"), 0);
    EXPECT_EQ(projectionInt(outbound::kMessageId, "state"), 1);
    EXPECT_EQ(projectionText(outbound::kMessageId, "created_at"), kCanonicalServiceTime);
    EXPECT_EQ(projectionInt(outbound::kMessageId, "source_outbox_id IS NULL"), 1);
}

}  // namespace
}  // namespace vesk::runtime::testing::apply
