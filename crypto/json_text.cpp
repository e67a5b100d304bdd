/*
 * Reads and writes a small subset of JSON over fixed byte buffers. The cursor moves forward
 * through its input, decoding strings and unsigned 32-bit numbers as it goes. The writer is
 * started by begin, takes members in output order and is closed by finish. A member that does not
 * fit or may not be written sets a failure that lasts until the next begin, so callers can test
 * finish alone.
 */
#include "crypto/json_text.h"

#include "crypto/base64.h"

#include <cstring>

namespace vesk::crypto {
namespace {

int hexValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool printable(unsigned c) { return c >= 0x20 && c <= 0x7E; }

// The two-character escape of a byte the writer shortens, or 0.
char shortEscape(unsigned char c) {
    switch (c) {
        case '\b': return 'b';
        case '\t': return 't';
        case '\n': return 'n';
        case '\f': return 'f';
        case '\r': return 'r';
        case '"': return '"';
        case '\\': return '\\';
        default: return 0;
    }
}

}  // namespace

void JsonCursor::skipWhitespace() {
    while (at_ < length_ && (data_[at_] == ' ' || data_[at_] == '\t' || data_[at_] == '\n' || data_[at_] == '\r')) {
        ++at_;
    }
}

// Finds the closing quote without moving the cursor or checking the content. The result counts
// escapes undecoded, so a\"b measures 4 but decodes to 3 characters; it is never less than the
// decoded length and can size a buffer for readString.
bool JsonCursor::measureString(std::size_t* rawLength) const {
    if (peek() != '"') return false;
    for (std::size_t i = at_ + 1; i < length_; ++i) {
        if (data_[i] == '"') {
            *rawLength = i - at_ - 1;
            return true;
        }
        // Skips the escaped byte, so that \" does not end the string.
        if (data_[i] == '\\') ++i;
    }
    return false;
}

// Expects the cursor just past the backslash. `value` may be set even when the result is false.
bool JsonCursor::readEscape(JsonStringRule rule, unsigned* value) {
    if (at_ == length_) return false;
    const unsigned escape = data_[at_++];
    if (escape == '"' || escape == '\\' || escape == '/') {
        *value = escape;
        return true;
    }
    if (escape == 'u') {
        if (length_ - at_ < 4) return false;
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(data_[at_++]);
            if (digit < 0) return false;
            v = (v << 4) | static_cast<unsigned>(digit);
        }
        *value = v;
        return rule == JsonStringRule::kPrintableAscii ? printable(v) : (v != 0 && v <= 0xFF);
    }
    if (rule == JsonStringRule::kPrintableAscii) return false;
    switch (escape) {
        case 'b': *value = '\b'; return true;
        case 'f': *value = '\f'; return true;
        case 'n': *value = '\n'; return true;
        case 'r': *value = '\r'; return true;
        case 't': *value = '\t'; return true;
        default: return false;
    }
}

// `out` needs capacity + 1 bytes, as the terminating zero comes on top of `capacity` characters.
// On failure the cursor has possibly moved and `out` may hold an unterminated part.
bool JsonCursor::readString(JsonStringRule rule, char* out, std::size_t capacity, std::size_t* lengthOut) {
    if (!take('"')) return false;
    std::size_t length = 0;
    for (;;) {
        if (at_ == length_) return false;
        unsigned c = data_[at_++];
        // Tested before escapes are decoded, so a quote that came from \" is stored as content.
        if (c == '"') break;
        if (c == '\\') {
            if (!readEscape(rule, &c)) return false;
        } else if (rule == JsonStringRule::kPrintableAscii ? !printable(c) : c < 0x20) {
            return false;
        }
        if (length == capacity) return false;
        out[length++] = static_cast<char>(c);
    }
    out[length] = '\0';
    *lengthOut = length;
    return true;
}

bool JsonCursor::readNumber(JsonZero zero, std::uint32_t* out) {
    const int first = peek();
    if (first == '0') {
        if (zero != JsonZero::kAllowed) return false;
        ++at_;
        // A zero must stand alone: 07 is refused.
        if (peek() >= '0' && peek() <= '9') return false;
        *out = 0;
        return true;
    }
    if (first < '1' || first > '9') return false;
    std::uint64_t value = 0;
    while (at_ < length_ && data_[at_] >= '0' && data_[at_] <= '9') {
        value = value * 10 + (data_[at_++] - '0');
        // Checking after each digit keeps the 64-bit value from overflowing however long the input
        // is. 4294967295 passes and 4294967296 fails.
        if (value > 0xFFFFFFFFull) return false;
    }
    *out = static_cast<std::uint32_t>(value);
    return true;
}

void JsonWriter::raw(std::string_view text) {
    if (failed_) return;
    // The >= keeps one byte free for the zero that finish writes. With capacity 3 and length 1,
    // one more byte fits but two do not. It also keeps length_ below capacity_, so the subtraction
    // cannot wrap.
    if (out_ == nullptr || text.size() >= capacity_ - length_) {
        failed_ = true;
        return;
    }
    std::memcpy(out_ + length_, text.data(), text.size());
    length_ += text.size();
}

// The name goes out unescaped, so it must not contain characters that need escaping.
void JsonWriter::name(std::string_view name) {
    raw(members_ ? ",\"" : "\"");
    raw(name);
    raw("\":");
    members_ = true;
}

void JsonWriter::begin() {
    length_ = 0;
    members_ = false;
    failed_ = out_ == nullptr || capacity_ == 0;
    raw("{");
}

void JsonWriter::stringMember(std::string_view memberName, std::string_view value) {
    for (char c : value) {
        // Nothing is escaped here; a character that would need it fails the whole document, and
        // the raw calls below then write nothing.
        if (!printable(static_cast<unsigned char>(c)) || c == '"' || c == '\\') failed_ = true;
    }
    name(memberName);
    raw("\"");
    raw(value);
    raw("\"");
}

// Gives the size of the value escapedStringMember writes, both quotes included but not the name.
// For the three bytes a, newline and 0x01 that is 2 + 1 + 2 + 6 = 11.
std::size_t JsonWriter::escapedLength(std::string_view value) {
    std::size_t length = 2;
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        length += shortEscape(byte) != 0 ? 2 : (byte < 0x20 ? 6 : 1);
    }
    return length;
}

void JsonWriter::escapedStringMember(std::string_view memberName, std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    name(memberName);
    raw("\"");
    std::size_t plain = 0;  // start of the run of bytes copied as they are
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        const char escape = shortEscape(byte);
        // Bytes from 0x7F upwards pass through unchanged, with no check of their encoding.
        if (escape == 0 && byte >= 0x20) continue;
        raw(value.substr(plain, i - plain));
        plain = i + 1;
        if (escape != 0) {
            const char pair[2] = {'\\', escape};
            raw(std::string_view(pair, 2));
        } else {
            const char code[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
            raw(std::string_view(code, 6));
        }
    }
    // Writes the run after the last escape, or the whole value if there was none.
    raw(value.substr(plain));
    raw("\"");
}

void JsonWriter::numberMember(std::string_view memberName, std::uint32_t value) {
    // Ten digits hold the largest value, 4294967295. They are filled from the end: 305 occupies
    // positions 7 to 9, and the view starts at 10 - 3 = 7. The do loop makes 0 come out as one
    // digit.
    char digits[10];
    std::size_t count = 0;
    do {
        digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    name(memberName);
    raw(std::string_view(digits + sizeof digits - count, count));
}

void JsonWriter::base64Member(std::string_view memberName, const std::uint8_t* data, std::size_t length) {
    name(memberName);
    raw("\"");
    std::size_t textLength = 0;
    // Encoded in place: the encoder's terminating zero takes the room raw() always keeps free.
    if (failed_ || !base64EncodeText(data, length, out_ + length_, capacity_ - length_, &textLength)) {
        failed_ = true;
        return;
    }
    length_ += textLength;
    raw("\"");
}

void JsonWriter::objectMember(std::string_view memberName) {
    name(memberName);
    raw("{");
    // The first member inside the object takes no comma.
    members_ = false;
}

void JsonWriter::endObject() {
    raw("}");
    // The enclosing object now has at least this member, so the next one needs a comma. Depth is
    // not tracked: the caller must pair this with objectMember.
    members_ = true;
}

bool JsonWriter::finish(std::size_t maxLength, std::size_t* lengthOut) {
    raw("}");
    if (failed_ || length_ > maxLength || lengthOut == nullptr) {
        // The whole capacity is cleared, so no partial document, or secret within it, remains
        // after a failure.
        if (out_ != nullptr) std::memset(out_, 0, capacity_);
        return false;
    }
    out_[length_] = '\0';
    *lengthOut = length_;
    return true;
}

}  // namespace vesk::crypto
