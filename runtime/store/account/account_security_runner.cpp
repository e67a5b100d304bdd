#include "store/account/account_security_runner.h"

#include "store/account/account_sql.h"
#include "store/account/account_transaction.h"

#include <sqlite3.h>

#include <string>

namespace vesk::runtime {
namespace {

bool executePlain(sqlite3* connection, const char* sql) {
    return sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

AccountSecurityStatus rollbackWith(sqlite3* connection, AccountSecurityStatus status) {
    return executePlain(connection, "ROLLBACK") ? status : AccountSecurityStatus::unavailable;
}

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
    if (connection == nullptr || !executePlain(connection, "BEGIN IMMEDIATE")) {
        return AccountSecurityStatus::unavailable;
    }
    // Whatever the work raises (a storage failure, a corrupt row, an allocation failure, or an
    // exception of the callback's own) ends here as a rollback: no text of it leaves the store.
    try {
        if (!claimProfileScope(connection, profile)) {
            return rollbackWith(connection, AccountSecurityStatus::conflict);
        }
        account_store::Transaction transaction(connection, std::string(profile), &applier);
        if (!callback(transaction)) {
            return rollbackWith(connection, AccountSecurityStatus::rolledBack);
        }
        if (executePlain(connection, "COMMIT")) return AccountSecurityStatus::ok;
        executePlain(connection, "ROLLBACK");
        return AccountSecurityStatus::unavailable;
    } catch (...) {
        executePlain(connection, "ROLLBACK");
        return AccountSecurityStatus::unavailable;
    }
}

}  // namespace vesk::runtime
