// One generation of another account's public keys.
#pragma once

#include "ports/account_limits.h"

#include "core/sensitive_bytes.h"

#include <cstddef>
#include <cstdint>

namespace vesk::runtime {

struct AccountSecurityKey {
    std::int32_t generation = 0;  // 1..2147483647
    SensitiveBytes encryptionKey; // 65 bytes
    SensitiveBytes signingKey;    // 65 bytes
    std::int32_t state = 0;       // 1..3; the trust policy gives the states their meaning
};

}  // namespace vesk::runtime
