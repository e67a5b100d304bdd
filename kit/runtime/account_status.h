// What a caller does next with an account status: one table of 11 statuses by 6 contexts.
//
// The context is a number of AccountOperation, so that callers with their own names for the same
// contexts pass their numbers. A status outside 1..11 is RuntimeRejected in every context; so is
// any status with a context outside 0..5 (no such caller exists). The flag matters only for status
// 5 in context 4 (completion of a sent row): Proceed with it, RuntimeRejected without.
#pragma once

#include "kit/numbers.h"

#include <cstdint>

namespace vesk::kit {

AccountDisposition classifyAccountStatus(std::uint32_t status, std::uint32_t context, bool flag);

// Whether `status` is an account status at all (1..11).
constexpr bool isAccountStatus(std::uint32_t status) {
    return status >= numberOf(AccountStatus::Done) && status <= numberOf(AccountStatus::RolledBack);
}

}  // namespace vesk::kit
