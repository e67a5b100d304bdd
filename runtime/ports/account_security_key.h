// One generation of another account's public keys.
#pragma once

#include "core/sensitive_bytes.h"

#include <cstddef>
#include <cstdint>

namespace vesk::runtime {

// Both keys are uncompressed P-256 points: 0x04 followed by the two coordinates.
inline constexpr std::size_t kAccountPublicKeyBytes = 65;

struct AccountSecurityKey {
    std::int32_t generation = 0;  // 1..2147483647
    SensitiveBytes encryptionKey; // 65 bytes
    SensitiveBytes signingKey;    // 65 bytes
    std::int32_t state = 0;       // 1..3; the trust policy gives the states their meaning
};

}  // namespace vesk::runtime
