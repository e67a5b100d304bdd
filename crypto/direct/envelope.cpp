/*
 * Writes and reads the direct envelope and builds the associated data for both directions. On the
 * way out, directEnvelopeSize checks the values and computes the exact length, and
 * writeDirectEnvelope allocates that size, writes the JSON and compares the two lengths. On the
 * way in, parseDirectEnvelope collects owned strings through a JsonCursor, and applies the scheme
 * and header rules only once the whole object has been read. A parsed envelope then passes through
 * directAadOfEnvelope, which borrows its pointers, to buildDirectAad, which checks, measures and
 * writes the lines. The size functions and the writing functions list the same members, so a new
 * member has to be added to both.
 */
#include "crypto/direct/envelope.h"

#include "crypto/base64.h"
#include "crypto/direct/session_state.h"
#include "crypto/json_text.h"
#include "crypto/labels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vesk::crypto {
namespace {

// The single type the reader accepts; the writer and the associated data accept the four types
// named in establishmentGroupValid.
constexpr std::string_view kEstablishV3 = "signed-prekey-v3";
constexpr std::size_t kKeyNameMax = 32;  // room for every member name; longer ones are unknown anyway

bool hasText(const char* text) { return text != nullptr && text[0] != '\0'; }

// The associated data joins its values by line feeds: a value holding a byte below 0x20 could
// carry a line of its own, and two different sets of values would authenticate the same bytes.
bool lineValueValid(std::string_view value) {
    // The cast matters where char is signed: the UTF-8 byte 0xC3 would compare as -61 and be
    // refused as a control byte. An empty value passes, so callers that need one present test that
    // separately.
    return std::none_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// A received device id, ratchet key or session id: present, and fit for a line of the
// associated data.
bool receivedLineValueValid(const char* text) { return hasText(text) && lineValueValid(text); }

// Zero counts as one digit because the count starts at 1. For 4096 the loop divides three times
// (409, 40, 4) and the answer is 4; the largest 32-bit value gives 10.
std::size_t decimalLength(std::uint32_t value) {
    std::size_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// A JSON member as the writer spells it: the separating comma (not for the first), the quoted
// name, the colon and the value.
std::size_t memberLength(std::string_view name, std::size_t valueLength, bool first = false) {
    // The 3 covers the two quotes of the name and the colon. A text value's own quotes belong to
    // valueLength: "sessionId" with a five-character text has a valueLength of 7, so 1 + 9 + 3 + 7
    // = 20.
    return (first ? 0 : 1) + name.size() + 3 + valueLength;
}

std::size_t escaped(const char* text) { return JsonWriter::escapedLength(text); }

// The establishment rule of the writer and the associated data: with a type, a known type, an
// establish public key, a prekey id exactly for the types that carry one; without a type,
// nothing of the group.
bool establishmentGroupValid(const char* type, const char* publicKey, bool hasPrekeyId, std::uint32_t prekeyId) {
    // Leftover group values without a type are refused instead of ignored, so a caller that
    // forgets to set the type gets an error and not an envelope without the group.
    if (type == nullptr) return publicKey == nullptr && !hasPrekeyId && prekeyId == 0;
    const std::string_view name(type);
    const bool needsPrekey = name == "signed-prekey-v3" || name == "signed-prekey-one-time-v1";
    const bool forbidsPrekey = name == "signed-prekey-v1" || name == "signed-prekey-v2";
    if (!needsPrekey && !forbidsPrekey) return false;
    if (!hasText(publicKey)) return false;
    // A prekey id of 0 counts as missing, even with hasPrekeyId set.
    return needsPrekey ? hasPrekeyId && prekeyId != 0 : !hasPrekeyId && prekeyId == 0;
}

// Mirrors the header part of writeDirectEnvelope, including its conditions for the optional
// members. It expects values that passed valuesValid: the texts it measures are then not null,
// establishPublicKey included when there is a type.
std::size_t headerLength(const DirectHeaderValues& h) {
    std::size_t length = 2;  // the braces
    length += memberLength("conversationId", escaped(h.conversationId), true);
    length += memberLength("clientMessageId", escaped(h.clientMessageId));
    length += memberLength("senderSignedPrekeyPublic", escaped(h.senderSignedPrekeyPublic));
    length += memberLength("senderRatchetPublicKey", escaped(h.senderRatchetPublicKey));
    length += memberLength("recipientDeviceId", escaped(h.recipientDeviceId));
    length += memberLength("sessionId", escaped(h.sessionId));
    length += memberLength("messageIndex", decimalLength(h.messageIndex));
    length += memberLength("previousChainLength", decimalLength(h.previousChainLength));
    if (h.establishmentType != nullptr) {
        length += memberLength("establishmentType", escaped(h.establishmentType));
        length += memberLength("establishPublicKey", escaped(h.establishPublicKey));
        if (h.hasPrekeyId) length += memberLength("prekeyId", decimalLength(h.prekeyId));
    }
    return length;
}

bool valuesValid(const DirectEnvelopeValues& v) {
    const DirectHeaderValues& h = v.header;
    if (!directIdTextValid(h.conversationId) || !directIdTextValid(h.clientMessageId) || !hasText(v.senderDeviceId) ||
        !hasText(h.senderSignedPrekeyPublic) || !hasText(h.senderRatchetPublicKey) || !hasText(h.recipientDeviceId) ||
        !hasText(h.sessionId)) {
        return false;
    }
    // The null test comes first because comparing a string_view with a null pointer is undefined.
    if (v.encryptionScheme == nullptr || kDirectScheme != v.encryptionScheme || v.cryptoVersion != kDirectCryptoVersion) {
        return false;
    }
    if (!establishmentGroupValid(h.establishmentType, h.establishPublicKey, h.hasPrekeyId, h.prekeyId)) return false;
    // The establishment group belongs to the first message of a session, so both indices must be 0
    // when a type is present; headerRulesHold asks the same of a received header.
    return h.establishmentType == nullptr || (h.messageIndex == 0 && h.previousChainLength == 0);
}

// ---- Reading ------------------------------------------------------------------------------

// The reader's owned strings: allocated per value, wiped on release.
char* takeString(JsonCursor& cursor, bool* outOfMemory) {
    // Measures first, then reads into a zeroed buffer with one byte more than the capacity passed
    // to readString, so the text stays zero-terminated. A null answer means either refused text or
    // no memory, and *outOfMemory tells the two apart. The caller owns the result.
    std::size_t raw = 0;
    if (!cursor.measureString(&raw)) return nullptr;
    auto* text = static_cast<char*>(std::calloc(raw + 1, 1));
    if (text == nullptr) {
        *outOfMemory = true;
        return nullptr;
    }
    std::size_t length = 0;
    if (!cursor.readString(JsonStringRule::kAnyByteNoControl, text, raw, &length)) {
        // The whole allocation is wiped, since a read that stopped halfway may have left part of
        // the text behind.
        freeWiped(text, raw + 1);
        return nullptr;
    }
    return text;
}

// Reads `{ member (, member)* }` with whitespace around tokens; `member` reads one value for the
// key it is given and answers false to refuse. An empty object is refused.
template <typename Member>
bool readObject(JsonCursor& cursor, Member&& member) {
    // The caller has to skip whitespace before the object; what follows the closing brace is left
    // to the caller too.
    if (!cursor.take('{')) return false;
    cursor.skipWhitespace();
    for (;;) {
        char key[kKeyNameMax + 1];
        std::size_t keyLength = 0;
        // Declared inside the loop, so the name is wiped after each member and on each early
        // return. The view passed to `member` is therefore valid only during that call.
        const WipeGuard wipeKey(key);
        // A name is required at the start of each round, which is why `{}` is refused, and also a
        // comma directly before the closing brace.
        if (!cursor.readString(JsonStringRule::kAnyByteNoControl, key, kKeyNameMax, &keyLength)) return false;
        cursor.skipWhitespace();
        if (!cursor.take(':')) return false;
        cursor.skipWhitespace();
        if (!member(std::string_view(key, keyLength))) return false;
        cursor.skipWhitespace();
        if (cursor.take('}')) return true;
        if (!cursor.take(',')) return false;
        cursor.skipWhitespace();
    }
}

// The values serve as indices into kHeaderNames and as bit positions in `seen`. The members that
// must be present come before kEstablishmentType, because kHeaderRequired is built from that
// position; a new required member has to go before it, a new optional one after.
enum HeaderMember : unsigned {
    kConversationId, kClientMessageId, kSenderSignedPrekeyPublic, kSenderRatchetPublicKey, kRecipientDeviceId,
    kSessionId, kMessageIndex, kPreviousChainLength, kEstablishmentType, kEstablishPublicKey, kPrekeyId,
    kHeaderMembers,
};
// Same order as HeaderMember: the position indexOf finds is used directly as the enum value.
constexpr std::string_view kHeaderNames[kHeaderMembers] = {
    "conversationId", "clientMessageId", "senderSignedPrekeyPublic", "senderRatchetPublicKey",
    "recipientDeviceId", "sessionId", "messageIndex", "previousChainLength",
    "establishmentType", "establishPublicKey", "prekeyId",
};
// kEstablishmentType is 8, so this is 256 - 1 = 255: bits 0 to 7, from conversationId to
// previousChainLength.
constexpr unsigned kHeaderRequired = (1u << kEstablishmentType) - 1;

enum TopMember : unsigned {
    kSenderDeviceId, kEncryptionScheme, kCryptoVersion, kHeader, kNonce, kCiphertext, kTopMembers,
};
// Same order as TopMember, for the same reason as kHeaderNames.
constexpr std::string_view kTopNames[kTopMembers] = {
    "senderDeviceId", "encryptionScheme", "cryptoVersion", "header", "nonce", "ciphertext",
};

// An unknown name gives N, which equals kHeaderMembers or kTopMembers for the two tables, and the
// callers test for that before they shift by the index.
template <std::size_t N>
unsigned indexOf(const std::string_view (&names)[N], std::string_view key) {
    for (unsigned i = 0; i < N; ++i) {
        if (names[i] == key) return i;
    }
    return N;
}

// Fills `h` member by member and leaves what it has read in place on failure; parseDirectEnvelope
// frees those strings through directEnvelopeFree.
bool readHeader(JsonCursor& cursor, DirectEnvelopeHeader& h, bool* outOfMemory) {
    const std::size_t start = cursor.position();
    unsigned seen = 0;
    const bool ok = readObject(cursor, [&](std::string_view key) {
        const unsigned index = indexOf(kHeaderNames, key);
        // Refusing a repeated name also protects ownership: a second value would overwrite the
        // pointer to the first string, which could then no longer be freed.
        if (index == kHeaderMembers || (seen & (1u << index)) != 0) return false;
        seen |= 1u << index;
        char** text = nullptr;
        switch (index) {
            case kConversationId: text = &h.conversationId; break;
            case kClientMessageId: text = &h.clientMessageId; break;
            case kSenderSignedPrekeyPublic: text = &h.senderSignedPrekeyPublic; break;
            case kSenderRatchetPublicKey: text = &h.senderRatchetPublicKey; break;
            case kRecipientDeviceId: text = &h.recipientDeviceId; break;
            case kSessionId: text = &h.sessionId; break;
            case kEstablishmentType: text = &h.establishmentType; break;
            case kEstablishPublicKey: text = &h.establishPublicKey; break;
            case kMessageIndex: return cursor.readNumber(JsonZero::kAllowed, &h.messageIndex);
            case kPreviousChainLength: return cursor.readNumber(JsonZero::kAllowed, &h.previousChainLength);
            case kPrekeyId:
                // Records that the member was present, apart from its value: a prekeyId of 0 is
                // read here and refused later by headerRulesHold.
                h.hasPrekeyId = true;
                return cursor.readNumber(JsonZero::kAllowed, &h.prekeyId);
            default: return false;
        }
        *text = takeString(cursor, outOfMemory);
        return *text != nullptr;
    });
    // The limit counts the object as received, from its opening to its closing brace with inner
    // whitespace, so a header with much padding can be refused although its compact form would
    // fit.
    return ok && (seen & kHeaderRequired) == kHeaderRequired && cursor.position() - start <= kDirectHeaderMax;
}

bool sizedText(const char* text, std::size_t min, std::size_t max) {
    // Looking one byte past the maximum is enough to tell "too long" from "just fits" without
    // scanning the rest. The text must not be null.
    const std::size_t length = strnlen(text, max + 1);
    return length >= min && length <= max;
}

// Runs after readHeader has succeeded, so the required texts are not null. The optional ones may
// be, which is why establishmentType is tested before it is compared.
bool headerRulesHold(const DirectEnvelopeHeader& h) {
    if (!directIdTextValid(h.conversationId) || !directIdTextValid(h.clientMessageId) ||
        !hasText(h.senderSignedPrekeyPublic) || !receivedLineValueValid(h.senderRatchetPublicKey) ||
        !receivedLineValueValid(h.recipientDeviceId) || !sizedText(h.sessionId, 1, kDirectIdMax) ||
        !lineValueValid(h.sessionId)) {
        return false;
    }
    if (h.establishmentType == nullptr) return h.establishPublicKey == nullptr && !h.hasPrekeyId;
    return kEstablishV3 == h.establishmentType && h.establishPublicKey != nullptr && h.hasPrekeyId &&
           h.prekeyId != 0 && h.messageIndex == 0 && h.previousChainLength == 0;
}

bool decodeNonce(const char* text, std::uint8_t* nonce) {
    const std::size_t length = strnlen(text, kDirectNonceTextReadMax + 1);
    std::size_t decoded = 0;
    // Both tests are needed: the decoder gets kDirectNonceLength as its capacity, and the
    // comparison afterwards refuses a nonce that decodes to fewer bytes.
    return length <= kDirectNonceTextReadMax &&
           base64DecodeCanonical(text, length, nonce, kDirectNonceLength, &decoded) && decoded == kDirectNonceLength;
}

DirectReadStatus decodeCiphertext(const char* text, DirectEnvelope& e) {
    const std::size_t length = strnlen(text, kDirectEnvelopeMax + 1);
    if (length > kDirectEnvelopeMax) return DirectReadStatus::kRejected;
    const std::size_t expected = base64PaddedLength(std::string_view(text, length));
    // Checked before allocating, so the size taken from the received text can neither be zero nor
    // exceed the maximum.
    if (expected < kDirectCiphertextMin || expected > kDirectCiphertextMax) return DirectReadStatus::kRejected;
    auto* bytes = static_cast<std::uint8_t*>(std::calloc(expected, 1));
    if (bytes == nullptr) return DirectReadStatus::kOutOfMemory;
    std::size_t decoded = 0;
    if (!base64DecodeCanonical(text, length, bytes, expected, &decoded) || decoded != expected) {
        freeWiped(bytes, expected);
        return DirectReadStatus::kRejected;
    }
    // Ownership passes to the envelope only here, after decoding succeeded; on the failure paths
    // `e` is left untouched, so directEnvelopeFree does not see a freed pointer.
    e.ciphertext = bytes;
    e.ciphertextLength = decoded;
    return DirectReadStatus::kOk;
}

DirectReadStatus readEnvelope(const char* text, DirectEnvelope& e) {
    // Reads at most one byte beyond the limit, however long the input is.
    const std::size_t length = strnlen(text, kDirectEnvelopeMax + 1);
    if (length > kDirectEnvelopeMax) return DirectReadStatus::kRejected;
    JsonCursor cursor(byteSpan(text, length));
    bool outOfMemory = false;
    unsigned seen = 0;
    // These two texts are needed only until they are decoded, so they stay local and are freed at
    // the end, whatever the outcome.
    char* nonceText = nullptr;
    char* ciphertextText = nullptr;
    cursor.skipWhitespace();
    bool ok = readObject(cursor, [&](std::string_view key) {
        const unsigned index = indexOf(kTopNames, key);
        if (index == kTopMembers || (seen & (1u << index)) != 0) return false;
        seen |= 1u << index;
        char** target = nullptr;
        switch (index) {
            case kSenderDeviceId: target = &e.senderDeviceId; break;
            case kEncryptionScheme: target = &e.encryptionScheme; break;
            case kNonce: target = &nonceText; break;
            case kCiphertext: target = &ciphertextText; break;
            case kCryptoVersion: return cursor.readNumber(JsonZero::kAllowed, &e.cryptoVersion);
            case kHeader: return readHeader(cursor, e.header, &outOfMemory);
            default: return false;
        }
        *target = takeString(cursor, &outOfMemory);
        return *target != nullptr;
    });
    cursor.skipWhitespace();
    // Nothing but whitespace may follow the object. With six top-level members the mask is 64 - 1
    // = 63, so each of them must have been seen.
    ok = ok && cursor.atEnd() && seen == (1u << kTopMembers) - 1;
    // The answer unless decodeCiphertext replaces it. When an allocation failed, `ok` is false as
    // well, so the block below is skipped and kOutOfMemory stands.
    DirectReadStatus status = outOfMemory ? DirectReadStatus::kOutOfMemory : DirectReadStatus::kRejected;
    // `ok` has to come first: it guarantees that the texts used by the later tests are not null.
    if (ok && receivedLineValueValid(e.senderDeviceId) && kDirectScheme == e.encryptionScheme &&
        e.cryptoVersion == kDirectCryptoVersion && headerRulesHold(e.header) && decodeNonce(nonceText, e.nonce)) {
        status = decodeCiphertext(ciphertextText, e);
    }
    freeWipedText(nonceText);
    freeWipedText(ciphertextText);
    return status;
}

// ---- Associated data ----------------------------------------------------------------------

bool isTrimmedSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Returns a view into `text`, so it lives no longer than the text. Null gives an empty view, which
// trimmedLineValueValid then refuses.
std::string_view trimmed(const char* text) {
    if (text == nullptr) return {};
    std::string_view view(text);
    while (!view.empty() && isTrimmedSpace(view.front())) view.remove_prefix(1);
    while (!view.empty() && isTrimmedSpace(view.back())) view.remove_suffix(1);
    return view;
}

// Appends lines into a buffer sized by a first pass over the same calls.
class LineText {
public:
    // With a null buffer nothing is written and only the length grows. With a real one, the caller
    // must have made room for the length measured from the same values.
    explicit LineText(char* out) : out_(out) {}
    std::size_t length() const { return length_; }
    void line(std::string_view name, std::string_view value) {
        // The line feed goes before each line but the first, so the text ends without one.
        if (length_ > 0) put("\n");
        put(name);
        put(value);
    }
    // Fills the digits from the back: 307 stores '7', '0', '3' into the last three places, and the
    // view starts at the '3'. The do-while form makes 0 come out as "0", not as an empty value.
    void number(std::string_view name, std::uint32_t value) {
        char digits[kDirectDecimalMax];
        std::size_t count = 0;
        do {
            digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        line(name, std::string_view(digits + sizeof digits - count, count));
    }

private:
    void put(std::string_view text) {
        // The empty test keeps memcpy from being called with the null data pointer of a default
        // view, such as the value of the label line.
        if (out_ != nullptr && !text.empty()) std::memcpy(out_ + length_, text.data(), text.size());
        length_ += text.size();
    }
    char* out_;
    std::size_t length_ = 0;
};

// Sender and receiver must produce identical bytes or the message does not authenticate, so the
// names, their order and the trimming are part of the format. Expects values accepted by
// aadValuesValid. The two ids need no trimming because directIdTextValid refuses spaces.
void aadLines(LineText& t, const DirectAadValues& v) {
    t.line(labels::kDirectAssociatedData, {});
    t.line("conversationId=", v.conversationId);
    t.line("clientMessageId=", v.clientMessageId);
    t.line("senderDeviceId=", trimmed(v.senderDeviceId));
    t.line("senderRatchetPublicKey=", trimmed(v.senderRatchetPublicKey));
    t.line("recipientDeviceId=", trimmed(v.recipientDeviceId));
    t.line("sessionId=", trimmed(v.sessionId));
    t.number("messageIndex=", v.messageIndex);
    t.number("previousChainLength=", v.previousChainLength);
    if (v.establishmentType != nullptr) {
        t.line("establishmentType=", v.establishmentType);
        t.line("establishPublicKey=", v.establishPublicKey);
        if (v.hasPrekeyId) t.number("prekeyId=", v.prekeyId);
    }
    t.line("encryptionScheme=", trimmed(v.encryptionScheme));
    t.number("cryptoVersion=", v.cryptoVersion);
}

// Trimmed, not empty, and no byte below 0x20 left inside.
bool trimmedLineValueValid(const char* text) {
    const std::string_view value = trimmed(text);
    return !value.empty() && lineValueValid(value);
}

bool aadValuesValid(const DirectAadValues& v) {
    if (!directIdTextValid(v.conversationId) || !directIdTextValid(v.clientMessageId) ||
        !trimmedLineValueValid(v.senderDeviceId) || !trimmedLineValueValid(v.senderRatchetPublicKey) ||
        !trimmedLineValueValid(v.recipientDeviceId) || !trimmedLineValueValid(v.sessionId) ||
        trimmed(v.encryptionScheme) != kDirectScheme || v.cryptoVersion != kDirectCryptoVersion) {
        return false;
    }
    // Any single value of the group makes the type mandatory: a null type with prekeyId 7 is
    // refused, not dropped from the text.
    const bool anyOfGroup = v.establishmentType != nullptr || v.establishPublicKey != nullptr || v.hasPrekeyId ||
                            v.prekeyId != 0;
    if (!anyOfGroup) return true;
    return v.establishmentType != nullptr &&
           establishmentGroupValid(v.establishmentType, v.establishPublicKey, v.hasPrekeyId, v.prekeyId);
}

}  // namespace

bool directIdTextValid(const char* text) {
    if (text == nullptr) return false;
    // An id of 257 bytes or more gives 257 here and is refused by the next test.
    const std::size_t length = strnlen(text, kDirectIdMax + 1);
    if (length < 1 || length > kDirectIdMax) return false;
    for (std::size_t i = 0; i < length; ++i) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, are accepted.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

DirectWriteStatus directEnvelopeSize(const DirectEnvelopeValues& values, std::size_t nonceLength,
                                     std::size_t ciphertextLength, std::size_t* sizeOut) {
    if (sizeOut == nullptr) return DirectWriteStatus::kInvalid;
    *sizeOut = 0;
    if (!valuesValid(values) || nonceLength != kDirectNonceLength || ciphertextLength < kDirectCiphertextMin ||
        ciphertextLength > kDirectCiphertextMax) {
        return DirectWriteStatus::kInvalid;
    }
    // Padded Base64 takes four characters for each started group of three bytes: 16 bytes give (16
    // + 2) / 3 = 6 groups, so 24 characters.
    const std::size_t ciphertextText = (ciphertextLength + 2) / 3 * 4;
    const std::size_t header = headerLength(values.header);
    if (ciphertextText > kDirectCiphertextTextMax || header > kDirectHeaderMax) return DirectWriteStatus::kTooLarge;
    std::size_t length = 2;  // the braces
    length += memberLength("senderDeviceId", escaped(values.senderDeviceId), true);
    length += memberLength("encryptionScheme", escaped(values.encryptionScheme));
    length += memberLength("cryptoVersion", decimalLength(values.cryptoVersion));
    length += memberLength("header", header);
    length += memberLength("nonce", 2 + (nonceLength + 2) / 3 * 4);
    length += memberLength("ciphertext", 2 + ciphertextText);
    // A ciphertext within the byte range can still be too large: 49,152 bytes become 65,536
    // characters, more than the 65,534 allowed for the whole envelope.
    if (length > kDirectEnvelopeMax) return DirectWriteStatus::kTooLarge;
    *sizeOut = length + 1;
    return DirectWriteStatus::kOk;
}

DirectWriteStatus writeDirectEnvelope(const DirectEnvelopeValues& values, CryptoByteSpan nonce,
                                      CryptoByteSpan ciphertext, DirectEnvelopeWritten* out) {
    if (out == nullptr) return DirectWriteStatus::kInvalid;
    // Clears without freeing, so `out` must not still own an envelope from an earlier call.
    std::memset(out, 0, sizeof *out);
    if (nonce.data == nullptr || ciphertext.data == nullptr) return DirectWriteStatus::kInvalid;
    std::size_t size = 0;
    // Does the validation as well as the sizing; the member writes below rely on it for texts that
    // are not null.
    const DirectWriteStatus sized = directEnvelopeSize(values, nonce.length, ciphertext.length, &size);
    if (sized != DirectWriteStatus::kOk) return sized;
    WipedBuffer text;
    if (!text.allocate(size)) return DirectWriteStatus::kOutOfMemory;
    const DirectHeaderValues& h = values.header;
    JsonWriter w(text.text(), size);
    w.begin();
    w.escapedStringMember("senderDeviceId", values.senderDeviceId);
    w.escapedStringMember("encryptionScheme", values.encryptionScheme);
    w.numberMember("cryptoVersion", values.cryptoVersion);
    w.objectMember("header");
    w.escapedStringMember("conversationId", h.conversationId);
    w.escapedStringMember("clientMessageId", h.clientMessageId);
    w.escapedStringMember("senderSignedPrekeyPublic", h.senderSignedPrekeyPublic);
    w.escapedStringMember("senderRatchetPublicKey", h.senderRatchetPublicKey);
    w.escapedStringMember("recipientDeviceId", h.recipientDeviceId);
    w.escapedStringMember("sessionId", h.sessionId);
    w.numberMember("messageIndex", h.messageIndex);
    w.numberMember("previousChainLength", h.previousChainLength);
    if (h.establishmentType != nullptr) {
        w.escapedStringMember("establishmentType", h.establishmentType);
        w.escapedStringMember("establishPublicKey", h.establishPublicKey);
        if (h.hasPrekeyId) w.numberMember("prekeyId", h.prekeyId);
    }
    w.endObject();
    w.base64Member("nonce", nonce.data, nonce.length);
    w.base64Member("ciphertext", ciphertext.data, ciphertext.length);
    std::size_t length = 0;
    // Cross-checks the two member lists: if the text written differs in length from the one
    // computed, the result is refused instead of handed out.
    if (!w.finish(kDirectEnvelopeMax, &length) || length + 1 != size) return DirectWriteStatus::kInvalid;
    std::size_t nonceTextLength = 0;
    base64EncodeText(nonce.data, nonce.length, out->nonceText, sizeof out->nonceText, &nonceTextLength);
    out->envelopeLength = length;
    out->cryptoVersion = values.cryptoVersion;
    // The buffer is released last, when no failure return remains, so until then the local object
    // keeps ownership and *out stays zero on errors.
    out->envelope = reinterpret_cast<char*>(text.release());
    return DirectWriteStatus::kOk;
}

void directEnvelopeWrittenFree(DirectEnvelopeWritten* written) {
    if (written == nullptr) return;
    // The length plus one is the full size allocated by the writer, terminating zero included.
    // Clearing the struct afterwards makes a second call find a null envelope.
    if (written->envelope != nullptr) freeWiped(written->envelope, written->envelopeLength + 1);
    std::memset(written, 0, sizeof *written);
}

DirectReadStatus parseDirectEnvelope(const char* text, DirectEnvelope* out) {
    if (out == nullptr) return DirectReadStatus::kRejected;
    // Makes the pointers null before reading starts, so that directEnvelopeFree can run after a
    // failure at any point. As with the writer, an envelope still held in *out would be lost.
    std::memset(out, 0, sizeof *out);
    if (text == nullptr) return DirectReadStatus::kRejected;
    const DirectReadStatus status = readEnvelope(text, *out);
    if (status != DirectReadStatus::kOk) directEnvelopeFree(out);
    return status;
}

void directEnvelopeFree(DirectEnvelope* e) {
    if (e == nullptr) return;
    freeWipedText(e->senderDeviceId);
    freeWipedText(e->encryptionScheme);
    DirectEnvelopeHeader& h = e->header;
    // Lists the text members of the header one by one; a new one has to be added here or it is
    // never freed.
    for (char** text : {&h.conversationId, &h.clientMessageId, &h.senderSignedPrekeyPublic, &h.senderRatchetPublicKey,
                        &h.recipientDeviceId, &h.sessionId, &h.establishmentType, &h.establishPublicKey}) {
        freeWipedText(*text);
    }
    freeWiped(e->ciphertext, e->ciphertextLength);
    // Must come after the releases, since it erases the pointers and the ciphertext length they
    // need.
    secureWipe(e, sizeof *e);
}

// Copies pointers, not texts: the result is usable only while the envelope is alive and unchanged.
// The initializers go by position and many share one type, so swapping two would still compile and
// change the authenticated text.
DirectAadValues directAadOfEnvelope(const DirectEnvelope& e) {
    const DirectEnvelopeHeader& h = e.header;
    return DirectAadValues{h.conversationId,      h.clientMessageId,  e.senderDeviceId, h.senderRatchetPublicKey,
                           h.recipientDeviceId,   h.sessionId,        h.messageIndex,   h.previousChainLength,
                           h.establishmentType,   h.establishPublicKey, h.hasPrekeyId,  h.prekeyId,
                           e.encryptionScheme,    e.cryptoVersion};
}

DirectReadStatus buildDirectAad(const DirectAadValues& values, WipedBuffer& out, std::size_t* lengthOut) {
    out.reset();
    if (lengthOut == nullptr) return DirectReadStatus::kRejected;
    *lengthOut = 0;
    if (!aadValuesValid(values)) return DirectReadStatus::kRejected;
    // First pass, without a buffer, to learn the length; the limit is tested before memory is
    // taken.
    LineText measure(nullptr);
    aadLines(measure, values);
    if (measure.length() > kDirectAadMax) return DirectReadStatus::kRejected;
    // The extra byte is for the terminating zero, which LineText neither writes nor counts.
    if (!out.allocate(measure.length() + 1)) return DirectReadStatus::kOutOfMemory;
    LineText text(out.text());
    aadLines(text, values);
    *lengthOut = text.length();
    return DirectReadStatus::kOk;
}

}  // namespace vesk::crypto
