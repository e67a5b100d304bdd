// The identifier shapes the account-security store accepts. Pure functions.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk::runtime {

// 36 characters: '-' at 8, 13, 18 and 23, lower-case hexadecimal elsewhere, and at least one
// digit other than '0' (the nil UUID is refused).
bool isNonNilUuidText(std::string_view text);

// 1..19 ASCII digits, the first not '0', not above "9223372036854775807". Security ids have it.
bool isCanonicalDecimalId(std::string_view text);

// 1..2147483647: a key generation fits the key columns and the crypto core's int32 fields.
bool isAccountKeyGeneration(std::uint32_t generation);

}  // namespace vesk::runtime
