/*
 * Checks an inbound account envelope and converts it to and from one binary blob. The blob is a
 * version, sixteen texts each preceded by its length, then four numbers, with each integer stored
 * as eight big-endian bytes. Encoding validates before it writes, and decoding reads in the same
 * order and validates what it read, so both directions accept the same envelopes. Validation
 * leaves the id and role rules to the crypto core, through a context that points into the
 * envelope's own strings.
 */
#include "account/account_inbound_envelope.h"

#include "core/text_values.h"
#include "crypto/base64.h"
#include "crypto/sender_header.h"

#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace vesk::runtime {
namespace {

// Must equal the number of entries in both blobTexts lists: with a larger count the missing
// entries would be null pointers, which the loops dereference.
constexpr std::size_t kBlobTexts = 16;
// Room for a text copy with its sealed payload; larger attachment copies grow once.
constexpr std::size_t kBlobReserve = 9000;
constexpr std::uint64_t kUint32Max = std::numeric_limits<std::uint32_t>::max();
// Seq travels unsigned but is kept as int64, so this bound keeps the conversion from turning
// negative.
constexpr std::uint64_t kMaxEnvelopeSeq = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The span only borrows the text, which must stay alive and unchanged while the span is in use.
crypto::CryptoByteSpan envelopeSpanOf(std::string_view text) {
    return crypto::byteSpan(text.data(), text.size());
}

// The sixteen texts in blob order.
std::array<std::string*, kBlobTexts> blobTexts(AccountInboundEnvelopeV2& e) {
    return {&e.accountEnvelopeId, &e.messageId, &e.clientMessageId, &e.chatId, &e.kind, &e.senderUserId,
            &e.senderSecurityAccountId, &e.senderDeviceId, &e.logicalRecipientUserId,
            &e.logicalRecipientSecurityAccountId, &e.copyOwnerUserId, &e.copyOwnerSecurityAccountId, &e.header,
            &e.ciphertext, &e.nonce, &e.createdAt};
}

// The encoder uses this list and the decoder the other, so their order must be the same. The order
// is also the stored format: swapping two entries would put the texts of existing blobs into the
// wrong fields.
std::array<const std::string*, kBlobTexts> blobTexts(const AccountInboundEnvelopeV2& e) {
    return {&e.accountEnvelopeId, &e.messageId, &e.clientMessageId, &e.chatId, &e.kind, &e.senderUserId,
            &e.senderSecurityAccountId, &e.senderDeviceId, &e.logicalRecipientUserId,
            &e.logicalRecipientSecurityAccountId, &e.copyOwnerUserId, &e.copyOwnerSecurityAccountId, &e.header,
            &e.ciphertext, &e.nonce, &e.createdAt};
}

// The binding bytes are thrown away; only whether the core agrees to build them matters.
bool bindingAccepted(const crypto::AccountMessageContext& context) {
    std::uint8_t binding[crypto::kAccountBindingMax];
    std::size_t length = 0;
    return crypto::accountMessageBinding(&context, binding, &length) == crypto::kCryptoOk;
}

bool isPrintableEnvelopeText(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) return false;
    }
    return true;
}

bool headerParses(std::string_view header) {
    crypto::SenderHeader parsed{};
    return crypto::senderHeaderParse(envelopeSpanOf(header), &parsed) == crypto::kCryptoOk;
}

// The length is compared with the bytes that remain, not added to the position, so a huge value
// cannot overflow. In a 20-byte blob read from 0, a length of 12 just fits after the 8 length
// bytes and 13 is refused. A failure may leave the position past the length, so callers must stop
// at the first false.
bool readText(std::span<const std::uint8_t> blob, std::size_t& position, std::string& out) {
    std::uint64_t length = 0;
    if (!readBigEndian64(blob, position, length) || length > blob.size() - position) return false;
    out.assign(reinterpret_cast<const char*>(blob.data() + position), static_cast<std::size_t>(length));
    position += static_cast<std::size_t>(length);
    return true;
}

// The range is checked before the caller narrows the value: 4294967296 is refused under a 32-bit
// maximum, where a cast would turn it into 0.
bool readNumber(std::span<const std::uint8_t> blob, std::size_t& position, std::uint64_t maximum,
                std::uint64_t& value) {
    return readBigEndian64(blob, position, value) && value <= maximum;
}

}  // namespace

bool AccountInboundEnvelopeV2::isValid() const {
    crypto::AccountMessageContext context{};
    accountMessageContextOf(*this, context);
    if (!bindingAccepted(context)) return false;
    // The envelope id has the shape of a message id; the binding check proves it.
    context.messageId = envelopeSpanOf(accountEnvelopeId);
    if (!bindingAccepted(context)) return false;

    // One shared id is enough to refuse, even when the other differs. The copy's owner plays no
    // part in this test.
    if (logicalRecipientUserId == senderUserId || logicalRecipientSecurityAccountId == senderSecurityAccountId) {
        return false;
    }
    if (seq <= 0) return false;
    if (createdAt.empty() || createdAt.size() > kAccountInboundCreatedAtMax || !isPrintableEnvelopeText(createdAt)) {
        return false;
    }
    if (header.size() > kAccountInboundHeaderMax || !headerParses(header)) return false;

    // The decoded bytes are dropped here, as only success counts. Each validation therefore pays
    // for a full decode, and whoever needs the bytes calls decodeAccountCiphertext again.
    std::vector<std::uint8_t> sealed;
    std::vector<std::uint8_t> nonceBytes;
    return decodeAccountCiphertext(*this, sealed, nonceBytes);
}

// Writes the most significant byte first: 300 becomes six zero bytes, then 01 and 2C.
void appendBigEndian64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

bool readBigEndian64(std::span<const std::uint8_t> blob, std::size_t& position, std::uint64_t& value) {
    // The position is compared first because the subtraction would wrap around if it lay past the
    // end. Position and value change only on success.
    if (position > blob.size() || blob.size() - position < 8) return false;
    std::uint64_t read = 0;
    for (std::size_t i = 0; i < 8; ++i) read = (read << 8) | blob[position + i];
    value = read;
    position += 8;
    return true;
}

std::vector<std::uint8_t> encodeAccountInboundEnvelope(const AccountInboundEnvelopeV2& envelope) {
    // An empty vector signals failure and cannot be confused with a result, since a real blob has
    // at least its version.
    if (!envelope.isValid()) return {};
    std::vector<std::uint8_t> blob;
    blob.reserve(kBlobReserve);
    appendBigEndian64(blob, kAccountInboundBlobVersion);
    // An empty text still takes its 8 length bytes, so the layout has no optional parts: 21
    // integers make 168 bytes, and the texts come on top.
    for (const std::string* text : blobTexts(envelope)) {
        appendBigEndian64(blob, text->size());
        blob.insert(blob.end(), text->begin(), text->end());
    }
    // The decoder reads these four numbers by position, so their order must match its readNumber
    // calls.
    appendBigEndian64(blob, envelope.copyRole);
    appendBigEndian64(blob, envelope.senderSigningGeneration);
    appendBigEndian64(blob, envelope.generation);
    // A valid envelope has seq > 0.
    appendBigEndian64(blob, static_cast<std::uint64_t>(envelope.seq));
    return blob;
}

bool decodeAccountInboundEnvelope(std::span<const std::uint8_t> blob, AccountInboundEnvelopeV2& out) {
    // Emptied at once and filled only after the last check, so a false return leaves a default
    // envelope and not a half-read one.
    out = AccountInboundEnvelopeV2{};
    // Refused before any text is copied, which bounds the memory a blob can claim.
    if (blob.size() > kAccountInboundBlobMax) return false;

    std::size_t position = 0;
    std::uint64_t version = 0;
    if (!readBigEndian64(blob, position, version) || version != kAccountInboundBlobVersion) return false;

    AccountInboundEnvelopeV2 decoded;
    for (std::string* text : blobTexts(decoded)) {
        if (!readText(blob, position, *text)) return false;
    }
    std::uint64_t copyRole = 0;
    std::uint64_t signingGeneration = 0;
    std::uint64_t generation = 0;
    std::uint64_t seq = 0;
    if (!readNumber(blob, position, kUint32Max, copyRole) || !readNumber(blob, position, kUint32Max, signingGeneration) ||
        !readNumber(blob, position, kUint32Max, generation) || !readNumber(blob, position, kMaxEnvelopeSeq, seq)) {
        return false;
    }
    // Leftover bytes are refused, so an envelope followed by extra data does not pass as that
    // envelope.
    if (position != blob.size()) return false;

    decoded.copyRole = static_cast<std::uint32_t>(copyRole);
    decoded.senderSigningGeneration = static_cast<std::uint32_t>(signingGeneration);
    decoded.generation = static_cast<std::uint32_t>(generation);
    decoded.seq = static_cast<std::int64_t>(seq);
    // A well-formed blob can still hold unacceptable values: seq 0 passes the range check above
    // but is refused here.
    if (!decoded.isValid()) return false;
    out = std::move(decoded);
    return true;
}

// Copies no text: the context points into the envelope's strings, so it must not be used after the
// envelope changes or is destroyed.
void accountMessageContextOf(const AccountInboundEnvelopeV2& e, crypto::AccountMessageContext& out) {
    out.scheme = envelopeSpanOf(crypto::kAccountScheme);
    out.cryptoVersion = crypto::kAccountCryptoVersion;
    out.chatId = envelopeSpanOf(e.chatId);
    out.messageId = envelopeSpanOf(e.messageId);
    out.clientMessageId = envelopeSpanOf(e.clientMessageId);
    out.kind = envelopeSpanOf(e.kind);
    out.senderUserId = envelopeSpanOf(e.senderUserId);
    out.senderSecurityAccountId = envelopeSpanOf(e.senderSecurityAccountId);
    out.senderDeviceId = envelopeSpanOf(e.senderDeviceId);
    out.logicalRecipientUserId = envelopeSpanOf(e.logicalRecipientUserId);
    out.logicalRecipientSecurityAccountId = envelopeSpanOf(e.logicalRecipientSecurityAccountId);
    out.copyOwnerUserId = envelopeSpanOf(e.copyOwnerUserId);
    out.copyOwnerSecurityAccountId = envelopeSpanOf(e.copyOwnerSecurityAccountId);
    // The core takes signed numbers: a value above 2147483647 turns negative there and is refused,
    // which is exactly the range the copy may use.
    out.copyRole = static_cast<std::int32_t>(e.copyRole);
    out.senderSigningGeneration = static_cast<std::int32_t>(e.senderSigningGeneration);
    out.generation = static_cast<std::int32_t>(e.generation);
}

bool decodeAccountCiphertext(const AccountInboundEnvelopeV2& envelope, std::vector<std::uint8_t>& ciphertext,
                             std::vector<std::uint8_t>& nonce) {
    ciphertext.clear();
    nonce.clear();
    const std::size_t limit = accountPayloadLimit(envelope.kind);
    const std::string_view text = envelope.ciphertext;
    // The longest padded base64 text for the limit: for 100 bytes, 102 / 3 gives 34 groups, or 136
    // characters. It is tested before decoding, so oversized text costs no decoding work.
    const std::size_t maxChars = 4 * ((limit + 2) / 3);
    if (text.size() < kAccountInboundCiphertextMinChars || text.size() % 4 != 0 || text.size() > maxChars ||
        envelope.nonce.size() != kAccountInboundNonceChars) {
        return false;
    }
    const std::size_t length = crypto::base64PaddedLength(text);
    // The character limit rounds up to whole groups, so the byte count needs its own test: 136
    // characters with one '=' stand for 101 bytes, which is over a limit of 100.
    if (length < kAccountInboundCiphertextMinBytes || length > limit) return false;

    // Decoded into locals first, so when the nonce fails after the ciphertext has succeeded, both
    // outputs stay empty.
    std::vector<std::uint8_t> sealed;
    std::vector<std::uint8_t> nonceBytes;
    if (!crypto::base64DecodeExact(text, length, sealed) ||
        !crypto::base64DecodeExact(envelope.nonce, kAccountInboundNonceBytes, nonceBytes)) {
        return false;
    }
    ciphertext = std::move(sealed);
    nonce = std::move(nonceBytes);
    return true;
}

}  // namespace vesk::runtime
