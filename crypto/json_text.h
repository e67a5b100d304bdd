// The core's one compact-JSON lexer and writer, shared by the account formats (capability
// bundle, sender header) and the direct envelope.
//
// JsonCursor reads tokens from a byte span; the format reading a text decides the grammar around
// them and which of two string rules applies:
//   kPrintableAscii: raw bytes 0x20..0x7E; escapes \" \\ \/ and \u00XX of a printable byte.
//   kAnyByteNoControl: raw bytes 0x20 and above (0x7F and 0x80.. included); the escapes \b \f
//                      \n \r \t \" \/ and the backslash's own, and \u00XX (hex either case)
//                      of a non-zero byte.
// Numbers are runs of decimal digits within uint32, without a sign, fraction or exponent; a
// leading zero is never followed by a further digit, and zero itself is allowed only where the
// reader asks for it. Whitespace is space, tab, line feed and carriage return.
//
// JsonWriter appends compact JSON (no whitespace) into a fixed buffer; once anything does not fit
// it stays failed and finish() clears the buffer.
#pragma once

#include "crypto/core.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk::crypto {

enum class JsonStringRule { kPrintableAscii, kAnyByteNoControl };
enum class JsonZero { kRefused, kAllowed };

class JsonCursor {
public:
    explicit JsonCursor(CryptoByteSpan text) : data_(text.data), length_(text.length) {}

    std::size_t position() const { return at_; }
    bool atEnd() const { return at_ == length_; }
    int peek() const { return at_ < length_ ? data_[at_] : -1; }
    bool take(char c) {
        if (peek() != static_cast<unsigned char>(c)) return false;
        ++at_;
        return true;
    }
    void skipWhitespace();

    // The raw byte count between the quotes of the string at the cursor (escapes counted as
    // written), an upper bound of its unescaped length; false when no closed string starts here.
    // The cursor does not move.
    bool measureString(std::size_t* rawLength) const;
    // A double-quoted string of at most `capacity` bytes after unescaping into `out` (capacity + 1
    // bytes, zero-terminated).
    bool readString(JsonStringRule rule, char* out, std::size_t capacity, std::size_t* lengthOut);
    bool readNumber(JsonZero zero, std::uint32_t* out);

private:
    bool readEscape(JsonStringRule rule, unsigned* value);

    const std::uint8_t* data_;
    std::size_t length_;
    std::size_t at_ = 0;
};

class JsonWriter {
public:
    JsonWriter(char* out, std::size_t capacity) : out_(out), capacity_(capacity) {}

    void begin();
    // Values of printable ASCII without '"' or '\': id texts, digits, schemes and Base64.
    void stringMember(std::string_view name, std::string_view value);
    // Any bytes: b t n f r '"' '\' as their two-character escapes, other bytes below 0x20 as
    // \u00xx (lower-case hex), every other byte as itself.
    void escapedStringMember(std::string_view name, std::string_view value);
    void numberMember(std::string_view name, std::uint32_t value);
    void base64Member(std::string_view name, const std::uint8_t* data, std::size_t length);
    // A nested object: objectMember opens it after its name, endObject closes it.
    void objectMember(std::string_view name);
    void endObject();
    // Closes the object and zero-terminates; false when anything failed or the text is longer
    // than `maxLength`.
    bool finish(std::size_t maxLength, std::size_t* lengthOut);

    // The length `value` takes as an escapedStringMember value, quotes included.
    static std::size_t escapedLength(std::string_view value);

private:
    void raw(std::string_view text);
    void name(std::string_view name);

    char* out_;
    std::size_t capacity_;
    std::size_t length_ = 0;
    bool members_ = false;
    bool failed_ = false;
};

}  // namespace vesk::crypto
