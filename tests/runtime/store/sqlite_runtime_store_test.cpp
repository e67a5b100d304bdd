// Opening the store, its connection settings and its port views. The binding and column rules
// every store operation shares are tested with the statement layer (schema/sqlite_statement_test).
#include "runtime/support/temp_database.h"
#include "schema/sqlite_statement.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vesk::runtime::testing {
namespace {

// Lists each catalogue object as "type|name|sql" on its own line, sorted by type and name, so two
// dumps of an unchanged schema are equal strings. SQLite keeps NULL as the sql of its automatic
// indexes, and NULL would swallow the whole concatenated row, so ifnull turns it into an empty
// string.
std::string catalogueDump(sqlite3* connection) {
    sqlite::Statement statement(connection, "SELECT type || '|' || name || '|' || ifnull(sql, '') FROM sqlite_master "
                                            "ORDER BY type, name;");
    std::string dump;
    while (statement.step() == SQLITE_ROW) {
        dump += statement.columnText(0) + "\n";
    }
    return dump;
}

// Permission bits of `file`, or 0 when stat fails, so a missing file can't pass a comparison with
// 0600. The mask drops the file type bits: 0100600 for a regular file becomes 0600.
mode_t fileMode(const std::filesystem::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

TEST(SqliteRuntimeStoreOpen, EmptyPathIsRefusedBeforeAnythingIsOpened) {
    // Starts non-empty so that the later comparison proves open wrote the reason.
    std::string reason = "unchanged";
    EXPECT_EQ(SqliteRuntimeStore::open("", &reason), nullptr);
    EXPECT_EQ(reason, "empty_sqlite_path");
    EXPECT_EQ(SqliteRuntimeStore::open(""), nullptr);  // no reason asked for
}

TEST(SqliteRuntimeStoreOpen, NewFileIsCreatedOwnerOnlyMigratedAndSwitchedToWal) {
    TempFolder folder;
    const auto file = folder.path() / "runtime.sqlite";
    // Under a mask of 077 a file created with 0644 would also end up as 0600 and the check would
    // prove nothing. The umask belongs to the whole process, so it is put back before the first
    // assertion that can leave the test.
    const mode_t previousMask = ::umask(0);  // the file's mode must not depend on the umask
    std::string reason;
    auto store = SqliteRuntimeStore::open(file.string(), &reason);
    ::umask(previousMask);
    ASSERT_NE(store, nullptr) << reason;
    EXPECT_TRUE(reason.empty());

    sqlite3* connection = store->state().connection;
    EXPECT_EQ(queryInt(connection, "PRAGMA user_version;"), 74);
    EXPECT_EQ(queryText(connection, "PRAGMA journal_mode;"), "wal");
    EXPECT_EQ(fileMode(file), 0600u);
    // The log and shared-memory files appear with the first transaction and take the file's mode.
    ASSERT_TRUE(store->beginTransaction("session"));
    // Ending the transaction leaves both side files in place, because SQLite removes them when the
    // last connection closes; the store is still open here.
    store->rollbackTransaction();
    EXPECT_EQ(fileMode(file.string() + "-wal"), 0600u);
    EXPECT_EQ(fileMode(file.string() + "-shm"), 0600u);
    const std::string schema = catalogueDump(connection);
    EXPECT_NE(schema.find("table|crypto_sessions|"), std::string::npos);
    // Closes the first connection, so the next open starts from the file alone. `connection`
    // dangles from here until it is assigned again.
    store.reset();

    // A second open finds version 74 and changes nothing.
    store = SqliteRuntimeStore::open(file.string(), &reason);
    ASSERT_NE(store, nullptr) << reason;
    connection = store->state().connection;
    EXPECT_EQ(queryInt(connection, "PRAGMA user_version;"), 74);
    // The dump includes the SQL text of each object, so a table dropped and rebuilt differently
    // would show up as well as an added one.
    EXPECT_EQ(catalogueDump(connection), schema);
}

TEST(SqliteRuntimeStoreOpen, FutureSchemaVersionIsRefusedAndTheFileLeftAlone) {
    TempDatabase database;
    // One above the 74 a freshly migrated file carries, the smallest version that counts as
    // future.
    ASSERT_EQ(database.exec("PRAGMA user_version=75;"), SQLITE_OK);
    database.reopen();

    std::string reason;
    EXPECT_EQ(SqliteRuntimeStore::open(database.file().string(), &reason), nullptr);
    EXPECT_EQ(reason, "sqlite_schema_future_version_unsupported");
    EXPECT_EQ(database.queryInt("PRAGMA user_version;"), 75);
    // WAL mode is stored in the database file, so a switch made before the refusal would be
    // visible here; "delete" is SQLite's default.
    EXPECT_EQ(database.queryText("PRAGMA journal_mode;"), "delete");
    EXPECT_EQ(database.queryInt("SELECT count(*) FROM sqlite_master;"), 0);
}

TEST(SqliteRuntimeStoreOpen, UnopenablePathReportsSqlitesMessage) {
    TempFolder folder;
    std::string reason;
    // SQLite creates a missing database file but not a missing folder, so the open fails inside
    // SQLite and its own message comes back as the reason.
    EXPECT_EQ(SqliteRuntimeStore::open((folder.path() / "missing" / "runtime.sqlite").string(), &reason), nullptr);
    EXPECT_EQ(reason, "unable to open database file");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

// SQLite refuses the link itself, so nothing can swap one in after the caller checked the path.
TEST(SqliteRuntimeStoreOpen, ALinkAsTheDatabasePathIsRefusedAndItsTargetLeftAlone) {
    TempFolder folder;
    const std::filesystem::path link = folder.path() / "runtime.sqlite3";
    // Following the dangling link would create its target; following the other would find a
    // zero-byte file, which SQLite takes for a new database and the migration would fill.
    for (const bool targetExists : {false, true}) {
        SCOPED_TRACE(targetExists ? "a link to an empty file" : "a dangling link");
        const std::filesystem::path target = folder.path() / (targetExists ? "empty-target" : "missing-target");
        if (targetExists) {
            // The temporary stream creates the file and closes it at the end of the statement,
            // leaving zero bytes.
            std::ofstream(target.string()).flush();
        }
        // Removes the link itself, not what it points to, so the second pass can create a link
        // under the same name. In the first pass there is nothing to remove.
        std::filesystem::remove(link);
        std::filesystem::create_symlink(target, link);

        std::string reason;
        EXPECT_EQ(SqliteRuntimeStore::open(link.string(), &reason), nullptr);
        EXPECT_FALSE(reason.empty());
        // For the dangling link this means that nothing was created at the target.
        EXPECT_EQ(std::filesystem::exists(target), targetExists);
        if (targetExists) {
            EXPECT_EQ(std::filesystem::file_size(target), 0u) << "no schema written through the link";
        }
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "runtime.sqlite3-wal"));
    }
}

TEST(SqliteRuntimeStoreOpen, ConnectionSettingsAreInPlace) {
    StoreFixture fixture;
    sqlite3* connection = fixture.connection();
    EXPECT_EQ(queryInt(connection, "PRAGMA busy_timeout;"), 5000);
    EXPECT_EQ(queryInt(connection, "PRAGMA synchronous;"), 2);  // FULL
    // SQLite leaves foreign keys off by default and the setting is per connection, so each open
    // has to turn it on.
    EXPECT_EQ(queryInt(connection, "PRAGMA foreign_keys;"), 1);
    // A property of the linked library, not of this connection: 1 means it was built in serialized
    // mode.
    EXPECT_EQ(sqlite3_threadsafe(), 1);
    // Extended result codes stay off: a constraint failure reads exactly 19.
    EXPECT_EQ(sqlite3_exec(connection, "INSERT INTO crypto_sessions(session_key, record) VALUES(X'01', X'');",
                           nullptr, nullptr, nullptr),
              SQLITE_CONSTRAINT);
}

TEST(SqliteRuntimeStoreViews, EveryViewReportsTheStoreItBelongsTo) {
    StoreFixture first;
    StoreFixture second;
    SqliteRuntimeStore& store = first.store();
    const void* identity = &store;
    EXPECT_EQ(store.storageIdentity(), identity);
    // Casting to one of several base classes may shift the pointer, so a view's own address can't
    // serve as identity; each view has to report the address of the store.
    EXPECT_EQ(static_cast<OutboxPreparedStorePort&>(store).storageIdentity(), identity);
    EXPECT_EQ(static_cast<InboundDeliveryStorePort&>(store).storageIdentity(), identity);
    EXPECT_EQ(static_cast<MessageMutationStorePort&>(store).storageIdentity(), identity);
    EXPECT_EQ(static_cast<AuthenticatedMessageMutationStorePort&>(store).storageIdentity(), identity);
    EXPECT_EQ(static_cast<OutboundMessageMutationStorePort&>(store).storageIdentity(), identity);
    EXPECT_NE(second.store().storageIdentity(), identity);
    // A fresh store holds no outbox entry, so completing an unknown id reports false.
    EXPECT_FALSE(static_cast<OutboxCompletionStorePort&>(store).completeOutboxEntryById("outbox-1"));
}

TEST(SqliteRuntimeStoreViews, DestroyingThroughAViewDestroysTheWholeStore) {
    TempFolder folder;
    const auto path = (folder.path() / "runtime.sqlite").string();
    // Ownership moves to a pointer of the view's type, so the delete goes through that base class
    // and depends on its virtual destructor to reach the rest of the store. A failed open gives
    // null here, which the next assertion catches.
    std::unique_ptr<InboundDeliveryStorePort> delivery(SqliteRuntimeStore::open(path).release());
    ASSERT_NE(delivery, nullptr);
    ASSERT_TRUE(delivery->beginTransaction("session"));
    delivery.reset();  // rolls back, releases the lock and closes the connection

    // Opens the same file again after the destruction in mid-transaction, this time to delete
    // through a different view.
    std::unique_ptr<AccountSecurityStorePort> account(SqliteRuntimeStore::open(path).release());
    ASSERT_NE(account, nullptr);
    account.reset();
}

}  // namespace
}  // namespace vesk::runtime::testing
