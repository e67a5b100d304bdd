// The trust entries: reading and changing the trust this device places in another account's
// keys. The request becomes the runtime's command (kind = the trust action + 1) before the facade
// is called; the answer's snapshot is written only when it fits whole (a 36-byte user id, a
// security id of at most 19 bytes, at most 64 keys, every key 65 bytes with a positive generation
// and state), otherwise the result is refused as unavailable.
#pragma once

#include <vesk/runtime.h>

#include "handle/account_entry_frame.h"
#include "ports/account_security_result.h"
#include "ports/account_trust_command.h"

#include <optional>
#include <string>

namespace vesk::runtime {

struct AccountTrustSubject {
    std::string userId;
    std::string securityAccountId;
};

// The peer a trust read names; none when a view is over its bound or a null pointer has a length.
std::optional<AccountTrustSubject> trustSubjectOf(const VeskRuntimeAccountTrustRequestV2& request);

// The command of a trust command request; none for a kind outside 1..9 or a view that does not fit.
std::optional<AccountTrustCommand> trustCommandOf(const VeskRuntimeAccountTrustRequestV2& request);

// The status, and the snapshot when the answer carries one.
AccountWork writeTrustResult(const AccountSecurityResult& answer, VeskRuntimeAccountTrustResultV2& result);

}  // namespace vesk::runtime
