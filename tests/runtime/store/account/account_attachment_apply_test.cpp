// Applying opened account attachment copies on a real database at the current schema: the
// download with its descriptor, correlation and projection, repeats, the input rules, what is
// already stored, failures, and this device's own attachment echoed back.
#include "apply_test_support.h"
#include "attachment/attachment_transfer.h"

#include "runtime/account/outbound_test_records.h"
#include "store/account/account_message_apply.h"
#include "store/attachment_transfer_rows.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vesk::runtime::testing::apply {
namespace {

// Base for the tests of copies received as downloads. Each test first admits an envelope copy to
// the inbox, then applies the opened message, and reads the tables directly.
class AccountMessageApplyAttachmentTest : public ApplyTest {
protected:
    std::string transferIdOf(const AccountInboundEnvelopeV2& copy) const {
        return account_store::accountInboundTransferId(copy.accountEnvelopeId);
    }
    // Reads without a WHERE clause, so it relies on the test having stored a single descriptor.
    // The argument is spliced in as SQL and may be a whole expression, which the metadata and NULL
    // checks use. An empty result becomes a text that no expected value equals.
    std::string descriptorText(const std::string& column) const {
        return text("SELECT " + column + " FROM account_inbound_attachment_descriptors").value_or("<none>");
    }
};

// Follows one copy into each table it reaches: transfer, descriptor, correlation, projection and
// inbox. A repeat of the same call must then succeed without writing, so a copy that is delivered
// twice yields one message.
TEST_F(AccountMessageApplyAttachmentTest, RecipientCopyBecomesADownloadAndItsProjectionOnce) {
    const AccountInboundEnvelopeV2 copy = attachmentCopy(1);
    // Admission has to come first, because applying works on an inbox entry. After admit the entry
    // is in state 1, and a finished apply moves it to 3.
    ASSERT_EQ(admit(copy), Status::ok);
    AccountOpenedAttachmentMessage m = openedAttachment(copy);
    // The flag and the id belong together; both are set so that the reply id can be followed into
    // the descriptor and into the projection.
    m.hasReply = true;
    m.replyToMessageId = outbound::kReplyToId;

    ASSERT_EQ(applyAttachment(copy, m), Status::ok);
    const std::string id = copy.messageId;
    // Spelled out by hand to pin the stored form: the prefix account-envelope: followed by the
    // envelope id. The id follows from the envelope alone, so a repeated copy arrives at the same
    // transfer.
    const std::string transferId = "account-envelope:" + copy.accountEnvelopeId;

    AttachmentTransfer stored;
    ASSERT_EQ(lookupAttachmentTransferRow(db(), transferId, stored), Status::ok);
    // Compares the complete transfer with the one in the opened message, so a field lost on the
    // way through the database shows here.
    EXPECT_TRUE(stored == m.transfer);

    EXPECT_EQ(descriptorText("profile"), kProfile);
    EXPECT_EQ(descriptorText("transfer_id"), transferId);
    EXPECT_EQ(descriptorText("account_envelope_id"), copy.accountEnvelopeId);
    EXPECT_EQ(descriptorText("message_id"), id);
    EXPECT_EQ(descriptorText("conversation_id"), inbox::kChatId);
    EXPECT_EQ(descriptorText("client_message_id"), copy.clientMessageId);
    EXPECT_EQ(descriptorText("sender_user_id"), inbox::kSenderUserId);
    EXPECT_EQ(descriptorText("sender_device_id"), inbox::kSenderDeviceId);
    EXPECT_EQ(descriptorText("reply_to_message_id"), outbound::kReplyToId);
    EXPECT_EQ(descriptorText("created_at"), kCanonicalCreatedAt);
    EXPECT_EQ(descriptorText("generation"), std::to_string(kGeneration));
    // The storage class and the content are joined into one text. Metadata stored as TEXT would
    // read the same after the cast but would begin with text in place of blob.
    EXPECT_EQ(descriptorText("typeof(application_metadata)||CAST(application_metadata AS TEXT)"),
              "blob{\"name\":\"photo.jpg\"}");

    // The item id puts attachment: in front of the transfer id, which already has its own prefix,
    // so the two prefixes follow each other. The final 1 says that outbox_id is NULL: a received
    // copy has no outbox record on this device.
    EXPECT_EQ(text("SELECT item_id||'|'||client_message_id||'|'||message_id||'|'||(outbox_id IS NULL) "
                   "FROM runtime_attachment_message_correlations"),
              "attachment:" + transferId + "|" + copy.clientMessageId + "|" + id + "|1");

    EXPECT_EQ(projectionText(id, "projection_id"), "account:" + id);
    // Kind 2 goes with a NULL body and a transfer id: the row shows the attachment through its
    // transfer and has no text of its own.
    EXPECT_EQ(projectionInt(id, "kind"), 2);
    EXPECT_EQ(projectionInt(id, "body IS NULL"), 1);
    EXPECT_EQ(projectionText(id, "attachment_transfer_id"), transferId);
    // Direction 1 marks a message from someone else. A copy of the user's own message gets 0, as
    // the last test in the file shows.
    EXPECT_EQ(projectionInt(id, "direction"), 1);
    EXPECT_EQ(projectionInt(id, "state"), 1);
    EXPECT_EQ(projectionText(id, "created_at"), kCanonicalCreatedAt);
    EXPECT_EQ(projectionInt(id, "generation"), kGeneration);
    EXPECT_EQ(projectionText(id, "source_history_message_id"), id);
    EXPECT_EQ(projectionText(id, "reply_to_message_id"), outbound::kReplyToId);
    EXPECT_EQ(projectionText(id, "conversation_id"), inbox::kChatId);
    EXPECT_EQ(projectionText(id, "client_message_id"), copy.clientMessageId);
    // No hold on the download here. A hold is written when the copy is this device's own
    // attachment coming back.
    EXPECT_EQ(count("runtime_attachment_download_holds"), 0);
    EXPECT_EQ(inboxState(copy), 3);

    // Counted over the connection's changes, so that even a rewrite with equal values would be
    // noticed, which comparing rows would miss.
    const std::int64_t before = totalChanges();
    EXPECT_EQ(applyAttachment(copy, m), Status::ok);
    EXPECT_EQ(totalChanges(), before);
}

// Keeps empty and absent apart: empty metadata is still a value and is stored as a blob of length
// 0, whereas a missing reply is stored as NULL in both the descriptor and the projection.
TEST_F(AccountMessageApplyAttachmentTest, EmptyMetadataIsAZeroLengthBlobAndNoReplyIsNull) {
    const AccountInboundEnvelopeV2 copy = attachmentCopy(1);
    ASSERT_EQ(admit(copy), Status::ok);
    AccountOpenedAttachmentMessage m = openedAttachment(copy);
    m.applicationMetadata.clear();

    ASSERT_EQ(applyAttachment(copy, m), Status::ok);
    // The joined text is blob0. Had the metadata been stored as NULL, length would be NULL and so
    // would the whole concatenation.
    EXPECT_EQ(descriptorText("typeof(application_metadata)||length(application_metadata)"), "blob0");
    EXPECT_EQ(descriptorText("reply_to_message_id IS NULL"), "1");
    EXPECT_EQ(projectionInt(copy.messageId, "reply_to_message_id IS NULL"), 1);
}

// Each case spoils one thing in an otherwise valid pair of envelope and message. The answer must
// be invalid, as opposed to conflict, which is kept for input that is valid but disagrees with
// what is stored.
TEST_F(AccountMessageApplyAttachmentTest, RefusesInvalidInputBeforeAnyWrite) {
    const AccountInboundEnvelopeV2 copy = attachmentCopy(1);
    ASSERT_EQ(admit(copy), Status::ok);
    using Change = std::function<void(AccountInboundEnvelopeV2&, AccountOpenedAttachmentMessage&)>;
    const struct {
        const char* name;
        // Passed to the call separately from the transfer's own generation. In the first case both
        // are 0, so they agree with each other and it is the value 0 that is refused. The two
        // cases with the transfer one below and one above show that the generations must be equal,
        // not merely in order.
        std::int64_t generation;
        // Receives the envelope and the message, because some rules concern one of them and some
        // concern how they fit together.
        Change change;
    } cases[] = {
        {"generation 0", 0, [](auto&, auto& m) { m.transfer.generation = 0; }},
        {"kind text", kGeneration, [](auto& e, auto&) { e.kind = "text"; }},
        {"transfer of another envelope", kGeneration,
         [](auto&, auto& m) { m.transfer.transferId = "account-envelope:" + outbound::numberedUuid('e', 2); }},
        {"transfer id without prefix", kGeneration,
         [](auto&, auto& m) { m.transfer.transferId = outbound::numberedUuid('e', 1); }},
        {"stale transfer generation", kGeneration, [](auto&, auto& m) { m.transfer.generation = kGeneration - 1; }},
        {"transfer of a later generation", kGeneration, [](auto&, auto& m) { m.transfer.generation = kGeneration + 1; }},
        {"outbound transfer", kGeneration, [](auto&, auto& m) { m.transfer.direction = kAttachmentOutbound; }},
        {"transfer already downloading", kGeneration, [](auto&, auto& m) { m.transfer.state = 9; }},
        {"no crypto record", kGeneration, [](auto&, auto& m) { m.transfer.opaqueCryptoRecord = SensitiveBytes(); }},
        {"transfer breaking its invariant", kGeneration, [](auto&, auto& m) { m.transfer.chunkCount = 3; }},
        {"metadata of 16385 bytes", kGeneration,
         [](auto&, auto& m) { m.applicationMetadata.assign(16385, 'm'); }},
        {"stale copy generation", kGeneration, [](auto&, auto& m) { m.copyGeneration = 4; }},
        {"seq", kGeneration, [](auto&, auto& m) { m.seq = 2; }},
        {"created-at", kGeneration, [](auto&, auto& m) { m.createdAt = kCanonicalCreatedAt; }},
        {"sender device", kGeneration, [](auto&, auto& m) { m.senderDeviceId = outbound::kSenderUserId; }},
        {"nil reply", kGeneration, [](auto&, auto& m) {
             // The flag is set as well, so that the id counts as a reply. The nil UUID has the
             // right form but still may not name a message.
             m.hasReply = true;
             m.replyToMessageId = "00000000-0000-0000-0000-000000000000";
         }},
    };
    // Taken once for the whole loop: not one of the refused calls may write, so the total
    // afterwards must be the same number.
    const std::int64_t before = totalChanges();
    for (const auto& c : cases) {
        // Fresh copies for each case, so that a fault from an earlier case cannot cause the
        // refusal of a later one.
        AccountInboundEnvelopeV2 e = copy;
        AccountOpenedAttachmentMessage m = openedAttachment(copy);
        c.change(e, m);
        EXPECT_EQ(applyAttachment(e, m, c.generation), Status::invalid) << c.name;
    }
    EXPECT_EQ(totalChanges(), before);
    // The entry is still admitted after all refusals, so a correct message for it could still be
    // applied.
    EXPECT_EQ(inboxState(copy), 1);
}

// What is stored already decides; the caller rolls back whatever the call wrote before.
TEST_F(AccountMessageApplyAttachmentTest, ConflictsWithWhatIsAlreadyStored) {
    // Each case prepares something that stands in the way of a valid copy. The first three answer
    // conflict; the fourth, where a row written during the call does not hold what it should,
    // answers unavailable.
    const struct {
        const char* name;
        // Runs after the admission and before the row counts are taken, so what it stores belongs
        // to the starting state.
        std::function<void(const AccountInboundEnvelopeV2&)> prepare;
        Status expected;
    } cases[] = {
        {"descriptor already there, entry still admitted",
         [this](const AccountInboundEnvelopeV2& copy) {
             // Applies the copy completely and then puts its inbox entry back to 1. With the entry
             // at 3 the second call would be an accepted repeat; at 1 it goes on and meets the
             // descriptor that is already there.
             ASSERT_EQ(applyAttachment(copy, openedAttachment(copy)), Status::ok);
             forceInbox(copy, 1);
         },
         Status::conflict},
        {"transfer id taken",
         [this](const AccountInboundEnvelopeV2& copy) {
             // Stores the transfer row alone, without descriptor or projection, so that the
             // transfer id is the one thing already taken.
             ASSERT_EQ(insertInboundAttachmentTransfer(db(), openedAttachment(copy).transfer), Status::ok);
         },
         Status::conflict},
        {"a projection of the message",
         [this](const AccountInboundEnvelopeV2& copy) {
             // The row has the projection id 'h' while apply would use account: and the message
             // id. The clash is therefore over the message, not over the primary name of the row.
             exec("INSERT INTO runtime_projections(projection_id,message_id,conversation_id,client_message_id,"
                    "body,created_at,direction,state,generation,source_history_message_id) VALUES('h','" +
                    copy.messageId + "','" + copy.chatId + "','" + copy.clientMessageId +
                    "',CAST('hi' AS BLOB),'2024-05-01T10:00:00.000000Z',1,1,7,'" + copy.messageId + "')");
         },
         Status::conflict},
        {"correlation already filled",
         [this](const AccountInboundEnvelopeV2&) {
             // The trigger fires inside the call, as soon as the correlation row is inserted, and
             // gives it another message id. This state could not be prepared beforehand, because
             // the row does not exist until then.
             exec("CREATE TEMP TRIGGER fill_correlation AFTER INSERT ON runtime_attachment_message_correlations "
                    "BEGIN UPDATE runtime_attachment_message_correlations SET message_id='other' "
                    "WHERE transfer_id=NEW.transfer_id; END");
         },
         Status::unavailable},
    };
    for (const auto& c : cases) {
        // GoogleTest runs SetUp once per test, so the loop calls it again to give each case its
        // own start.
        SetUp();
        // A TEMP trigger belongs to the connection's temporary schema and not to the database
        // itself, so it is dropped by name to keep one case's trigger from acting in another.
        exec("DROP TRIGGER IF EXISTS temp.fill_correlation");
        const AccountInboundEnvelopeV2 copy = attachmentCopy(1);
        ASSERT_EQ(admit(copy), Status::ok);
        c.prepare(copy);
        // Counted after prepare, because its rows have to survive. In the first case one transfer
        // and one descriptor exist by now, and the refused call must leave it at one each.
        const std::int64_t transfers = count("runtime_attachment_transfers");
        const std::int64_t descriptors = count("account_inbound_attachment_descriptors");
        const std::int64_t projections = count("runtime_projections");

        EXPECT_EQ(applyAttachment(copy, openedAttachment(copy)), c.expected) << c.name;
        // The entry keeps state 1 after a refusal. Work that was written before the obstacle was
        // met must be gone as well, which the three counts below check.
        EXPECT_EQ(inboxState(copy), 1) << c.name;
        EXPECT_EQ(count("runtime_attachment_transfers"), transfers) << c.name;
        EXPECT_EQ(count("account_inbound_attachment_descriptors"), descriptors) << c.name;
        EXPECT_EQ(count("runtime_projections"), projections) << c.name;
        EXPECT_TRUE(idle()) << c.name;
    }
}

// Base for copies of the user's own attachment message. Such a copy has two outcomes: with the
// matching upload on this device it confirms the message already shown, without it the copy is
// downloaded like one from another device.
class AccountMessageApplyOwnAttachmentTest : public ApplyTest {
protected:
    // This device's attachment message: its upload, its prepared outbox record, the route bound to
    // that record and the outgoing projection in `state`.
    void storeOwnAttachment(int state) {
        std::optional<AttachmentTransfer> upload = createOutboundTransfer(kUploadId, kGeneration, 1, {});
        // A fatal assertion in a helper leaves the helper only, not the test that called it, so
        // after a failure here the calling test still runs on.
        ASSERT_TRUE(upload);
        ASSERT_EQ(insertOutboundAttachmentTransfer(db(), *upload), Status::ok);
        const AccountOutboundRecord created = outbound::createdRecord(outbound::attachmentIntent());
        // The outbox record is saved in two steps, first as created and then updated to prepared,
        // as a real send would do it. The prepared record is what the returning copy is compared
        // with.
        ASSERT_EQ(committed([&](auto& tx) { return tx.insertOutbox(created); }), Status::ok);
        ASSERT_EQ(committed([&](auto& tx) {
                      return tx.updateOutbox(preparedRecord(outbound::attachmentIntent()), 1, kGeneration);
                  }),
                  Status::ok);
        // No column list, so the values follow the table's order. The last one is the outbox id:
        // the route is bound, which links the upload to the prepared record. The empty text is the
        // reply id and x'' the metadata.
        exec(std::string("INSERT INTO account_attachment_routes VALUES('") + std::string(kProfile) + "','" +
             kUploadId + "',7,'" + outbound::kSubmissionId + "','" + outbound::kChatId + "','" +
             outbound::kSenderUserId + "','" + outbound::kSenderSecurityId + "','" + outbound::kSenderDeviceId +
             "','" + outbound::kRecipientUserId + "','" + outbound::kRecipientSecurityId +
             "','','2024-05-01T09:59:00.000000Z',x'','" + outbound::kOutboxId + "')");
        // The projection names the upload as its transfer and the outbox record as its source. Its
        // id, account: and the message id, is the same form that a received copy would get, so
        // both would claim the same row.
        exec(std::string("INSERT INTO runtime_projections(projection_id,message_id,conversation_id,"
                         "client_message_id,body,created_at,direction,state,source_outbox_id,generation,kind,"
                         "attachment_transfer_id) VALUES('account:") +
             outbound::kMessageId + "','" + outbound::kMessageId + "','" + outbound::kChatId + "','" +
             outbound::kClientId + "',NULL,'2024-05-01T09:59:00.000000Z',0," + std::to_string(state) + ",'" +
             outbound::kOutboxId + "',7,2,'" + kUploadId + "')");
    }
};

// The returning copy must find the message that is already shown and update it, not add a second
// one. Its own transfer is stored too, but is put on hold, since the file came from this device.
TEST_F(AccountMessageApplyOwnAttachmentTest, ConfirmsTheMessageAndHoldsTheDownload) {
    const struct {
        // State before the copy arrives and, in the next field, after it. Both 0 and 2 become 1
        // and take over the service's time; 3 keeps its state and its own time.
        int state;
        int confirmed;
        const char* createdAt;
    } cases[] = {
        {0, 1, kCanonicalServiceTime},
        {2, 1, kCanonicalServiceTime},
        {3, 3, "2024-05-01T09:59:00.000000Z"},  // deleted here: stays deleted
    };
    for (const auto& c : cases) {
        // Each case needs the outgoing message in another state, so the database is set up again
        // before it is stored.
        SetUp();
        storeOwnAttachment(c.state);
        const AccountInboundEnvelopeV2 copy = ownCopy("attachment");
        ASSERT_EQ(admit(copy), Status::ok);
        const AccountOpenedAttachmentMessage m = openedAttachment(copy);

        ASSERT_EQ(applyAttachment(copy, m), Status::ok) << c.state;
        EXPECT_EQ(projectionInt(outbound::kMessageId, "state"), c.confirmed) << c.state;
        EXPECT_EQ(projectionText(outbound::kMessageId, "created_at"), c.createdAt) << c.state;
        // The projection goes on pointing at the upload. The received transfer appears in the
        // hold, the descriptor and the correlation, but does not replace the upload in the
        // message.
        EXPECT_EQ(projectionText(outbound::kMessageId, "attachment_transfer_id"), kUploadId) << c.state;
        EXPECT_EQ(count("runtime_projections"), 1) << c.state;
        EXPECT_EQ(text("SELECT transfer_id FROM runtime_attachment_download_holds"), m.transfer.transferId)
            << c.state;
        EXPECT_EQ(text("SELECT message_id FROM account_inbound_attachment_descriptors"), outbound::kMessageId)
            << c.state;
        // Selected by transfer id, so that the row checked is the one for the received copy and
        // not one that belongs to the upload.
        EXPECT_EQ(text("SELECT message_id FROM runtime_attachment_message_correlations WHERE transfer_id='" +
                       m.transfer.transferId + "'"),
                  outbound::kMessageId)
            << c.state;
        EXPECT_EQ(inboxState(copy), 3) << c.state;
    }
}

// A copy that names this device's message but differs from what the outbox record holds must not
// confirm it. Ciphertext, nonce and recipient are each changed on their own, so each has to be
// part of the comparison.
TEST_F(AccountMessageApplyOwnAttachmentTest, RefusesACopyItsOutboxRecordDidNotSeal) {
    const struct {
        const char* name;
        std::function<void(AccountInboundEnvelopeV2&)> change;
    } cases[] = {
        {"other ciphertext", [](auto& e) { e.ciphertext = inbox::base64OfSize(18); }},
        {"other nonce", [](auto& e) { e.nonce = "AAAAAAAAAAAAAAAA"; }},
        {"other recipient", [](auto& e) {
             e.logicalRecipientUserId = outbound::kTargetMessageId;
         }},
    };
    for (const auto& c : cases) {
        SetUp();
        storeOwnAttachment(0);
        AccountInboundEnvelopeV2 copy = ownCopy("attachment");
        // Changed before the admission, so that the inbox entry and the applied copy agree. The
        // disagreement is then with the outbox record, which is what the conflict should come
        // from.
        c.change(copy);
        ASSERT_EQ(admit(copy), Status::ok) << c.name;

        EXPECT_EQ(applyAttachment(copy, openedAttachment(copy)), Status::conflict) << c.name;
        // The message stays in state 0: a refused copy neither confirms it nor leaves a descriptor
        // behind.
        EXPECT_EQ(projectionInt(outbound::kMessageId, "state"), 0) << c.name;
        EXPECT_EQ(count("account_inbound_attachment_descriptors"), 0) << c.name;
        EXPECT_EQ(inboxState(copy), 1) << c.name;
    }
}

// The same kind of copy without storeOwnAttachment, so there is no outbox record or upload here to
// match. The message is shown as outgoing, direction 0, and already in state 1, but its file has
// to be fetched, hence no hold.
TEST_F(AccountMessageApplyOwnAttachmentTest, ACopySentFromAnotherDeviceIsDownloaded) {
    const AccountInboundEnvelopeV2 copy = ownCopy("attachment");
    ASSERT_EQ(admit(copy), Status::ok);

    ASSERT_EQ(applyAttachment(copy, openedAttachment(copy)), Status::ok);
    EXPECT_EQ(projectionInt(outbound::kMessageId, "direction"), 0);
    EXPECT_EQ(projectionInt(outbound::kMessageId, "state"), 1);
    EXPECT_EQ(projectionText(outbound::kMessageId, "created_at"), kCanonicalServiceTime);
    EXPECT_EQ(count("runtime_attachment_download_holds"), 0);
    EXPECT_EQ(inboxState(copy), 3);
}

}  // namespace
}  // namespace vesk::runtime::testing::apply
