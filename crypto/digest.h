// SHA-256 of a byte string, for names derived from a text and for the digests of stored files
// (not a key derivation: those go through the provider's HKDF). Implemented beside the provider, the one place that names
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

// The same digest over bytes that arrive in pieces (a file read block by block). A stream starts
// ready; finish ends it and makes it ready for the next input. Any failure (a library failure, an
// invalid span) makes update and finish answer false until the stream is restarted by finish.
// One thread at a time.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    bool update(CryptoByteSpan input);
    // True with the digest of everything fed since the last finish; false, `out` all zero, after
    // a failure. Either way the stream starts over.
    bool finish(std::uint8_t (&out)[kSha256DigestLength]);

private:
    void restart();

    void* context_ = nullptr;  // the library's digest context
    bool healthy_ = false;
};

}  // namespace vesk::crypto
