#include "store/account/account_security_runner.h"

#include "schema/sqlite_statement.h"
#include "store/account/account_sql.h"
#include "store/account/account_transaction.h"

#include <sqlite3.h>

#include <string>

namespace vesk::runtime {
namespace {

// Binds the database to `profile` on its first account transaction, for good. False when it is
// already bound to another profile. Storage failures are raised.
bool claimProfileScope(sqlite3* connection, std::string_view profile) {
    {
        account_store::Query query(connection, "SELECT profile FROM account_security_scope WHERE singleton=1");
        if (query.step()) return query.text(0, kAccountProfileMaxBytes) == profile;
    }
    account_store::Query insert(connection, "INSERT INTO account_security_scope VALUES(1,?1)");
    insert.bindText(1, profile);
    insert.run();
    return true;
}

}  // namespace

AccountSecurityStatus runAccountSecurityTransaction(sqlite3* connection, std::string_view profile,
                                                    const AccountSecurityCallback& callback,
                                                    const MessageMutationApplier& applier) {
    if (profile.empty() || profile.size() > kAccountProfileMaxBytes ||
        profile.find('\0') != std::string_view::npos || !callback) {
        return AccountSecurityStatus::invalid;
    }
    // The answer of work that ends in a rollback: a profile conflict or the callback's refusal.
    AccountSecurityStatus refusal = AccountSecurityStatus::rolledBack;
    const auto work = [&] {
        if (!claimProfileScope(connection, profile)) {
            refusal = AccountSecurityStatus::conflict;
            return false;
        }
        account_store::Transaction transaction(connection, std::string(profile), &applier);
        return callback(transaction);
    };
    // Whatever the work raises (a storage failure, a corrupt row, an allocation failure, or an
    // exception of the callback's own) ends here, rolled back: no text of it leaves the store.
    try {
        switch (sqlite::runImmediateTransaction(connection, work)) {
            case sqlite::TransactionEnd::committed:
                return AccountSecurityStatus::ok;
            case sqlite::TransactionEnd::rolledBack:
                return refusal;
            case sqlite::TransactionEnd::beginFailed:
            case sqlite::TransactionEnd::rollbackFailed:
            case sqlite::TransactionEnd::commitFailed:
                break;
        }
    } catch (...) {
    }
    return AccountSecurityStatus::unavailable;
}

}  // namespace vesk::runtime
