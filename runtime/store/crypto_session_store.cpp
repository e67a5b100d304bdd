// Crypto sessions: the crypto core's serialized session states, keyed by opaque session key.
#include "crypto/core.h"
#include "schema/sqlite_statement.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"

#include <climits>
#include <mutex>

namespace vesk::runtime {
namespace {

// The key's bytes as they are; bound as a BLOB, so a key stored as TEXT never matches.
std::span<const std::uint8_t> sessionKeyBytes(std::string_view sessionKey) {
    return {reinterpret_cast<const std::uint8_t*>(sessionKey.data()), sessionKey.size()};
}

bool sessionKeyBindable(std::string_view sessionKey) {
    return !sessionKey.empty() && sessionKey.size() <= static_cast<std::size_t>(INT_MAX);
}

}  // namespace

RecordLoadStatus SqliteRuntimeStore::loadCryptoSession(std::string_view sessionKey, std::vector<std::uint8_t>& record) {
    crypto::secureWipe(record.data(), record.size());  // whatever the caller left there may be key material
    record.clear();
    if (!sessionKeyBindable(sessionKey)) {
        return RecordLoadStatus::failed;
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    sqlite::Statement statement(state.connection, "SELECT record FROM crypto_sessions WHERE session_key = ?1;");
    if (!statement.bindBytes(1, sessionKeyBytes(sessionKey))) {
        return RecordLoadStatus::failed;
    }
    const int step = statement.step();
    if (step == SQLITE_DONE) {
        return RecordLoadStatus::none;
    }
    // A record is only ever written as a non-empty BLOB; anything else is not a session state.
    if (step != SQLITE_ROW || statement.columnType(0) != SQLITE_BLOB) {
        return RecordLoadStatus::failed;
    }
    record = statement.columnBytes(0);
    return record.empty() ? RecordLoadStatus::failed : RecordLoadStatus::found;
}

CryptoSessionSave SqliteRuntimeStore::saveCryptoSession(std::string_view sessionKey,
                                                        std::span<const std::uint8_t> record) {
    if (!sessionKeyBindable(sessionKey) || record.empty()) {
        return CryptoSessionSave::failed;
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    if (!state.ownedByCallingThread()) {
        return CryptoSessionSave::failed;
    }
    sqlite::Statement statement(state.connection,
                                "INSERT INTO crypto_sessions(session_key, record) VALUES(?1, ?2)"
                                " ON CONFLICT(session_key) DO UPDATE SET record = excluded.record;");
    if (!statement.bindBytes(1, sessionKeyBytes(sessionKey)) || !statement.bindBytes(2, record) ||
        statement.step() != SQLITE_DONE) {
        return CryptoSessionSave::failed;
    }
    // Only the session the transaction was begun for counts towards its commit.
    state.noteCryptoSessionSaved(sessionKey);
    return CryptoSessionSave::saved;
}

}  // namespace vesk::runtime
