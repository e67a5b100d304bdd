// Small helpers of the store tests: a store over a fresh database file, one-value queries, and
// the crypto-session write an explicit transaction exists for.
#pragma once

#include "runtime/support/temp_database.h"
#include "store/sqlite_runtime_store.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::runtime::testing {

// A store opened on "runtime.sqlite" in a fresh temporary folder.
class StoreFixture {
public:
    StoreFixture();

    const std::filesystem::path& file() const { return file_; }
    SqliteRuntimeStore& store() const { return *store_; }
    sqlite3* connection() const;
    // Destroys the store (on the calling thread).
    void close() { store_.reset(); }

private:
    TempFolder folder_;
    std::filesystem::path file_;
    std::unique_ptr<SqliteRuntimeStore> store_;
};

// The first column of the single row `sql` returns on `connection`; nothing for no row or NULL.
std::optional<std::int64_t> queryInt(sqlite3* connection, std::string_view sql);
std::optional<std::string> queryText(sqlite3* connection, std::string_view sql);

// What the crypto-session save does inside an explicit transaction: upserts the session row and
// lets the bookkeeping see its key. True when the row was written.
bool saveSession(SqliteRuntimeStore& store, std::string_view sessionKey);

// Runs `sql` on the store's connection under its lock; SQLITE_OK on success.
int execOnStore(SqliteRuntimeStore& store, std::string_view sql);

// As execOnStore, with CHECK constraints off for the statement, to store rows the schema would
// refuse (rows another writer or a damaged file could leave).
int execUnchecked(SqliteRuntimeStore& store, std::string_view sql);

// The rows the inbound commit leaves for envelope `envelopeId` that used one-time prekey
// `prekeyId` (SQL values, "NULL" for no successor); `unchecked` stores values the schema refuses.
void recordOneTimePrekeyConsumption(SqliteRuntimeStore& store, const std::string& envelopeId,
                                    const std::string& prekeyId, const std::string& successor = "NULL",
                                    bool unchecked = false);

// Number of crypto session rows the store's connection sees.
std::int64_t sessionCount(SqliteRuntimeStore& store);

// Number of crypto session rows in the committed file, read through a separate connection.
std::int64_t committedSessionCount(const std::filesystem::path& file);

}  // namespace vesk::runtime::testing
