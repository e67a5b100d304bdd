/*
 * Builds matching inputs for tests that apply received account messages, and gives their fixture
 * short ways to run the steps and inspect the result. A test makes an envelope, admits it to the
 * inbox, and applies it with an opened message whose identity is copied from that envelope. The
 * opened content is supplied by the test, so nothing is decrypted here. Afterwards the inbox state
 * and the projection columns are read back with plain SQL.
 */
#include "apply_test_support.h"

#include "attachment/attachment_transfer.h"
#include "core/enum_number.h"

#include "runtime/account/outbound_test_records.h"
#include "store/account/account_message_apply.h"

#include "ports/account_inbound_record.h"

#include <utility>
#include <vector>

namespace vesk::runtime::testing::apply {

// Differs from inbox::textCopy(number) in its kind alone.
AccountInboundEnvelopeV2 attachmentCopy(std::uint64_t number) {
    AccountInboundEnvelopeV2 e = inbox::textCopy(number);
    e.kind = "attachment";
    return e;
}

// The sender's own copy of an outgoing message: the copy owner is the sender, while the logical
// recipient stays the other account. Header, ciphertext, nonce and generation all come from the
// same prepared sender copy, so they belong together.
AccountInboundEnvelopeV2 ownCopy(std::string_view kind) {
    const AccountOutboundPrepared prepared = outbound::preparedPart();
    AccountInboundEnvelopeV2 e;
    e.accountEnvelopeId = kOwnEnvelopeId;
    e.messageId = outbound::kMessageId;
    e.clientMessageId = outbound::kClientId;
    e.chatId = outbound::kChatId;
    e.kind = std::string(kind);
    e.senderUserId = outbound::kSenderUserId;
    e.senderSecurityAccountId = outbound::kSenderSecurityId;
    e.senderDeviceId = outbound::kSenderDeviceId;
    e.logicalRecipientUserId = outbound::kRecipientUserId;
    e.logicalRecipientSecurityAccountId = outbound::kRecipientSecurityId;
    e.copyOwnerUserId = outbound::kSenderUserId;
    e.copyOwnerSecurityAccountId = outbound::kSenderSecurityId;
    e.copyRole = numberOf(AccountCopyRole::sender);
    e.senderSigningGeneration = static_cast<std::uint32_t>(prepared.senderSigningGeneration);
    e.generation = prepared.senderCopy.generation;
    e.seq = 900;
    e.header = prepared.senderCopy.header;
    e.ciphertext = prepared.senderCopy.ciphertext;
    e.nonce = prepared.senderCopy.nonce;
    e.createdAt = kServiceTime;
    return e;
}

namespace {

// A template because the text and attachment messages are separate types with the same identity
// fields. Two names change on the way: chatId becomes conversationId and generation becomes
// copyGeneration.
template <class Opened>
void copyIdentity(Opened& m, const AccountInboundEnvelopeV2& e) {
    m.accountEnvelopeId = e.accountEnvelopeId;
    m.messageId = e.messageId;
    m.conversationId = e.chatId;
    m.clientMessageId = e.clientMessageId;
    m.senderUserId = e.senderUserId;
    m.senderDeviceId = e.senderDeviceId;
    m.seq = e.seq;
    m.copyGeneration = e.generation;
    m.createdAt = e.createdAt;
}

}  // namespace

AccountOpenedMessage openedText(const AccountInboundEnvelopeV2& envelope, std::string_view body) {
    AccountOpenedMessage m;
    copyIdentity(m, envelope);
    m.body = outbound::sensitive(body);
    return m;
}

// generation goes into the transfer only; copyGeneration still comes from the envelope, so a test
// can make the two differ.
AccountOpenedAttachmentMessage openedAttachment(const AccountInboundEnvelopeV2& envelope, std::int64_t generation) {
    AccountOpenedAttachmentMessage m;
    copyIdentity(m, envelope);
    AttachmentId attachmentId{};
    attachmentId.fill(0x42);
    // The transfer id is derived from the envelope id, which ties the transfer to this envelope.
    std::optional<AttachmentTransfer> transfer =
        createInboundTransfer(account_store::accountInboundTransferId(envelope.accountEnvelopeId),
                              static_cast<std::uint64_t>(generation), 2, attachmentId,
                              outbound::filled(64, 0x5c));
    // If no transfer could be created, the message keeps its default one.
    if (transfer) m.transfer = std::move(*transfer);
    m.applicationMetadata = outbound::bytesOf("{\"name\":\"photo.jpg\"}");
    return m;
}

AccountOutboundRecord preparedRecord(AccountOutboundIntent intent) {
    AccountOutboundRecord record = outbound::createdRecord(std::move(intent));
    outbound::prepare(record);
    // Set after prepare(), so the record carries revision 2 whatever the earlier steps left there.
    record.revision = 2;
    return record;
}

// Only the status matters to callers, so the admitted record is dropped. The transaction commits
// even if the envelope is refused.
Status ApplyTest::admit(const AccountInboundEnvelopeV2& envelope) {
    AccountInboundRecord out;
    return committed([&](AccountSecurityTransaction& tx) { return tx.admitInbox(envelope, out); });
}

Status ApplyTest::applyText(const AccountInboundEnvelopeV2& envelope, const AccountOpenedMessage& message,
                            std::int64_t generation) {
    Status status = Status::unavailable;
    run([&](AccountSecurityTransaction& tx) {
        status = tx.applyAccountMessage(envelope, message, generation);
        // Unlike committed(), this rolls back unless the apply succeeded, so a refused apply
        // leaves nothing behind. The caller gets the status of the apply and not that of the
        // transaction.
        return status == Status::ok;
    });
    return status;
}

Status ApplyTest::applyAttachment(const AccountInboundEnvelopeV2& envelope,
                                  const AccountOpenedAttachmentMessage& message, std::int64_t generation) {
    // Remains the result if the runner never reaches the callback.
    Status status = Status::unavailable;
    run([&](AccountSecurityTransaction& tx) {
        status = tx.applyAccountAttachmentMessage(envelope, message, generation);
        return status == Status::ok;
    });
    return status;
}

// Sets a state directly, without the store's rules. The row must already exist, since an UPDATE
// that matches nothing is no error, and reason must not contain a single quote because it is
// joined into the SQL.
void ApplyTest::forceInbox(const AccountInboundEnvelopeV2& envelope, int state, const std::string& reason) {
    exec("UPDATE account_security_inbox SET state=" + std::to_string(state) + ",reason='" + reason +
         "' WHERE envelope_id='" + envelope.accountEnvelopeId + "'");
}

std::optional<std::int64_t> ApplyTest::inboxState(const AccountInboundEnvelopeV2& envelope) const {
    return integer("SELECT state FROM account_security_inbox WHERE envelope_id='" + envelope.accountEnvelopeId + "'");
}

// The column is joined into the text because SQL cannot bind a column name. Use this for text
// columns and projectionInt for integer ones.
std::optional<std::string> ApplyTest::projectionText(std::string_view messageId, std::string_view column) const {
    return text("SELECT " + std::string(column) + " FROM runtime_projections WHERE message_id='" +
                std::string(messageId) + "'");
}

std::optional<std::int64_t> ApplyTest::projectionInt(std::string_view messageId, std::string_view column) const {
    return integer("SELECT " + std::string(column) + " FROM runtime_projections WHERE message_id='" +
                   std::string(messageId) + "'");
}

}  // namespace vesk::runtime::testing::apply
