/*
 * Builds outbound records for the tests stage by stage from fixed values, so that the same calls
 * give the same record. An intent function takes the two parties from baseIntent and adds what its
 * kind needs; createdRecord wraps the intent with fixed ids, and prepare, dispatch and accept then
 * change that one record in place. The submission JSON is derived from the rest of the record, so
 * prepare writes it last, and a test that alters a prepared record has to call rewriteSubmission
 * for the JSON to follow. These steps do not check the state they start from, so the caller keeps
 * the order.
 */
#include "outbound_test_records.h"

#include "account/account_submission_json.h"
#include "crypto/attachment/attachment_material.h"

#include <utility>

namespace vesk::runtime::testing::outbound {

const char* const kNotificationEnvelope =
    "VkVTSy1OT1RJRi1CT1gtMQEAAAAFBEFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB"
    "QUFRUVFRUVFRUVFRUVEAAAARYWFhYWFhYWFhYWFhYWFhYWE=";

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

SensitiveBytes sensitive(std::string_view text) {
    return SensitiveBytes(bytesOf(text));
}

SensitiveBytes filled(std::size_t size, std::uint8_t value) {
    return SensitiveBytes(std::vector<std::uint8_t>(size, value));
}

// Asks for the encoded length first and then encodes into a buffer of exactly that size. A refusal
// by either step gives empty SensitiveBytes. The metadata vector must outlive the encoding,
// because material holds just a pointer into it.
SensitiveBytes attachmentDescriptor(std::size_t metadataBytes) {
    std::vector<std::uint8_t> metadata(metadataBytes, 'm');
    crypto::AttachmentMaterial material{};
    material.materialVersion = crypto::kAttachmentMaterialVersion;
    for (std::size_t i = 0; i < crypto::kAttachmentIdLength; ++i) material.attachmentId[i] = static_cast<std::uint8_t>(i);
    for (std::uint8_t& byte : material.fileKey) byte = 0x77;
    // Size and count belong together: rounding 300000 up to whole chunks gives 2 when a chunk
    // holds 150000 to 299999 bytes.
    material.plaintextSize = 300000;
    material.chunkSize = crypto::kAttachmentChunkSize;
    material.chunkCount = 2;
    material.applicationMetadata = metadata.empty() ? nullptr : metadata.data();
    material.applicationMetadataLength = metadata.size();
    std::size_t length = 0;
    if (!crypto::attachmentDescriptorLength(material, &length)) return {};
    std::vector<std::uint8_t> descriptor(length);
    if (!crypto::attachmentDescriptorEncode(material, crypto::outSpan(descriptor.data(), descriptor.size()))) return {};
    return SensitiveBytes(std::move(descriptor));
}

namespace {

AccountOutboundIntent baseIntent() {
    AccountOutboundIntent intent;
    intent.submissionId = kSubmissionId;
    intent.chatId = kChatId;
    intent.senderUserId = kSenderUserId;
    intent.senderSecurityAccountId = kSenderSecurityId;
    intent.senderDeviceId = kSenderDeviceId;
    intent.recipientUserId = kRecipientUserId;
    intent.recipientSecurityAccountId = kRecipientSecurityId;
    return intent;
}

SensitiveBytes point(std::uint8_t fill) {
    std::vector<std::uint8_t> bytes(kAccountPublicKeyBytes, fill);
    bytes[0] = 0x04;
    return SensitiveBytes(std::move(bytes));
}

}  // namespace

// Leaves kind at the default of AccountOutboundIntent, unlike the other three intents, which set
// it.
AccountOutboundIntent textIntent() {
    AccountOutboundIntent intent = baseIntent();
    intent.body = sensitive("hello");
    return intent;
}

AccountOutboundIntent attachmentIntent() {
    AccountOutboundIntent intent = baseIntent();
    intent.kind = "attachment";
    intent.attachmentDescriptor = attachmentDescriptor(9);
    return intent;
}

AccountOutboundIntent editIntent() {
    AccountOutboundIntent intent = baseIntent();
    intent.kind = "edit";
    intent.body = sensitive("edited");
    intent.targetMessageId = kTargetMessageId;
    intent.expectedRevision = 3;
    return intent;
}

AccountOutboundIntent revokeIntent() {
    AccountOutboundIntent intent = baseIntent();
    intent.kind = "revoke";
    intent.targetMessageId = kTargetMessageId;
    return intent;
}

AccountOutboundRecord createdRecord(AccountOutboundIntent intent) {
    AccountOutboundRecord record;
    record.intent = std::move(intent);
    record.outboxId = kOutboxId;
    record.messageId = kMessageId;
    record.clientId = kClientId;
    return record;
}

AccountOutboundPrepared preparedPart() {
    AccountOutboundPrepared p;
    p.logicalRecipientUserId = kRecipientUserId;
    p.senderSigningGeneration = parties::kSenderGeneration;
    p.senderCopy = AccountArtifact{parties::kSenderGeneration, kSenderHeader, parties::kSenderCiphertext,
                                   parties::kSenderNonce};
    p.recipientCopy = AccountArtifact{parties::kRecipientGeneration, kSenderHeader, parties::kRecipientCiphertext,
                                      parties::kRecipientNonce};
    // Points of the right shape, not the parties' derived keys: nothing here is sealed for real.
    p.recipientKey = AccountSecurityKey{parties::kRecipientGeneration, point(0x21), point(0x22), AccountKeyState::confirmed};
    p.senderKey = AccountSecurityKey{parties::kSenderGeneration, point(0x31), point(0x32), AccountKeyState::accepted};
    p.peerTrustRevision = 4;
    return p;
}

// Needs a prepared part. The old JSON is cleared before the writer reads the record, so it cannot
// find its way into the new text.
void rewriteSubmission(AccountOutboundRecord& record) {
    record.prepared->submissionJson.clear();
    record.prepared->submissionJson = writeOutboundSubmissionJson(record);
}

void prepare(AccountOutboundRecord& record, std::string_view envelope) {
    record.prepared = preparedPart();
    record.prepared->notificationEnvelope = std::string(envelope);
    record.state = AccountOutboxState::prepared;
    record.failureCode.clear();
    rewriteSubmission(record);
}

// Leaves state alone: a dispatched record differs from a prepared one in its attempt number and
// the generation of that attempt.
void dispatch(AccountOutboundRecord& record, std::int64_t generation) {
    ++record.attempt;
    record.attemptGeneration = generation;
}

void accept(AccountOutboundRecord& record) {
    const bool mutation = record.intent.kind == "edit" || record.intent.kind == "revoke";
    AccountOutboundAcceptance a;
    // An edit or revoke is answered with the id of the message it changes, while the record keeps
    // its own messageId; a text or attachment is answered with the record's id.
    a.messageId = mutation ? record.intent.targetMessageId : record.messageId;
    a.clientMessageId = record.clientId;
    a.chatId = record.intent.chatId;
    a.senderAccountEnvelopeId = "b0000000-0000-4000-8000-00000000000b";
    a.recipientAccountEnvelopeId = "c0000000-0000-4000-8000-00000000000c";
    a.createdAt = "2024-05-01T10:00:00.000000Z";
    // An accepted edit moves the message one revision on, so editIntent's expected 3 becomes 4;
    // the other kinds carry 0.
    a.revision = record.intent.kind == "edit" ? record.intent.expectedRevision + 1 : 0;
    record.acceptance = std::move(a);
    record.state = AccountOutboxState::accepted;
}

}  // namespace vesk::runtime::testing::outbound
