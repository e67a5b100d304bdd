/*
 * Prepares the account-security tables in a temporary database and gives store tests their shared
 * steps: running one operation in a committing transaction, counting rows, planting an outbox row
 * and comparing trust snapshots. An operation passed to committed() travels through run() to the
 * real runner, and its own status is carried back out separately from the transaction's outcome.
 * Counting and planting use SQL directly, so they bypass the runner and its profile check.
 */
#include "account_store_fixture.h"

#include "account/account_outbox_record_codec.h"
#include "core/enum_number.h"
#include "schema/account_security_schema.h"
#include "store/account/account_sql.h"

#include <algorithm>

namespace vesk::runtime::testing {

void AccountStoreTest::SetUp() {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against
    // missing tables.
    ASSERT_TRUE(ensureAccountSecuritySchema(db(), true, true, true, true, true, true, true, true));
}

AccountSecurityStatus AccountStoreTest::committed(
    const std::function<AccountSecurityStatus(AccountSecurityTransaction&)>& operation) {
    // Stays unavailable if the runner refuses before calling the operation, so the caller cannot
    // mistake that for success.
    AccountSecurityStatus status = AccountSecurityStatus::unavailable;
    const AccountSecurityStatus outcome = run(kProfile, [&](AccountSecurityTransaction& transaction) {
        status = operation(transaction);
        // Commits even when the operation reports a refusal. A later check that nothing was
        // written therefore tests the operation itself, since no rollback could hide a partial
        // write.
        return true;
    });
    EXPECT_EQ(outcome, AccountSecurityStatus::ok);
    return status;
}

std::int64_t AccountStoreTest::count(std::string_view table) const {
    // A table name cannot be a bound parameter, so it is joined into the text. The fallback of -1
    // differs from any real count, so a failed query cannot pass as an empty table.
    return database_.queryInt("SELECT count(*) FROM " + std::string(table)).value_or(-1);
}

void insertOutboxRow(sqlite3* db, std::string_view profile, const AccountOutboundRecord& record) {
    const SensitiveBytes bytes = encodeOutboxRecord(record);
    ASSERT_FALSE(bytes.empty());
    // The statement names no columns, so the eight bindings must follow the table's column order.
    account_store::Query insert(db, "INSERT INTO account_security_outbox VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
    insert.bindText(1, profile);
    insert.bindText(2, record.outboxId);
    insert.bindText(3, record.intent.submissionId);
    insert.bindText(4, record.messageId);
    insert.bindText(5, record.clientId);
    insert.bindInt(6, record.revision);
    insert.bindInt(7, numberOf(record.state));
    insert.bindBlob(8, bytes.bytes());
    insert.run();
}

bool sameKey(const AccountSecurityKey& a, const AccountSecurityKey& b) {
    return a.generation == b.generation && a.state == b.state &&
           std::ranges::equal(a.encryptionKey.bytes(), b.encryptionKey.bytes()) &&
           std::ranges::equal(a.signingKey.bytes(), b.signingKey.bytes());
}

void expectSameSnapshot(const AccountTrustSnapshot& a, const AccountTrustSnapshot& b) {
    EXPECT_EQ(a.userId, b.userId);
    EXPECT_EQ(a.securityId, b.securityId);
    EXPECT_EQ(a.revision, b.revision);
    EXPECT_EQ(a.highWater, b.highWater);
    EXPECT_EQ(a.revoked, b.revoked);
    EXPECT_EQ(a.noticeBaseline, b.noticeBaseline);
    EXPECT_EQ(a.notice, b.notice);
    EXPECT_EQ(a.dismissed, b.dismissed);
    // Fatal, because the loop below indexes both lists. Keys are compared by position, so the same
    // keys in another order count as different.
    ASSERT_EQ(a.keys.size(), b.keys.size());
    for (std::size_t i = 0; i < a.keys.size(); ++i) EXPECT_TRUE(sameKey(a.keys[i], b.keys[i])) << i;
    // Must stop on a mismatch: the dereference of b's pending key below is guarded only by a's.
    ASSERT_EQ(a.pendingKey.has_value(), b.pendingKey.has_value());
    if (a.pendingKey) {
        EXPECT_TRUE(sameKey(*a.pendingKey, *b.pendingKey));
    }
}

}  // namespace vesk::runtime::testing
