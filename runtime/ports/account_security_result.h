// The answer of the account security runtime's receiving and trust operations.
#pragma once

#include "ports/account_inbound_record.h"
#include "ports/account_security_status.h"
#include "ports/account_trust_snapshot.h"

#include <optional>
#include <string>

namespace vesk::runtime {

struct AccountSecurityResult {
    AccountSecurityStatus status = AccountSecurityStatus::unavailable;
    std::string reason;
    std::optional<AccountTrustSnapshot> trust;
    std::optional<AccountInboundRecord> record;
    bool applied = false;  // the copy was applied to its conversation by this call
};

}  // namespace vesk::runtime
