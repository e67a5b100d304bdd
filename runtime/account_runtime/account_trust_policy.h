// The single place that decides and writes the trust records of other accounts.
#pragma once

#include "ports/account_security_result.h"
#include "ports/account_trust_command.h"
#include "ports/account_trust_snapshot.h"

namespace vesk::runtime {

class AccountSecurityTransaction;

// Checks the command against the own bootstrap and the stored record, then leaves the record
// alone or writes its next revision, inside the caller's transaction. Reasons are short English
// phrases. The caller commits unless the status is unavailable.
AccountSecurityResult decideAccountTrust(AccountSecurityTransaction& transaction, const AccountTrustCommand& command);

// The only writer: raises the revision by one and saves. Status 9 "trust revision exhausted" at
// the largest revision (nothing written); on success status 0, "trust transition committed by
// caller" and the written record as the snapshot; otherwise the store's status, "trust write
// failed".
void commitTrustTransition(AccountSecurityResult& result, AccountSecurityTransaction& transaction,
                           AccountTrustSnapshot record);

bool isConsistentTrustSnapshot(const AccountTrustSnapshot& record);

}  // namespace vesk::runtime
