// The strict JSON subset of the capability bundle and the sender header, read with the core's
// one lexer (crypto/json_text.h) and written with its JsonWriter. Their binary members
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

}  // namespace vesk::crypto
