// The store as the account security runtime sees it: one account-security transaction per call.
#pragma once

#include "ports/account_security_status.h"

#include <functional>
#include <string_view>

namespace vesk::runtime {

class AccountSecurityTransaction;

class AccountSecurityStorePort {
public:
    virtual ~AccountSecurityStorePort() = default;

    // Runs `work` inside one account-security transaction scoped to `profile`; true from the work
    // asks for a commit, false rolls back and answers rolledBack. Account transactions of one
    // store run one at a time. unavailable when the calling thread holds the store's explicit
    // transaction (nothing runs) or on a storage failure; invalid for an empty or overlong profile
    // or no work; conflict when the database belongs to another profile.
    virtual AccountSecurityStatus accountTransaction(
        std::string_view profile, const std::function<bool(AccountSecurityTransaction&)>& work) = 0;

protected:
    AccountSecurityStorePort() = default;
    AccountSecurityStorePort(const AccountSecurityStorePort&) = default;
    AccountSecurityStorePort& operator=(const AccountSecurityStorePort&) = default;
};

}  // namespace vesk::runtime
