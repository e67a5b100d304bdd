// The own account of a profile: the identity every account-security operation acts for.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::runtime {

struct AccountBootstrap {
    // Canonical identifier: 36 characters, lower-case hexadecimal with '-' at 8, 13, 18 and 23,
    // not all zeros.
    std::string userId;
    // Canonical decimal text: 1..19 digits, no leading zero, at most 9223372036854775807.
    std::string securityId;
    // 1 on the registering device, 2 on a recovering device. Before a load: 2.
    std::int32_t mode = 2;

    // True when the cryptographic core accepts userId and securityId as the subject of a
    // capability bundle. The mode is not looked at.
    bool isValid() const;
};

}  // namespace vesk::runtime
