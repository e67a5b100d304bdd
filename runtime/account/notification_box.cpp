/*
 * Turns the recipient copy of a prepared outbound record into a sealed, base64-encoded box, and
 * splits the raw bytes of such a box into its fields again. sealNotificationEnvelope runs the
 * whole outgoing path: it builds an envelope from the record, serialises it with
 * writeNotificationCopy, has the crypto layer seal it and frames the result with
 * writeNotificationBox. parseNotificationBox reads that same frame, before any decryption and
 * after any base64 decoding. The writers report failure as an empty result and the parser as
 * false, so callers have to test for these.
 */
#include "account/notification_box.h"

#include "account/account_outbound_rules.h"
#include "core/enum_number.h"
#include "crypto/base64.h"
#include "crypto/byte_order.h"
#include "crypto/notification_seal.h"

#include <algorithm>
#include <cstring>

namespace vesk::runtime {
namespace {

// Must match the list in writeNotificationCopy. If it were larger than the list, the code would
// still compile and write an extra empty text.
constexpr std::size_t kCopyTexts = 14;
// Magic, version byte, a four-byte length for each text and three closing numbers: 1 + 56 + 12 =
// 69 bytes besides the magic.
constexpr std::size_t kCopyFixedBytes = kNotificationCopyMagic.size() + 1 + kCopyTexts * 4 + 3 * 4;

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t bytes[4];
    crypto::byte_order::putU32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

void appendBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendText(std::vector<std::uint8_t>& out, std::string_view text) {
    appendBytes(out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The recipient copy of a prepared record as the recipient will receive it: not yet numbered by
// the service (no envelope id, no creation time, sequence 0).
AccountInboundEnvelopeV2 recipientEnvelope(const AccountOutboundRecord& record) {
    const AccountOutboundIntent& intent = record.intent;
    // Dereferenced without a test: the caller must have made sure that the prepared part exists,
    // as sealNotificationEnvelope does.
    const AccountOutboundPrepared& prepared = *record.prepared;
    AccountInboundEnvelopeV2 envelope;
    envelope.chatId = intent.chatId;
    envelope.messageId = record.messageId;
    envelope.clientMessageId = record.clientId;
    envelope.kind = intent.kind;
    envelope.senderUserId = intent.senderUserId;
    envelope.senderSecurityAccountId = intent.senderSecurityAccountId;
    envelope.senderDeviceId = intent.senderDeviceId;
    envelope.logicalRecipientUserId = prepared.logicalRecipientUserId;
    envelope.logicalRecipientSecurityAccountId = intent.recipientSecurityAccountId;
    // This copy belongs to the recipient, so the owner members repeat the logical recipient.
    envelope.copyOwnerUserId = prepared.logicalRecipientUserId;
    envelope.copyOwnerSecurityAccountId = intent.recipientSecurityAccountId;
    envelope.copyRole = numberOf(AccountCopyRole::recipient);
    envelope.senderSigningGeneration = prepared.senderSigningGeneration;
    envelope.generation = static_cast<std::int32_t>(prepared.recipientCopy.generation);
    envelope.header = prepared.recipientCopy.header;
    envelope.ciphertext = prepared.recipientCopy.ciphertext;
    envelope.nonce = prepared.recipientCopy.nonce;
    return envelope;
}

crypto::CryptoByteSpan boxSpanOf(std::string_view text) {
    return crypto::byteSpan(text.data(), text.size());
}

}  // namespace

SensitiveBytes writeNotificationCopy(const AccountInboundEnvelopeV2& e) {
    // The layout has no place for these three members. An envelope that carries one of them is
    // refused, since writing it would drop the value silently.
    if (!e.accountEnvelopeId.empty() || !e.createdAt.empty() || e.seq != 0) return {};
    const std::string_view texts[kCopyTexts] = {
        e.chatId, e.messageId, e.clientMessageId, e.kind, e.senderUserId, e.senderSecurityAccountId,
        e.senderDeviceId, e.logicalRecipientUserId, e.logicalRecipientSecurityAccountId, e.copyOwnerUserId,
        e.copyOwnerSecurityAccountId, e.header, e.ciphertext, e.nonce,
    };
    // Sized before anything is written, so the buffer never reallocates and leaves no copy.
    std::size_t size = kCopyFixedBytes;
    for (const std::string_view text : texts) {
        // Testing each text before adding it keeps the sum bounded by fourteen times the limit
        // plus the fixed bytes, so one huge size cannot distort the total test below.
        if (text.size() > kNotificationCopyMax) return {};
        size += text.size();
    }
    if (size > kNotificationCopyMax) return {};

    std::vector<std::uint8_t> copy;
    copy.reserve(size);
    appendText(copy, kNotificationCopyMagic);
    copy.push_back(kNotificationFormatVersion);
    for (const std::string_view text : texts) {
        // The length in front of each text keeps the boundaries unambiguous: "ab", "c" and "a",
        // "bc" give different bytes. The order of the texts is part of the format.
        appendU32(copy, static_cast<std::uint32_t>(text.size()));
        appendText(copy, text);
    }
    // The numbers need no length because their width is fixed. The casts keep the 32-bit pattern
    // of a signed value.
    appendU32(copy, static_cast<std::uint32_t>(e.copyRole));
    appendU32(copy, static_cast<std::uint32_t>(e.senderSigningGeneration));
    appendU32(copy, static_cast<std::uint32_t>(e.generation));
    return SensitiveBytes(std::move(copy));
}

std::vector<std::uint8_t> writeNotificationBox(std::uint32_t generation, std::span<const std::uint8_t> ephemeralKey,
                                               std::span<const std::uint8_t> nonce,
                                               std::span<const std::uint8_t> ciphertext) {
    // The key size is tested before its first byte is read. These conditions match those of
    // parseNotificationBox, so a box written here can be parsed again; a change to one side needs
    // the same change on the other.
    if (generation == 0 || ephemeralKey.size() != kNotificationBoxKeyBytes || ephemeralKey[0] != 0x04 ||
        nonce.size() != kNotificationBoxNonceBytes || ciphertext.size() < kNotificationBoxCiphertextMin ||
        ciphertext.size() > kNotificationBoxCiphertextMax) {
        return {};
    }
    std::vector<std::uint8_t> box;
    box.reserve(kNotificationBoxMax);
    appendText(box, kNotificationBoxMagic);
    box.push_back(kNotificationFormatVersion);
    appendU32(box, generation);
    appendBytes(box, ephemeralKey);
    appendBytes(box, nonce);
    appendU32(box, static_cast<std::uint32_t>(ciphertext.size()));
    appendBytes(box, ciphertext);
    return box;
}

bool parseNotificationBox(std::span<const std::uint8_t> box, ParsedNotificationBox& out) {
    // Reset first, so a failed parse leaves no fields of an earlier box behind.
    out = ParsedNotificationBox{};
    const std::size_t magicBytes = kNotificationBoxMagic.size();
    if (box.size() > kNotificationBoxMax || box.size() < magicBytes ||
        std::memcmp(box.data(), kNotificationBoxMagic.data(), magicBytes) != 0) {
        return false;
    }
    // Offsets: version 16, generation 17, key 21, nonce 86, length 98, ciphertext 102.
    if (box.size() < 17 || box[16] != kNotificationFormatVersion) return false;
    // Each size test stands before the read it covers: the generation takes bytes 17 to 20, so 21
    // bytes must be present.
    if (box.size() < 21) return false;
    const std::uint32_t generation = crypto::byte_order::getU32(box.data() + 17);
    if (generation == 0) return false;
    // The key takes bytes 21 to 85, which is 65 bytes, and its first byte must mark an
    // uncompressed point.
    if (box.size() < 86 || box[21] != 0x04) return false;
    if (box.size() < 98) return false;
    if (box.size() < kNotificationBoxHeaderBytes) return false;
    const std::uint32_t length = crypto::byte_order::getU32(box.data() + 98);
    // The range is tested before the length enters the sum. The total must then match exactly, so
    // a ciphertext of n bytes needs a box of 102 + n bytes, and both a cut-off box and one with
    // trailing bytes are refused.
    if (length < kNotificationBoxCiphertextMin || length > kNotificationBoxCiphertextMax ||
        box.size() != kNotificationBoxHeaderBytes + length) {
        return false;
    }
    // Filled only after every check has passed, so a false result never comes with partial fields.
    out.generation = generation;
    std::memcpy(out.ephemeralKey, box.data() + 21, kNotificationBoxKeyBytes);
    std::memcpy(out.nonce, box.data() + 86, kNotificationBoxNonceBytes);
    out.ciphertext.assign(box.begin() + kNotificationBoxHeaderBytes, box.end());
    return true;
}

std::string sealNotificationEnvelope(crypto::CryptoCoreContext* context, const AccountOutboundRecord& record) {
    if (context == nullptr || !record.prepared || isOutboundMutationKind(record.intent.kind)) return {};
    const AccountOutboundPrepared& prepared = *record.prepared;
    // The recipient key must be the one the recipient copy is sealed to.
    if (prepared.recipientKey.generation < 1 ||
        static_cast<std::uint32_t>(prepared.recipientKey.generation) != prepared.recipientCopy.generation) {
        // A generation below 1 gets here before the cast is evaluated; otherwise -1 would be
        // compared as 4294967295.
        return {};
    }
    const SensitiveBytes copy = writeNotificationCopy(recipientEnvelope(record));
    if (copy.empty()) return {};

    // The request refers to bytes owned by the record and by the local copy, so both must stay
    // alive and unchanged until the seal call returns.
    crypto::AccountNotificationRequest request{};
    request.recipientUserId = boxSpanOf(prepared.logicalRecipientUserId);
    request.recipientSecurityAccountId = boxSpanOf(record.intent.recipientSecurityAccountId);
    // The check above found this equal to a positive signed 32-bit generation, so the cast cannot
    // change it.
    request.generation = static_cast<std::int32_t>(prepared.recipientCopy.generation);
    request.recipientPublicKey = crypto::byteSpan(prepared.recipientKey.encryptionKey.data(),
                                                  prepared.recipientKey.encryptionKey.size());
    request.plaintext = crypto::byteSpan(copy.data(), copy.size());

    crypto::AccountNotificationSealResult sealed = crypto::accountNotificationSeal(context, &request);
    std::string envelope;
    if (sealed.status == crypto::kCryptoOk) {
        // The reported length is capped at the size of the array, so the span below cannot reach
        // past it.
        const std::size_t length = static_cast<std::size_t>(
            std::min<std::uint64_t>(sealed.ciphertextLength, sizeof sealed.ciphertext));
        const std::vector<std::uint8_t> box =
            writeNotificationBox(prepared.recipientCopy.generation, sealed.ephemeralPublicKey, sealed.nonce,
                                 std::span<const std::uint8_t>(sealed.ciphertext, length));
        // A ciphertext outside the allowed sizes gives an empty box; the envelope then stays
        // empty, just as after a failed seal.
        if (!box.empty()) envelope = crypto::base64Encode(box);
    }
    // Runs whether sealing worked or not, so no return may be added between the seal call and this
    // line. It must also come after the box is built, which reads from the result.
    crypto::accountNotificationSealWipe(&sealed);
    return envelope;
}

}  // namespace vesk::runtime
