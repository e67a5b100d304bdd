// SHA-256 of a byte string, for names derived from a text (not a key derivation: those go
// through the provider's HKDF). Implemented beside the provider, the one place that names
// OpenSSL; it needs no context, so it also serves code that holds none.
#pragma once

#include "crypto/core.h"

#include <cstddef>
#include <cstdint>

namespace vesk::crypto {

inline constexpr std::size_t kSha256DigestLength = 32;

// True with the digest in `out`; false, and `out` all zero, when the span is invalid (null data
// with a length) or the library fails.
bool sha256Digest(CryptoByteSpan input, std::uint8_t (&out)[kSha256DigestLength]);

}  // namespace vesk::crypto
