// One generation of another account's public keys.
#pragma once

#include "core/sensitive_bytes.h"
#include "ports/account_limits.h"

#include <cstddef>
#include <cstdint>

namespace vesk::runtime {

// The trust placed in one generation; stored as its number. A key not yet given a state holds 0,
// which no rule accepts.
enum class AccountKeyState : std::int32_t {
    accepted = 1,   // also the state of a key announced ahead of the high water
    confirmed = 2,  // accepted and confirmed by the person
    revoked = 3,
};

struct AccountSecurityKey {
    std::int32_t generation = 0;  // 1..2147483647
    SensitiveBytes encryptionKey; // 65 bytes
    SensitiveBytes signingKey;    // 65 bytes
    AccountKeyState state{};      // the trust policy gives the states their effect
};

}  // namespace vesk::runtime
