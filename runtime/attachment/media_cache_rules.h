// The shape rules of the media cache and reuse records (ports/media_cache_records.h). The store
// tests them before it takes its lock and again on every row it reads.
#pragma once

#include "ports/media_cache_records.h"

#include <cstdint>
#include <string_view>

namespace vesk::runtime {

// Exactly `length` characters, each '0'..'9' or 'a'..'f' (an upper-case digit is not one).
bool isLowercaseHexText(std::string_view text, std::size_t length);

// 64 lower-case hexadecimal digits.
bool isMediaContentIdentity(std::string_view text);
// 1..512 bytes without a NUL byte.
bool isMediaSourceIdentity(std::string_view text);
// 1..512 bytes.
bool isMediaStorageKey(std::string_view text);
// 1..2^31.
bool isMediaByteLength(std::uint64_t byteLength);

// The 262144-byte plaintext chunks `plaintextSize` bytes need, rounded up.
std::uint64_t mediaChunkCountFor(std::uint64_t plaintextSize);

// Source, content, key, length and metadata each within their bounds.
bool isValidMediaCacheEntry(const MediaCacheEntry& entry);
// Both identities hexadecimal, a size of 1..2^31 with exactly the chunks it needs, metadata at
// most 16384 bytes and a crypto record of 1..16457 bytes.
bool isValidMediaReuseMaterial(const MediaReuseMaterial& material);

}  // namespace vesk::runtime
