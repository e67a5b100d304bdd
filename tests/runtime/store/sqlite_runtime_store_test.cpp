// Opening the store, its connection settings, its port views, and the binding and column rules
// every store operation shares.
#include "runtime/support/temp_database.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_statement.h"
#include "store/store_state.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

std::string schemaDump(sqlite3* connection) {
    sqlite::Statement statement(connection, "SELECT type || '|' || name || '|' || ifnull(sql, '') FROM sqlite_master "
                                            "ORDER BY type, name;");
    std::string dump;
    while (statement.step() == SQLITE_ROW) {
        dump += statement.columnText(0) + "\n";
    }
    return dump;
}

mode_t fileMode(const std::filesystem::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

TEST(SqliteRuntimeStoreOpen, EmptyPathIsRefusedBeforeAnythingIsOpened) {
    std::string reason = "unchanged";
    EXPECT_EQ(SqliteRuntimeStore::open("", &reason), nullptr);
    EXPECT_EQ(reason, "empty_sqlite_path");
    EXPECT_EQ(SqliteRuntimeStore::open(""), nullptr);  // no reason asked for
}

TEST(SqliteRuntimeStoreOpen, NewFileIsCreatedOwnerOnlyMigratedAndSwitchedToWal) {
    TempFolder folder;
    const auto file = folder.path() / "runtime.sqlite";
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
    store->rollbackTransaction();
    EXPECT_EQ(fileMode(file.string() + "-wal"), 0600u);
    EXPECT_EQ(fileMode(file.string() + "-shm"), 0600u);
    const std::string schema = schemaDump(connection);
    EXPECT_NE(schema.find("table|crypto_sessions|"), std::string::npos);
    store.reset();

    // A second open finds version 74 and changes nothing.
    store = SqliteRuntimeStore::open(file.string(), &reason);
    ASSERT_NE(store, nullptr) << reason;
    connection = store->state().connection;
    EXPECT_EQ(queryInt(connection, "PRAGMA user_version;"), 74);
    EXPECT_EQ(schemaDump(connection), schema);
}

TEST(SqliteRuntimeStoreOpen, FutureSchemaVersionIsRefusedAndTheFileLeftAlone) {
    TempDatabase database;
    ASSERT_EQ(database.exec("PRAGMA user_version=75;"), SQLITE_OK);
    database.reopen();

    std::string reason;
    EXPECT_EQ(SqliteRuntimeStore::open(database.file().string(), &reason), nullptr);
    EXPECT_EQ(reason, "sqlite_schema_future_version_unsupported");
    EXPECT_EQ(database.queryInt("PRAGMA user_version;"), 75);
    EXPECT_EQ(database.queryText("PRAGMA journal_mode;"), "delete");
    EXPECT_EQ(database.queryInt("SELECT count(*) FROM sqlite_master;"), 0);
}

TEST(SqliteRuntimeStoreOpen, UnopenablePathReportsSqlitesMessage) {
    TempFolder folder;
    std::string reason;
    EXPECT_EQ(SqliteRuntimeStore::open((folder.path() / "missing" / "runtime.sqlite").string(), &reason), nullptr);
    EXPECT_EQ(reason, "unable to open database file");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

TEST(SqliteRuntimeStoreOpen, ConnectionSettingsAreInPlace) {
    StoreFixture fixture;
    sqlite3* connection = fixture.connection();
    EXPECT_EQ(queryInt(connection, "PRAGMA busy_timeout;"), 5000);
    EXPECT_EQ(queryInt(connection, "PRAGMA synchronous;"), 2);  // FULL
    EXPECT_EQ(queryInt(connection, "PRAGMA foreign_keys;"), 1);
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
    EXPECT_EQ(static_cast<OutboxPreparedStorePort&>(store).storageIdentity(), identity);
    EXPECT_EQ(static_cast<InboundDeliveryStorePort&>(store).storageIdentity(), identity);
    EXPECT_EQ(static_cast<MessageMutationStorePort&>(store).storageIdentity(), identity);
    EXPECT_EQ(static_cast<AuthenticatedMessageMutationStorePort&>(store).storageIdentity(), identity);
    EXPECT_EQ(static_cast<OutboundMessageMutationStorePort&>(store).storageIdentity(), identity);
    EXPECT_NE(second.store().storageIdentity(), identity);
    EXPECT_FALSE(static_cast<OutboxCompletionStorePort&>(store).completeOutboxEntryById("outbox-1"));
}

TEST(SqliteRuntimeStoreViews, DestroyingThroughAViewDestroysTheWholeStore) {
    TempFolder folder;
    const auto path = (folder.path() / "runtime.sqlite").string();
    std::unique_ptr<InboundDeliveryStorePort> delivery(SqliteRuntimeStore::open(path).release());
    ASSERT_NE(delivery, nullptr);
    ASSERT_TRUE(delivery->beginTransaction("session"));
    delivery.reset();  // rolls back, releases the lock and closes the connection

    std::unique_ptr<AccountSecurityStorePort> account(SqliteRuntimeStore::open(path).release());
    ASSERT_NE(account, nullptr);
    account.reset();
}

// Bindings and column reads, on a scratch table of a plain database.
class SqliteRuntimeStoreBinding : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(database.exec("CREATE TABLE values_table(id INTEGER PRIMARY KEY, value);"), SQLITE_OK);
    }

    // Binds one value with `bind` into a new row; answers typeof(value) || ':' || quote(value).
    template <typename Bind>
    std::optional<std::string> stored(Bind bind) {
        sqlite::Statement insert(database.db(), "INSERT INTO values_table(value) VALUES(?1);");
        if (!bind(insert) || insert.step() != SQLITE_DONE) {
            return std::nullopt;
        }
        return database.queryText("SELECT typeof(value) || ':' || quote(value) FROM values_table "
                                  "WHERE id = last_insert_rowid();");
    }

    TempDatabase database;
};

TEST_F(SqliteRuntimeStoreBinding, ValuesAreBoundInTheirStorageClass) {
    const std::vector<std::uint8_t> bytes{0x00, 0xFF};
    EXPECT_EQ(stored([](auto& s) { return sqlite::bindBytes(s, 1, {}); }), "blob:X''");
    EXPECT_EQ(stored([&](auto& s) { return sqlite::bindBytes(s, 1, bytes); }), "blob:X'00FF'");
    EXPECT_EQ(stored([](auto& s) { return sqlite::bindOptionalText(s, 1, std::nullopt); }), "null:NULL");
    EXPECT_EQ(stored([](auto& s) { return sqlite::bindOptionalText(s, 1, std::string()); }), "text:''");
    EXPECT_EQ(stored([](auto& s) { return sqlite::bindInt64(s, 1, INT64_MAX); }),
              "integer:9223372036854775807");
    EXPECT_EQ(stored([](auto& s) { return sqlite::bindInt32(s, 1, -7); }), "integer:-7");
    EXPECT_EQ(stored([](auto& s) { return sqlite::bindTimestamp(s, 1, "2024-02-03T04:05:06.7Z"); }),
              "text:'2024-02-03T04:05:06.700000Z'");
    EXPECT_EQ(stored([](auto& s) { return sqlite::bindTimestamp(s, 1, "2024-02-03 04:05:06"); }), std::nullopt);
    EXPECT_EQ(database.queryInt("SELECT count(*) FROM values_table;"), 7);
}

TEST_F(SqliteRuntimeStoreBinding, ColumnsReadNullAndEmptyAsTheRulesSay) {
    sqlite::Statement row(database.db(), "SELECT NULL, '', 'x', X'', NULL, X'0102';");
    ASSERT_EQ(row.step(), SQLITE_ROW);
    EXPECT_EQ(sqlite::columnOptionalText(row, 0), std::nullopt);
    EXPECT_EQ(sqlite::columnOptionalText(row, 1), std::string());
    EXPECT_EQ(sqlite::columnOptionalText(row, 2), "x");
    EXPECT_TRUE(sqlite::columnBytes(row, 3).empty());
    EXPECT_TRUE(sqlite::columnBytes(row, 4).empty());
    EXPECT_EQ(sqlite::columnBytes(row, 5), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(sqlite::columnType(row, 3), SQLITE_BLOB);
}

TEST_F(SqliteRuntimeStoreBinding, ExactlyOneChangedRowCountsMatchedRows) {
    ASSERT_EQ(database.exec("INSERT INTO values_table(id, value) VALUES(1, 'a'), (2, 'a');"), SQLITE_OK);
    struct Case {
        const char* sql;
        bool one;
    };
    for (const Case& c : {Case{"UPDATE values_table SET value = 'a' WHERE id = 1;", true},
                          Case{"UPDATE values_table SET value = 'b' WHERE id = 3;", false},
                          Case{"UPDATE values_table SET value = 'c';", false}}) {
        ASSERT_EQ(database.exec(c.sql), SQLITE_OK) << c.sql;
        EXPECT_EQ(sqlite::changedExactlyOneRow(database.db()), c.one) << c.sql;
    }
    EXPECT_FALSE(sqlite::changedExactlyOneRow(nullptr));
}

}  // namespace
}  // namespace vesk::runtime::testing
