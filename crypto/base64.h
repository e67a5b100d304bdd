// Standard base64 ("A-Z a-z 0-9 + /", "=" padding to a multiple of four).
#pragma once

#include "crypto/core.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::crypto {

inline constexpr std::size_t kBase64MaxTextLength = 65536;

// Padded standard base64 of the bytes.
std::string base64Encode(const std::uint8_t* data, std::size_t length);
std::string base64Encode(const std::vector<std::uint8_t>& bytes);

// Text-string forms used by the runtime's services. Each clears `out` first and leaves it
// empty on failure.
bool base64DecodeToBytes(std::string_view text, std::vector<std::uint8_t>& out);
// Decodes, and encoding the bytes again gives exactly the text (unused bits are zero).
bool base64IsCanonical(std::string_view text);
bool base64DecodeExact(std::string_view text, std::size_t expectedLength, std::vector<std::uint8_t>& out);
CryptoByteSpan byteSpanOf(const std::vector<std::uint8_t>& bytes);

// NUL-terminated forms used inside the core. These accept non-zero unused bits.
bool base64DecodedLength(const char* text, std::size_t* length);
// The capacity must equal the decoded length exactly.
bool base64DecodeInto(const char* text, std::uint8_t* out, std::size_t capacity);

}  // namespace vesk::crypto
