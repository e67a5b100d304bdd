// The strict JSON subset of the capability bundle and the sender header, and the canonical
// base64 of their binary fields.
//
// Accepted: one object; whitespace (space, tab, LF, CR) only before it, around ':' and ',',
// and after its closing brace; double-quoted names of at most 39 characters; string values of
// printable ASCII with the escapes \" \\ \/ and \u00XX of a printable character; numbers of
// decimal digits without a leading zero or sign, within uint32. Every member must be known,
// present and unrepeated. Anything else is refused, so each value has one reading.
#pragma once

#include "crypto/core.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk::crypto {

inline constexpr std::size_t kAccountJsonNameMax = 39;
inline constexpr std::size_t kAccountJsonBase64Max = 96;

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

// 1..96 characters, a multiple of 4, standard alphabet, "=" only as the final one or two
// characters, at most `capacity` decoded bytes, and re-encoding gives exactly the text.
bool base64DecodeCanonical(const char* text, std::size_t textLength, std::uint8_t* out, std::size_t capacity,
                           std::size_t* lengthOut);
// Padded standard base64 of the bytes into `out`; false when it does not fit with a
// terminating zero.
bool base64EncodeText(const std::uint8_t* data, std::size_t length, char* out, std::size_t capacity,
                      std::size_t* lengthOut);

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
