/*
 * Turns one prepared outbound record into an acceptance and the two inbound copies that go with
 * it, and holds uploaded chunks in memory. The acceptance is filled first, because both copies
 * take their message id, client id and creation time from it. Ids, default times and per-account
 * sequence numbers come from counters kept in the object, so the values depend on the order of
 * calls.
 */
#include "loopback_service.h"

#include "core/enum_number.h"

#include <cstdio>
#include <utility>

namespace vesk::runtime::testing::main_road {

std::string LoopbackService::nextId() {
    char text[40];
    // The counter is raised before use, so the first id ends in 000000000001. The text is 36
    // characters and fits the buffer with its terminator.
    std::snprintf(text, sizeof text, "5e000000-0000-4000-8000-%012llx", static_cast<unsigned long long>(++ids_));
    return text;
}

Delivery LoopbackService::accept(const AccountOutboundRecord& record, std::string createdAt) {
    const AccountOutboundIntent& intent = record.intent;
    // The record must already be prepared: the optional is dereferenced without a check.
    const AccountOutboundPrepared& prepared = *record.prepared;
    const bool mutation = intent.kind == "edit" || intent.kind == "revoke";

    Delivery delivery;
    AccountOutboundAcceptance& acceptance = delivery.acceptance;
    // A mutation names the message it changes; its own id travels as the client id.
    acceptance.messageId = mutation ? intent.targetMessageId : record.messageId;
    acceptance.clientMessageId = record.clientId;
    acceptance.chatId = intent.chatId;
    // The sender's id is drawn first, so a fresh service gives the sender's copy ...001 and the
    // recipient's copy ...002.
    acceptance.senderAccountEnvelopeId = nextId();
    acceptance.recipientAccountEnvelopeId = nextId();
    if (createdAt.empty()) {
        char second[32];
        // The seconds run from 00 to 59 and then repeat, so the 61st default time equals the
        // first. A given createdAt does not advance the clock.
        std::snprintf(second, sizeof second, "2026-12-17T10:00:%02lluZ", static_cast<unsigned long long>(clock_++ % 60));
        createdAt = second;
    }
    acceptance.createdAt = std::move(createdAt);
    acceptance.status = "sent";
    // An edit answers with the revision it makes.
    acceptance.revision = intent.kind == "edit" ? intent.expectedRevision + 1 : 0;

    // Reads the acceptance by reference, so it must be complete before the first call.
    const auto copy = [&](const AccountArtifact& artifact, const std::string& envelopeId, std::uint32_t role,
                          const std::string& ownerUserId, const std::string& ownerSecurityId) {
        AccountInboundEnvelopeV2 e;
        e.accountEnvelopeId = envelopeId;
        e.messageId = acceptance.messageId;
        e.clientMessageId = acceptance.clientMessageId;
        e.chatId = intent.chatId;
        e.kind = intent.kind;
        e.senderUserId = intent.senderUserId;
        e.senderSecurityAccountId = intent.senderSecurityAccountId;
        e.senderDeviceId = intent.senderDeviceId;
        e.logicalRecipientUserId = prepared.logicalRecipientUserId;
        e.logicalRecipientSecurityAccountId = intent.recipientSecurityAccountId;
        e.copyOwnerUserId = ownerUserId;
        e.copyOwnerSecurityAccountId = ownerSecurityId;
        e.copyRole = role;
        e.senderSigningGeneration = static_cast<std::uint32_t>(prepared.senderSigningGeneration);
        e.generation = artifact.generation;
        // Each account counts its own copies from 1. If both sides were the same account, the
        // recipient copy built first would get 1 and the sender copy 2.
        e.seq = nextSeq(ownerSecurityId);
        e.header = artifact.header;
        e.ciphertext = artifact.ciphertext;
        e.nonce = artifact.nonce;
        e.createdAt = acceptance.createdAt;
        return e;
    };
    delivery.recipientCopy = copy(prepared.recipientCopy, acceptance.recipientAccountEnvelopeId, 2,
                                  prepared.logicalRecipientUserId, intent.recipientSecurityAccountId);
    delivery.senderCopy = copy(prepared.senderCopy, acceptance.senderAccountEnvelopeId, 1, intent.senderUserId,
                               intent.senderSecurityAccountId);
    return delivery;
}

AttachmentChunkUploadOutcome LoopbackService::keepChunk(const AttachmentChunkUpload& upload) {
    // An upload without an attachment id is kept under the default id. Uploading the same id and
    // index again replaces the bytes, and chunkCount stays as it was.
    chunks_[{upload.attachmentId.value_or(AttachmentId{}), upload.chunkIndex}] = upload.ciphertext;
    return {numberOf(AttachmentChunkUploadKind::kAccepted), upload.ciphertextIdentity, upload.ciphertext.size()};
}

std::vector<std::uint8_t> LoopbackService::chunk(const AttachmentId& attachmentId, std::uint32_t index) const {
    const auto kept = chunks_.find({attachmentId, index});
    return kept == chunks_.end() ? std::vector<std::uint8_t>{} : kept->second;
}

}  // namespace vesk::runtime::testing::main_road
