// The whole stored trust state of another account, loaded and saved as one value.
#pragma once

#include "ports/account_security_key.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {

struct AccountTrustSnapshot {
    std::string userId;           // non-nil lower-case UUID text
    std::string securityId;       // canonical decimal id; the key of the record
    std::int64_t revision = 0;    // 1 for a new record, +1 per accepted change
    std::uint32_t highWater = 0;  // the highest active key generation, at most 2147483647
    bool revoked = false;
    // Notice counters of changed keys: dismissed <= notice <= noticeBaseline <= highWater.
    std::uint32_t noticeBaseline = 0;
    std::uint32_t notice = 0;
    std::uint32_t dismissed = 0;
    std::vector<AccountSecurityKey> keys;  // active generations, at most 64
    std::optional<AccountSecurityKey> pendingKey;  // announced ahead of the high water
};

}  // namespace vesk::runtime
