// One sealed copy of an outgoing account message.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::runtime {

struct AccountArtifact {
    std::uint32_t generation = 0;  // key generation sealed to, 1..2147483647
    std::string header;            // account sender header JSON
    std::string ciphertext;        // standard padded Base64
    std::string nonce;             // standard padded Base64 of 12 bytes
};

}  // namespace vesk::runtime
