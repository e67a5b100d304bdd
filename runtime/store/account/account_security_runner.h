// The runner of one account-security transaction on a SQLite connection: opens it, scopes it to
// its profile and finishes it. The interface it hands to the callback is the port
// AccountSecurityTransaction (ports/account_security_transaction.h).
#pragma once

#include "ports/account_limits.h"
#include "ports/account_security_transaction.h"

#include <sqlite3.h>

#include <cstddef>
#include <string_view>

namespace vesk::runtime {

// Runs one account-security transaction on `connection`, which must have no transaction open.
// The caller holds the connection's lock for the whole call.
//
// 2: profile empty, longer than 128 bytes or holding a NUL, or no callback (nothing touched).
// 3: the database is bound to another profile (rolled back; the callback is not called).
// 7: BEGIN, COMMIT or ROLLBACK failed, or the work raised a storage failure (rolled back).
// 10: the callback answered false (rolled back). 0: committed.
// The first transaction of a database binds it to its profile for good.
AccountSecurityStatus runAccountSecurityTransaction(sqlite3* connection, std::string_view profile,
                                                    const AccountSecurityCallback& callback,
                                                    const MessageMutationApplier& applier);

}  // namespace vesk::runtime
