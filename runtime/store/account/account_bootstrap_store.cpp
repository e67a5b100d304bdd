// The own account of the profile: one row, written once and never changed.
#include "account/account_identifiers.h"
#include "core/enum_number.h"
#include "store/account/account_sql.h"
#include "store/account/account_transaction.h"

#include "ports/account_bootstrap.h"

namespace vesk::runtime::account_store {

// Resets out before the lookup, so notFound leaves an empty bootstrap rather than the caller's old
// values. The row is assembled in a local and moved over only once it has passed the checks.
AccountSecurityStatus Transaction::loadBootstrap(AccountBootstrap& out) {
    out = AccountBootstrap{};
    Query query(connection_, "SELECT user_id,security_id,mode FROM account_security_bootstrap WHERE profile=?1");
    query.bindText(1, profile_);
    if (!query.step()) return AccountSecurityStatus::notFound;
    AccountBootstrap stored;
    stored.userId = query.text(0, kIdMaxBytes);
    stored.securityId = query.text(1, kSecurityIdMaxBytes);
    // The bounds handed to integer() are the two modes saveBootstrap accepts, so a stored number
    // outside them is not cast to the enum.
    stored.mode = static_cast<AccountBootstrapMode>(
        query.integer(2, numberOf(AccountBootstrapMode::registering), numberOf(AccountBootstrapMode::recovering)));
    if (!isNonNilUuidText(stored.userId) || !isCanonicalDecimalId(stored.securityId)) raise("bootstrap corrupt");
    out = std::move(stored);
    return AccountSecurityStatus::ok;
}

// Repeating the stored values answers ok without touching the row, while a different user id,
// security id or mode answers conflict. A caller may therefore retry after an earlier success.
AccountSecurityStatus Transaction::saveBootstrap(const AccountBootstrap& bootstrap) {
    if (!isNonNilUuidText(bootstrap.userId) || !isCanonicalDecimalId(bootstrap.securityId) ||
        (bootstrap.mode != AccountBootstrapMode::registering && bootstrap.mode != AccountBootstrapMode::recovering)) {
        return AccountSecurityStatus::invalid;
    }
    AccountBootstrap stored;
    const AccountSecurityStatus found = loadBootstrap(stored);
    if (found == AccountSecurityStatus::ok) {
        const bool same = stored.userId == bootstrap.userId && stored.securityId == bootstrap.securityId &&
                          stored.mode == bootstrap.mode;
        return same ? AccountSecurityStatus::ok : AccountSecurityStatus::conflict;
    }
    if (found != AccountSecurityStatus::notFound) return found;
    // Reached only on notFound. The values are positional, so the bind order has to follow the
    // column order of the table.
    Query insert(connection_, "INSERT INTO account_security_bootstrap VALUES(?1,?2,?3,?4)");
    insert.bindText(1, profile_);
    insert.bindText(2, bootstrap.userId);
    insert.bindText(3, bootstrap.securityId);
    insert.bindInt(4, numberOf(bootstrap.mode));
    insert.run();
    return AccountSecurityStatus::ok;
}

}  // namespace vesk::runtime::account_store
