#include "store_test_support.h"

#include "schema/sqlite_statement.h"
#include "store_probe.h"

#include <gtest/gtest.h>

#include <span>
#include <stdexcept>

namespace vesk::runtime::testing {

StoreFixture::StoreFixture() : file_(folder_.path() / "runtime.sqlite") {
    std::string reason;
    store_ = SqliteRuntimeStore::open(file_.string(), &reason);
    if (store_ == nullptr) {
        throw std::runtime_error("store open failed: " + reason);
    }
}

sqlite3* StoreFixture::connection() const {
    return SqliteRuntimeStoreProbe::connection(*store_);
}

std::optional<std::int64_t> queryInt(sqlite3* connection, std::string_view sql) {
    sqlite::Statement statement(connection, sql);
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
    StoreState& state = SqliteRuntimeStoreProbe::state(store);
    std::lock_guard lock(state.storeLock);
    sqlite::Statement statement(state.connection,
                                "INSERT INTO crypto_sessions(session_key, record) VALUES(?1, X'01') "
                                "ON CONFLICT(session_key) DO UPDATE SET record=excluded.record;");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(sessionKey.data());
    if (!statement.bindBytes(1, std::span(bytes, sessionKey.size())) || statement.step() != SQLITE_DONE) {
        return false;
    }
    state.noteCryptoSessionSaved(sessionKey);
    return true;
}

std::int64_t sessionCount(SqliteRuntimeStore& store) {
    return queryInt(SqliteRuntimeStoreProbe::connection(store), "SELECT count(*) FROM crypto_sessions;").value_or(-1);
}

std::int64_t committedSessionCount(const std::filesystem::path& file) {
    sqlite3* reader = nullptr;
    std::int64_t count = -1;
    if (sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        count = queryInt(reader, "SELECT count(*) FROM crypto_sessions;").value_or(-1);
    }
    sqlite3_close(reader);
    return count;
}

}  // namespace vesk::runtime::testing
