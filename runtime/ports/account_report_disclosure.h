// What an abuse report may carry about one received account message: for each of its copies, the
// copy's id at the service and the 32-byte content key that opens exactly that copy.
#pragma once

#include "core/sensitive_bytes.h"
#include "ports/account_security_status.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vesk::runtime {

inline constexpr std::size_t kAccountReportContentKeyBytes = 32;

struct AccountReportDisclosureEntry {
    std::string accountEnvelopeId;
    SensitiveBytes contentKey;  // kAccountReportContentKeyBytes; wiped when the entry goes away
};

// On success the message's own copy first and, for an edited message, the copy of the shown edit
// second; on any failure no entry at all.
struct AccountReportDisclosureResult {
    AccountSecurityStatus status = AccountSecurityStatus::unavailable;
    std::string reason;  // empty on success
    std::vector<AccountReportDisclosureEntry> entries;
};

}  // namespace vesk::runtime
