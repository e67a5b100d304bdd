/*
 * Creates the account security schema before each test, runs a test's operation inside a
 * transaction while keeping its status apart from the transaction's own, and counts table rows for
 * checks on what was stored.
 */
#include "account_store_fixture.h"

#include "account/account_security_schema.h"

namespace vesk::runtime::testing {

void AccountStoreTest::SetUp() {
    ASSERT_TRUE(ensureAccountSecuritySchema(db(), true, true, true, true, true, true, true, true));
}

AccountSecurityStatus AccountStoreTest::committed(
    const std::function<AccountSecurityStatus(AccountSecurityTransaction&)>& operation) {
    // Remains unavailable if run never calls the operation, so a skipped operation can't pass for
    // ok.
    AccountSecurityStatus status = AccountSecurityStatus::unavailable;
    const AccountSecurityStatus outcome = run(kProfile, [&](AccountSecurityTransaction& transaction) {
        status = operation(transaction);
        // Returned even when the operation reports a failure; that status reaches the test through
        // the captured variable.
        return true;
    });
    EXPECT_EQ(outcome, AccountSecurityStatus::ok);
    return status;
}

std::int64_t AccountStoreTest::count(std::string_view table) const {
    // A failed query gives -1, which can't be confused with the 0 of an empty table.
    return database_.queryInt("SELECT count(*) FROM " + std::string(table)).value_or(-1);
}

}  // namespace vesk::runtime::testing
