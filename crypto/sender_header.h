// The sender header: the ephemeral public key and the sender's signature of one sealed
// account message copy, as a small JSON object.
#pragma once

#include "crypto/account/account_format.h"
#include "crypto/core.h"
#include "crypto/limits.h"

#include <cstddef>
#include <cstdint>

namespace vesk::crypto {

struct SenderHeader {
    std::uint8_t ephemeralPublicKey[kP256PublicKeyLength];
    std::uint8_t senderSignature[kAccountSignatureMax];
    std::uint64_t senderSignatureLength;
};

// Reads {"ephemeralPublicKey": ..., "senderSignature": ...} in either order (1..512 bytes).
// The record is zeroed on failure.
CryptoCoreStatus senderHeaderParse(CryptoByteSpan text, SenderHeader* out);

// Writes the two members in that order into a 513-byte output, zero-terminated.
CryptoCoreStatus senderHeaderWrite(const SenderHeader* header, char* textOut, std::size_t* lengthOut);

}  // namespace vesk::crypto
