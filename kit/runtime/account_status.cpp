#include "kit/runtime/account_status.h"

#include <vesk/runtime.h>

#include <array>

namespace vesk::kit {

// Results carry the C interface's account status, read as this enum unchanged.
static_assert(numberOf(AccountStatus::Done) == VESK_RUNTIME_ACCOUNT_OK &&
              numberOf(AccountStatus::NotFound) == VESK_RUNTIME_ACCOUNT_NOT_FOUND &&
              numberOf(AccountStatus::Invalid) == VESK_RUNTIME_ACCOUNT_INVALID &&
              numberOf(AccountStatus::Conflict) == VESK_RUNTIME_ACCOUNT_CONFLICT &&
              numberOf(AccountStatus::Refused) == VESK_RUNTIME_ACCOUNT_REFUSED &&
              numberOf(AccountStatus::Rejected) == VESK_RUNTIME_ACCOUNT_REJECTED &&
              numberOf(AccountStatus::Failed) == VESK_RUNTIME_ACCOUNT_FAILED &&
              numberOf(AccountStatus::Unavailable) == VESK_RUNTIME_ACCOUNT_UNAVAILABLE &&
              numberOf(AccountStatus::StaleGeneration) == VESK_RUNTIME_ACCOUNT_STALE_GENERATION &&
              numberOf(AccountStatus::Exhausted) == VESK_RUNTIME_ACCOUNT_EXHAUSTED &&
              numberOf(AccountStatus::RolledBack) == VESK_RUNTIME_ACCOUNT_ROLLED_BACK);

namespace {

constexpr AccountDisposition P = AccountDisposition::Proceed;
constexpr AccountDisposition N = AccountDisposition::NothingPending;
constexpr AccountDisposition S = AccountDisposition::SkipItem;
constexpr AccountDisposition F = AccountDisposition::RefuseRequest;
constexpr AccountDisposition L = AccountDisposition::StaleLifecycle;
constexpr AccountDisposition R = AccountDisposition::RetryLater;
constexpr AccountDisposition X = AccountDisposition::RuntimeRejected;

constexpr std::size_t kContexts = 6;

// Rows: statuses 1..11; columns: contexts 0..5. Status 5 in context 4 depends on the flag and is
// decided before the table is read (the X here is its answer without the flag).
constexpr std::array<std::array<AccountDisposition, kContexts>, 11> kTable{{
    {P, P, P, P, P, P},  // 1 done
    {N, X, P, X, X, X},  // 2 not found
    {X, S, S, X, X, F},  // 3 invalid
    {X, S, S, R, R, F},  // 4 conflict
    {X, S, P, X, X, S},  // 5 refused
    {X, S, S, X, X, X},  // 6 rejected
    {R, R, R, R, R, R},  // 7 failed
    {R, R, R, R, R, R},  // 8 unavailable
    {L, L, L, L, L, L},  // 9 stale generation
    {X, S, S, S, S, R},  // 10 exhausted
    {R, R, R, R, R, R},  // 11 rolled back
}};

}  // namespace

AccountDisposition classifyAccountStatus(std::uint32_t status, std::uint32_t context, bool flag) {
    if (!isAccountStatus(status) || context >= kContexts) return AccountDisposition::RuntimeRejected;
    if (status == numberOf(AccountStatus::Refused) && context == numberOf(AccountOperation::FailureRecord) && flag) {
        return AccountDisposition::Proceed;
    }
    return kTable[status - 1][context];
}

}  // namespace vesk::kit
