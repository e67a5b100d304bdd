// The own account of a profile: the identity every account-security operation acts for.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::runtime {

// Stored as its number.
enum class AccountBootstrapMode : std::int32_t {
    registering = 1,  // the device that registered the account
    recovering = 2,   // a device that recovered it from the escrowed master
};

struct AccountBootstrap {
    // Canonical identifier: 36 characters, lower-case hexadecimal with '-' at 8, 13, 18 and 23,
    // not all zeros.
    std::string userId;
    // Canonical decimal text: 1..19 digits, no leading zero, at most 9223372036854775807.
    std::string securityId;
    AccountBootstrapMode mode = AccountBootstrapMode::recovering;  // also before a load

    // True when the cryptographic core accepts userId and securityId as the subject of a
    // capability bundle. The mode is not looked at.
    bool isValid() const;
};

}  // namespace vesk::runtime
