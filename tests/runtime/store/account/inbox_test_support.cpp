/*
 * Prepares the database that the inbox and account runtime tests run on, and wraps calls into
 * account transactions. The schema is migrated once into an in-memory database, and each SetUp
 * copies that into the test's own file through SQLite's backup interface. AccountRuntimeTest
 * builds on this: the copy must be there before the store opens the same file, and only then is
 * the first generation opened.
 */
#include "inbox_test_support.h"

#include "core/enum_number.h"
#include "crypto/base64.h"
#include "schema/runtime_migration.h"

#include <memory>

namespace vesk::runtime::testing::inbox {
namespace {

struct ConnectionClose {
    void operator()(sqlite3* connection) const { sqlite3_close(connection); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionClose>;

// One database migrated to the current schema, in memory; every test copies it into its own
// file, so the migration runs once per test program instead of once per test.
sqlite3* migratedTemplate(std::string& reason) {
    // The initializer runs on the first call only, and only then is `reason` written. A failed
    // migration is kept as null and not tried again.
    static const Connection connection = [&reason] {
        sqlite3* opened = nullptr;
        if (sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK ||
            sqlite3_exec(opened, "PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr) != SQLITE_OK ||
            !migrateRuntimeSchema(opened, reason)) {
            // SQLite may hand out a handle even when opening fails, so it is closed on each
            // failing path; closing null does nothing.
            sqlite3_close(opened);
            opened = nullptr;
        }
        return Connection(opened);
    }();
    return connection.get();
}

bool copyInto(sqlite3* source, sqlite3* target) {
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    if (backup == nullptr) return false;
    // A page count of -1 copies the whole source in one step, which then answers SQLITE_DONE. The
    // finish call must follow even a failed step, because it releases the backup.
    const int stepped = sqlite3_backup_step(backup, -1);
    return sqlite3_backup_finish(backup) == SQLITE_OK && stepped == SQLITE_DONE;
}

}  // namespace

std::string base64OfSize(std::size_t size) {
    const Bytes bytes(size, 0x5a);
    return crypto::base64Encode(bytes);
}

void copyMigratedSchema(sqlite3* target) {
    std::string reason;
    sqlite3* source = migratedTemplate(reason);
    ASSERT_NE(source, nullptr) << "migration failed: " << reason;
    ASSERT_TRUE(copyInto(source, target)) << sqlite3_errmsg(target);
}

void InboxDatabaseTest::SetUp() { copyMigratedSchema(db()); }

void AccountRuntimeTest::SetUp() {
    InboxDatabaseTest::SetUp();
    // A failed ASSERT leaves only the function it stands in, so the base failure has to be looked
    // for here.
    if (HasFatalFailure()) return;
    std::string error;
    store_ = SqliteRuntimeStore::open(database_.file().string(), &error);
    ASSERT_NE(store_, nullptr) << error;
    generation_ = lifecycle_.openGeneration().generation;
    ASSERT_EQ(generation_, 1u);
}

AccountSecurityStatus InboxDatabaseTest::committed(
    const std::function<AccountSecurityStatus(AccountSecurityTransaction&)>& operation,
    const MessageMutationApplier& applier) {
    AccountSecurityStatus status = AccountSecurityStatus::unavailable;
    const AccountSecurityStatus outcome = run(
        [&](AccountSecurityTransaction& transaction) {
            status = operation(transaction);
            // Commits whatever `status` says, so a test can look at what a refused operation
            // leaves behind.
            return true;
        },
        applier);
    EXPECT_EQ(outcome, AccountSecurityStatus::ok);
    return status;
}

void InboxDatabaseTest::exec(const std::string& sql) {
    ASSERT_EQ(database_.exec(sql), SQLITE_OK) << sql << ": " << database_.lastError();
}

std::int64_t InboxDatabaseTest::count(std::string_view table) const {
    // A query without a value gives -1, which no real row count can equal.
    return database_.queryInt("SELECT count(*) FROM " + std::string(table)).value_or(-1);
}

}  // namespace vesk::runtime::testing::inbox
