/*
 * Decides whether an outgoing intent, a sealed copy or a whole outbox record is valid, and whether
 * two submissions or acceptances are the same. isValidOutboundRecord is the widest check: it takes
 * the intent first, then ids, counters and state, and last the prepared part and the acceptance.
 * That order matters, because the later helpers dereference optional parts and calculate with
 * intent numbers that the earlier steps have checked. A failure is a plain false without a reason.
 */
#include "account/account_outbound_rules.h"

#include "account/account_identifiers.h"
#include "account/account_submission_json.h"
#include "account/notification_box.h"
#include "core/text_values.h"
#include "crypto/base64.h"
#include "crypto/message_container.h"
#include "crypto/sender_header.h"

#include <algorithm>
#include <span>
#include <vector>

namespace vesk::runtime {
namespace {

bool isEmptyOrNonNilUuid(std::string_view text) {
    return text.empty() || isNonNilUuidText(text);
}

bool bodyHasNul(std::span<const std::uint8_t> bytes) {
    return std::ranges::find(bytes, std::uint8_t{0}) != bytes.end();
}

// Accepts ASCII 32 to 126, so control characters and the bytes of non-ASCII UTF-8 text are
// refused. Empty text passes; callers that need a text test for that themselves.
bool isPrintable(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 32 && byte <= 126;
    });
}

// The size is tested before the scan for NUL, so an oversized body is refused without being read.
bool bodyFits(const SensitiveBytes& body, std::size_t maximum) {
    return !body.empty() && body.size() <= maximum && !bodyHasNul(body.bytes());
}

// The version-2 container encoder checks the descriptor itself; its output is wiped and dropped.
bool attachmentContainerEncodes(const AccountOutboundIntent& intent) {
    crypto::MessageContainerRequest request{};
    // The request borrows pointers into the intent, which must stay unchanged until the encoder
    // returns. A missing reply id is passed as null, not as an empty string.
    request.conversationId = intent.chatId.c_str();
    request.clientMessageId = intent.submissionId.c_str();
    request.replyToMessageId = intent.replyToMessageId.empty() ? nullptr : intent.replyToMessageId.c_str();
    request.body = intent.attachmentDescriptor.data();
    request.bodyLength = intent.attachmentDescriptor.size();
    crypto::ContainerBytes container = crypto::messageContainerEncodeV2(&request);
    // The status is read before the container is freed, and the free runs whether or not the
    // descriptor was accepted.
    const bool accepted = container.status == crypto::kContainerOk;
    crypto::containerBytesFree(&container);
    return accepted;
}

// Decodes canonical padded Base64 to exactly `length` bytes; the decoded bytes are wiped.
bool decodesTo(std::string_view text, std::size_t length) {
    std::vector<std::uint8_t> bytes;
    // The result is kept in a variable so that the wipe below runs on success and on failure.
    const bool exact = crypto::base64DecodeExact(text, length, bytes);
    crypto::secureWipe(bytes.data(), bytes.size());
    return exact;
}

bool isPreparedPublicPoint(const SensitiveBytes& key) {
    // The size test guards the read of the first byte; 0x04 is the prefix of an uncompressed
    // point.
    return key.size() == kAccountPublicKeyBytes && key.data()[0] == 0x04;
}

// A key of the prepared part: in use (1 or 2) and both keys uncompressed points.
bool isPreparedKey(const AccountSecurityKey& key) {
    return (key.state == AccountKeyState::accepted || key.state == AccountKeyState::confirmed) &&
           isPreparedPublicPoint(key.encryptionKey) && isPreparedPublicPoint(key.signingKey);
}

// Needs a record whose prepared part is present and whose intent has passed isValidOutboundIntent.
bool isValidPrepared(const AccountOutboundRecord& record) {
    const AccountOutboundIntent& intent = record.intent;
    const AccountOutboundPrepared& p = *record.prepared;
    // The intent may leave the recipient user empty; the prepared part must then still name one.
    // When the intent does name a user, both must agree.
    if (!isNonNilUuidText(p.logicalRecipientUserId) || p.logicalRecipientUserId == intent.senderUserId ||
        (!intent.recipientUserId.empty() && p.logicalRecipientUserId != intent.recipientUserId)) {
        return false;
    }
    if (p.senderSigningGeneration < 1) return false;
    if (!isValidAccountArtifact(p.senderCopy, intent.kind) || !isValidAccountArtifact(p.recipientCopy, intent.kind)) {
        return false;
    }
    if (p.peerTrustRevision <= 0) return false;
    // The recipient copy must carry the generation of the recorded recipient key. The signed test
    // runs before the cast, so a negative generation cannot match as a large unsigned number.
    if (p.recipientKey.generation < 1 ||
        static_cast<std::uint32_t>(p.recipientKey.generation) != p.recipientCopy.generation ||
        !isPreparedKey(p.recipientKey)) {
        return false;
    }
    if (p.senderKey.generation != p.senderSigningGeneration || !isPreparedKey(p.senderKey)) return false;
    if (!isValidNotificationEnvelope(p, intent.kind)) return false;
    const std::size_t jsonMax = intent.kind == kOutboundKindText ? kSubmissionJsonTextMax : kSubmissionJsonMax;
    // The JSON is written again from the record and must match the stored text. A change to that
    // writer's output would therefore make prepared records stored earlier fail here, and with
    // that fail to decode.
    return p.submissionJson.size() <= jsonMax && p.submissionJson == writeOutboundSubmissionJson(record);
}

bool isValidOutboundAcceptance(const AccountOutboundRecord& record) {
    const AccountOutboundIntent& intent = record.intent;
    const AccountOutboundAcceptance& a = *record.acceptance;
    const bool mutation = isOutboundMutationKind(intent.kind);
    // An acceptance answers an attempt, so a record that has made none cannot hold one.
    if (record.attempt == 0) return false;
    // A mutation is answered under the id of the message it changes: with own id M2 and target M1,
    // the acceptance must name M1. The client id is the record's own in either case.
    if (a.messageId != (mutation ? intent.targetMessageId : record.messageId) || a.clientMessageId != record.clientId ||
        a.chatId != intent.chatId) {
        return false;
    }
    if (!isNonNilUuidText(a.senderAccountEnvelopeId) || !isNonNilUuidText(a.recipientAccountEnvelopeId) ||
        a.senderAccountEnvelopeId == a.recipientAccountEnvelopeId) {
        return false;
    }
    // The store keeps the time in its one UTC form; a time that form cannot read (an offset such as
    // "+00:00") is refused here, so the acceptance is answered invalid instead of failing the write.
    if (a.createdAt.size() > kAcceptanceCreatedAtMax || !parseUtcTimestamp(a.createdAt)) return false;
    if (a.status != kAcceptanceStatusSent) return false;
    // expectedRevision of a valid edit is at most 2147483646, so + 1 fits.
    return a.revision == (intent.kind == kOutboundKindEdit ? intent.expectedRevision + 1 : 0);
}

}  // namespace

bool isOutboundMutationKind(std::string_view kind) {
    return kind == kOutboundKindEdit || kind == kOutboundKindRevoke;
}

bool mutatesSameMessage(const AccountOutboundIntent& a, const AccountOutboundIntent& b) {
    return isOutboundMutationKind(a.kind) && isOutboundMutationKind(b.kind) && a.chatId == b.chatId &&
           a.targetMessageId == b.targetMessageId;
}

std::string_view revokedMessageFailureCode(std::string_view kind, bool revokeKnown) {
    // The condition groups as (edit and revokeKnown), so a revoke gets the invalid-input code even
    // when revokeKnown is true.
    return kind == kOutboundKindEdit && revokeKnown ? kOutboundWithdrawnReason : kOutboundInvalidInputReason;
}

bool isValidOutboundContent(const AccountOutboundIntent& intent) {
    if (isOutboundMutationKind(intent.kind)) {
        if (!intent.attachmentDescriptor.empty() || !isNonNilUuidText(intent.targetMessageId) ||
            !intent.replyToMessageId.empty()) {
            return false;
        }
        // A revoke returns here, so the range and body rules below apply to edits alone.
        if (intent.kind == kOutboundKindRevoke) return intent.expectedRevision == 0 && intent.body.empty();
        return intent.expectedRevision >= 1 && intent.expectedRevision <= kOutboundEditRevisionMax &&
               bodyFits(intent.body, kOutboundEditBodyMax);
    }
    if (!intent.targetMessageId.empty() || intent.expectedRevision != 0) return false;
    if (intent.kind == kOutboundKindText) {
        return intent.attachmentDescriptor.empty() && bodyFits(intent.body, kOutboundTextBodyMax);
    }
    if (intent.kind == kOutboundKindAttachment) {
        // The encoder runs last, after the size bound, because it builds a whole container just to
        // test the descriptor.
        return intent.body.empty() && !intent.attachmentDescriptor.empty() &&
               intent.attachmentDescriptor.size() <= kOutboundDescriptorMax && attachmentContainerEncodes(intent);
    }
    return false;
}

bool isValidOutboundIntent(const AccountOutboundIntent& intent) {
    // An empty recipient user id passes the comparison with the sender, whose id is not empty; the
    // security ids, both required, then keep the two sides apart. The content rules come last, so
    // the chat, submission and reply ids handed to the container encoder have been checked by
    // then.
    return isNonNilUuidText(intent.submissionId) && isNonNilUuidText(intent.chatId) &&
           isNonNilUuidText(intent.senderUserId) && isNonNilUuidText(intent.senderDeviceId) &&
           isEmptyOrNonNilUuid(intent.recipientUserId) && isCanonicalDecimalId(intent.senderSecurityAccountId) &&
           isCanonicalDecimalId(intent.recipientSecurityAccountId) && intent.senderUserId != intent.recipientUserId &&
           intent.senderSecurityAccountId != intent.recipientSecurityAccountId &&
           isEmptyOrNonNilUuid(intent.replyToMessageId) && isValidOutboundContent(intent);
}

bool isValidAccountArtifact(const AccountArtifact& artifact, std::string_view kind) {
    const std::size_t payloadMax = accountPayloadLimit(kind);
    if (artifact.generation < 1 || artifact.generation > kOutboundGenerationMax) return false;
    if (artifact.header.empty() || artifact.header.size() > kArtifactHeaderMax) return false;
    // The parsed header is dropped; what counts is that parsing succeeds.
    crypto::SenderHeader header{};
    if (crypto::senderHeaderParse(crypto::byteSpan(artifact.header.data(), artifact.header.size()), &header) !=
        crypto::kCryptoOk) {
        return false;
    }
    const std::string_view ciphertext = artifact.ciphertext;
    // Bounds the text before anything is decoded. A limit of 16603 bytes allows 4 * (16605 / 3) =
    // 22140 characters, which could still decode to 16605 bytes, so the byte length is checked
    // again below.
    if (ciphertext.size() < kArtifactCiphertextMinChars || ciphertext.size() % 4 != 0 ||
        ciphertext.size() > 4 * ((payloadMax + 2) / 3)) {
        return false;
    }
    if (artifact.nonce.size() != kArtifactNonceChars) return false;
    // The length follows from the text's size and padding, which is why the multiple of 4 is
    // required first. decodesTo then confirms that the text really decodes to that many bytes.
    const std::size_t length = crypto::base64PaddedLength(ciphertext);
    return length >= kArtifactCiphertextMinBytes && length <= payloadMax && decodesTo(ciphertext, length) &&
           decodesTo(artifact.nonce, kArtifactNonceBytes);
}

bool isValidNotificationEnvelope(const AccountOutboundPrepared& prepared, std::string_view kind) {
    const std::string_view envelope = prepared.notificationEnvelope;
    // Emptiness is tested before the kind: a mutation without an envelope passes, one with an
    // envelope fails.
    if (envelope.empty()) return true;
    if (isOutboundMutationKind(kind)) return false;
    if (envelope.size() < kNotificationEnvelopeMinChars || envelope.size() > kNotificationEnvelopeMaxChars ||
        envelope.size() % 4 != 0) {
        return false;
    }
    std::vector<std::uint8_t> box;
    if (!crypto::base64DecodeExact(envelope, crypto::base64PaddedLength(envelope), box)) return false;
    ParsedNotificationBox parsed;
    return parseNotificationBox(box, parsed);
}

bool isValidOutboundRecord(const AccountOutboundRecord& record) {
    if (!isValidOutboundIntent(record.intent)) return false;
    if (!isNonNilUuidText(record.outboxId) || !isNonNilUuidText(record.messageId) ||
        !isNonNilUuidText(record.clientId)) {
        return false;
    }
    // The record's revision starts at 1, while the three counters may be 0.
    if (record.revision <= 0 || record.attempt < 0 || record.failureCount < 0 || record.attemptGeneration < 0) {
        return false;
    }
    if (record.failureCode.size() > kOutboundFailureCodeMax || !isPrintable(record.failureCode)) return false;

    const AccountOutboxState state = record.state;
    // The range test relies on created being the lowest state and accepted the highest; a state
    // added outside that range would be refused.
    if (state < AccountOutboxState::created || state > AccountOutboxState::accepted) return false;
    const bool prepared = record.prepared.has_value();
    // Prepared and accepted need the prepared part, created and preparationFailed must not have
    // it. A state named in neither test, such as failed, may have it or not.
    if ((state == AccountOutboxState::prepared || state == AccountOutboxState::accepted) && !prepared) return false;
    if ((state == AccountOutboxState::created || state == AccountOutboxState::preparationFailed) && prepared) {
        return false;
    }
    // Works in both directions: accepted without an acceptance fails, and so does an acceptance in
    // another state.
    if (record.acceptance.has_value() != (state == AccountOutboxState::accepted)) return false;
    // Both numbers are zero or both are set: attempt 2 with attemptGeneration 0 is refused.
    if ((record.attempt == 0) != (record.attemptGeneration == 0)) return false;
    if (!prepared && record.attempt != 0) return false;
    // These two states must give a code; the others may hold one as well, since no rule here
    // forbids it.
    if ((state == AccountOutboxState::preparationFailed || state == AccountOutboxState::failed) &&
        record.failureCode.empty()) {
        return false;
    }

    if (prepared && !isValidPrepared(record)) return false;
    return !record.acceptance || isValidOutboundAcceptance(record);
}

// Tells a repeat of a submission from a different one under the same id. A field added to the
// intent has to be added here too, or two requests that differ in it would count as equal.
bool sameOutboundSubmission(const AccountOutboundIntent& a, const AccountOutboundIntent& b) {
    return a.submissionId == b.submissionId && a.chatId == b.chatId && a.senderUserId == b.senderUserId &&
           a.senderSecurityAccountId == b.senderSecurityAccountId && a.senderDeviceId == b.senderDeviceId &&
           a.recipientUserId == b.recipientUserId && a.recipientSecurityAccountId == b.recipientSecurityAccountId &&
           std::ranges::equal(a.body.bytes(), b.body.bytes()) && a.replyToMessageId == b.replyToMessageId &&
           a.relationRevision == b.relationRevision && a.kind == b.kind &&
           std::ranges::equal(a.attachmentDescriptor.bytes(), b.attachmentDescriptor.bytes()) &&
           a.targetMessageId == b.targetMessageId && a.expectedRevision == b.expectedRevision;
}

// Just the intents count; outbox ids, state, counters and sealed copies of the two records may
// differ.
bool sameOutboundSubmission(const AccountOutboundRecord& a, const AccountOutboundRecord& b) {
    return sameOutboundSubmission(a.intent, b.intent);
}

bool sameOutboundAcceptance(const AccountOutboundAcceptance& a, const AccountOutboundAcceptance& b) {
    return a.messageId == b.messageId && a.clientMessageId == b.clientMessageId && a.chatId == b.chatId &&
           a.senderAccountEnvelopeId == b.senderAccountEnvelopeId &&
           a.recipientAccountEnvelopeId == b.recipientAccountEnvelopeId && a.createdAt == b.createdAt &&
           a.status == b.status && a.revision == b.revision;
}

}  // namespace vesk::runtime
