// The core's one Base64: the standard alphabet ("A-Z a-z 0-9 + /") with "=" padding to a
// multiple of four, for every caller in the core and the runtime.
//
// Every reader accepts the same shape: a non-empty multiple of four characters, "=" only as the
// last one or two, every other character in the alphabet. Callers differ in two rules only, and
// each entry point below states which it applies:
//   canonical: the unused low bits of the last symbol are zero, so encoding the bytes again gives
//              exactly the text and one value has one text (lenient readers accept them set);
//   length:    at most kBase64MaxTextLength characters for the text-string forms; the
//              NUL-terminated forms have no cap of their own.
#pragma once

#include "crypto/core.h"
#include "crypto/limits.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::crypto {

// Padded Base64 of the bytes.
std::string base64Encode(const std::uint8_t* data, std::size_t length);
std::string base64Encode(const std::vector<std::uint8_t>& bytes);
// The same text into `out`, zero-terminated; false when it does not fit with the terminating zero.
bool base64EncodeText(const std::uint8_t* data, std::size_t length, char* out, std::size_t capacity,
                      std::size_t* lengthOut);

// The byte length a text of the padded shape stands for (3 per group of four, less the
// padding); the characters themselves are not checked.
std::size_t base64PaddedLength(std::string_view text);

// Text-string forms used by the runtime's services, with the length cap. Each clears `out` first
// and leaves it empty on failure.
// Lenient: unused bits may be set.
bool base64DecodeToBytes(std::string_view text, std::vector<std::uint8_t>& out);
// Canonical; nothing is decoded.
bool base64IsCanonical(std::string_view text);
// Canonical, and exactly `expectedLength` bytes.
bool base64DecodeExact(std::string_view text, std::size_t expectedLength, std::vector<std::uint8_t>& out);
CryptoByteSpan byteSpanOf(const std::vector<std::uint8_t>& bytes);

// Canonical, with the length cap, of at most `capacity` decoded bytes; the form the account JSON
// formats read their binary members with. `out` is written only on success.
bool base64DecodeCanonical(const char* text, std::size_t textLength, std::uint8_t* out, std::size_t capacity,
                           std::size_t* lengthOut);

// NUL-terminated forms used inside the core: lenient, no length cap.
bool base64DecodedLength(const char* text, std::size_t* length);
// The capacity must equal the decoded length exactly.
bool base64DecodeInto(const char* text, std::uint8_t* out, std::size_t capacity);

}  // namespace vesk::crypto
