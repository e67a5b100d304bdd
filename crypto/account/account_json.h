// The strict JSON subset of the capability bundle and the sender header. Their binary members
// are canonical Base64 (base64DecodeCanonical of crypto/base64.h) of at most
// kAccountJsonBase64Max characters: the reader's string capacity for those members.
//
// Accepted: one object; whitespace (space, tab, LF, CR) only before it, around ':' and ',',
// and after its closing brace; double-quoted names of at most 39 characters; string values of
// printable ASCII with the escapes \" \\ \/ and \u00XX of a printable character; numbers of
// decimal digits without a leading zero or sign, within uint32. Every member must be known,
// present and unrepeated. Anything else is refused, so each value has one reading.
#pragma once

#include "crypto/core.h"
#include "crypto/limits.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk::crypto {

enum class AccountJsonValueKind { kString, kNumber };

// One expected member. A string value is unescaped into `text` (capacity + 1 bytes, zero
// terminated) with its length in *textLength; a number goes to *number.
struct AccountJsonMember {
    std::string_view name;
    AccountJsonValueKind kind;
    std::size_t capacity;
    char* text;
    std::size_t* textLength;
    std::uint32_t* number;
};

// Reads an object holding exactly the given members, in any order. At most 32 members.
bool accountJsonReadObject(CryptoByteSpan text, const AccountJsonMember* members, std::size_t count);

// Appends compact JSON (no whitespace) into a fixed text buffer; once anything does not fit
// the writer stays failed. Values must be printable ASCII without '"' or '\'; the account
// formats only ever write id texts, digits, the scheme and base64.
class AccountJsonWriter {
public:
    AccountJsonWriter(char* out, std::size_t capacity) : out_(out), capacity_(capacity) {}

    void begin();
    void stringMember(std::string_view name, std::string_view value);
    void numberMember(std::string_view name, std::uint32_t value);
    void base64Member(std::string_view name, const std::uint8_t* data, std::size_t length);
    // Closes the object and zero-terminates; false when anything failed or the text is longer
    // than `maxLength`.
    bool finish(std::size_t maxLength, std::size_t* lengthOut);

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
