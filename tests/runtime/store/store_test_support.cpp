/*
 * Opens a migrated store on a temporary file and gives the tests ways to read and write beside its
 * public interface. The writing helpers take the store lock and use the store's own connection, so
 * inside an explicit transaction their rows belong to it. The query helpers take no lock and work
 * on whatever connection they are given. That lets a test compare what the store sees with what a
 * second connection finds committed.
 */
#include "store_test_support.h"

#include "schema/sqlite_statement.h"
#include "store/store_state.h"

#include <gtest/gtest.h>

#include <mutex>
#include <span>
#include <stdexcept>

namespace vesk::runtime::testing {

// The folder member is declared before the store, so it exists before the open and is destroyed
// after the connection has closed.
StoreFixture::StoreFixture() : file_(folder_.databaseFile()) {
    std::string reason;
    store_ = SqliteRuntimeStore::open(file_.string(), &reason);
    if (store_ == nullptr) {
        // A constructor can't use the ASSERT macros, so a failed open is thrown; tests can then
        // rely on store() being non-null until close().
        throw std::runtime_error("store open failed: " + reason);
    }
}

sqlite3* StoreFixture::connection() const {
    return store_->state().connection;
}

std::optional<std::int64_t> queryInt(sqlite3* connection, std::string_view sql) {
    sqlite::Statement statement(connection, sql);
    // A failing statement ends up here just like an empty result, so nullopt doesn't tell the two
    // apart.
    if (statement.step() != SQLITE_ROW || statement.columnIsNull(0)) {
        return std::nullopt;
    }
    return statement.columnInt(0);
}

std::optional<std::string> queryText(sqlite3* connection, std::string_view sql) {
    sqlite::Statement statement(connection, sql);
    if (statement.step() != SQLITE_ROW || statement.columnIsNull(0)) {
        return std::nullopt;
    }
    return statement.columnText(0);
}

bool saveSession(SqliteRuntimeStore& store, std::string_view sessionKey) {
    StoreState& state = store.state();
    std::lock_guard lock(state.storeLock);
    sqlite::Statement statement(state.connection,
                                "INSERT INTO crypto_sessions(session_key, record) VALUES(?1, X'01') "
                                "ON CONFLICT(session_key) DO UPDATE SET record=excluded.record;");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(sessionKey.data());
    if (!statement.bindBytes(1, std::span(bytes, sessionKey.size())) || statement.step() != SQLITE_DONE) {
        return false;
    }
    // Noted after the row is written, so a failed save never counts as the session that
    // commitTransaction requires. Writing the row without this call leaves the transaction unable
    // to commit.
    state.noteCryptoSessionSaved(sessionKey);
    return true;
}

int execOnStore(SqliteRuntimeStore& store, std::string_view sql) {
    StoreState& state = store.state();
    std::lock_guard lock(state.storeLock);
    // Copied into a string because a string_view need not end in the NUL that sqlite3_exec
    // expects.
    return sqlite3_exec(state.connection, std::string(sql).c_str(), nullptr, nullptr, nullptr);
}

int execUnchecked(SqliteRuntimeStore& store, std::string_view sql) {
    StoreState& state = store.state();
    std::lock_guard lock(state.storeLock);
    sqlite3_exec(state.connection, "PRAGMA ignore_check_constraints=ON;", nullptr, nullptr, nullptr);
    // This result is the one returned. The checks come back on whether or not the statement
    // succeeded, and the lock is held throughout, so no other thread's locked write runs without
    // them.
    const int result = sqlite3_exec(state.connection, std::string(sql).c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(state.connection, "PRAGMA ignore_check_constraints=OFF;", nullptr, nullptr, nullptr);
    return result;
}

void recordOneTimePrekeyConsumption(SqliteRuntimeStore& store, const std::string& envelopeId,
                                    const std::string& prekeyId, const std::string& successor, bool unchecked) {
    // The envelope goes in first because the consumption row names it; if it fails, the assertion
    // returns before the second insert. The prekey ids are pasted unquoted, which is what lets
    // "NULL" or a number pass as SQL.
    ASSERT_EQ(execOnStore(store, "INSERT INTO inbound_envelopes(envelope_id, conversation_id, sender_user_id,"
                                 " sender_device_id, recipient_user_id, recipient_device_id, ciphertext,"
                                 " ciphertext_format, received_at, state, generation, delivery_ack_pending) VALUES('" +
                                     envelopeId + "', 'c', 'su', 'sd', 'ru', 'rd', X'01', 'f', '2024-01-01T00:00:00Z',"
                                     " 1, 1, 1);"),
              SQLITE_OK);
    const std::string consumption = "INSERT INTO local_one_time_prekey_consumptions(envelope_id, prekey_id,"
                                    " successor_prekey_id) VALUES('" + envelopeId + "', " + prekeyId + ", " +
                                    successor + ");";
    ASSERT_EQ(unchecked ? execUnchecked(store, consumption) : execOnStore(store, consumption), SQLITE_OK);
}

std::int64_t sessionCount(SqliteRuntimeStore& store) {
    // A count is never NULL, so -1 means that the query failed and can't be taken for an empty
    // table.
    return queryInt(store.state().connection, "SELECT count(*) FROM crypto_sessions;").value_or(-1);
}

std::int64_t committedSessionCount(const std::filesystem::path& file) {
    sqlite3* reader = nullptr;
    std::int64_t count = -1;
    // A separate connection doesn't see uncommitted rows of the store, so a row that counts here
    // was really committed.
    if (sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        count = queryInt(reader, "SELECT count(*) FROM crypto_sessions;").value_or(-1);
    }
    // Also runs after a failed open, since SQLite usually hands out a handle even then; closing a
    // null handle does nothing.
    sqlite3_close(reader);
    return count;
}

}  // namespace vesk::runtime::testing
