// Session identity bindings: the identity key (and its trust revision) each crypto session was
// authorised for. Inserted once per session key, their revision advanced, and blocked one by one
// or for a whole remote device; never unblocked.
//
// The writes are refused while an explicit transaction is open, except the insert's
// in-transaction form, which runs only inside the explicit transaction the calling thread owns;
// the load runs inside or outside one. Arguments are checked before the store lock is taken.
#include "core/enum_number.h"
#include "schema/sqlite_statement.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"
#include "store/store_transaction_forms.h"

#include <climits>
#include <limits>
#include <mutex>
#include <span>

namespace vesk::runtime {
namespace {

constexpr char kInvalidSessionKey[] = "invalid_session_key";
constexpr char kCorruptBindingRecord[] = "corrupt_binding_record";
constexpr char kBindingLoadFailed[] = "binding_load_failed";

constexpr std::int64_t kMaxBindingRevision = std::numeric_limits<std::int64_t>::max();

// The rows whose state and reason pair up: (0, 0) or (1, 1..5), both stored as integers. The same
// rule as isValidBindingStatePair, in SQL.
#define VESK_VALID_BINDING_PAIR \
    "typeof(state)='integer' AND typeof(block_reason)='integer' AND ((state=0 AND block_reason=0)" \
    " OR (state=1 AND block_reason BETWEEN 1 AND 5))"

// The key's bytes as they are; bound as a BLOB, so a key stored as TEXT never matches.
std::span<const std::uint8_t> bindingKeyBytes(std::string_view sessionKey) {
    return {reinterpret_cast<const std::uint8_t*>(sessionKey.data()), sessionKey.size()};
}

bool bindingKeyBindable(std::string_view sessionKey) {
    return !sessionKey.empty() && sessionKey.size() <= static_cast<std::size_t>(INT_MAX);
}

SessionIdentityBindingLoadResult bindingLoadFailed(const char* reason) {
    return {RecordLoadStatus::failed, std::nullopt, reason};
}

// The current row of the load's select as a binding, or nothing when it breaks a rule.
std::optional<SessionIdentityBinding> bindingOf(const sqlite::Statement& row, std::string_view sessionKey) {
    if (row.columnType(0) != SQLITE_BLOB) return std::nullopt;
    for (int column = 1; column <= 3; ++column) {
        if (row.columnType(column) != SQLITE_TEXT) return std::nullopt;
    }
    const std::optional<std::int64_t> revision = row.integerColumnIn(4, 1, kMaxBindingRevision);
    const std::optional<std::int64_t> state = row.integerColumnIn(5, 0, 1);
    const std::optional<std::int64_t> reason = row.integerColumnIn(6, 0, numberOf(BindingBlockReason::bindingConflict));
    if (!revision || !state || !reason || !isValidBindingStatePair(*state, *reason)) return std::nullopt;
    const sqlite::ColumnBytes key = row.columnView(0);
    SessionIdentityBinding binding{std::string(reinterpret_cast<const char*>(key.data), key.size),
                                   row.columnText(1),
                                   row.columnText(2),
                                   row.columnText(3),
                                   static_cast<std::uint64_t>(*revision),
                                   static_cast<SessionBindingState>(*state),
                                   static_cast<BindingBlockReason>(*reason)};
    if (key.data == nullptr || binding.sessionKey != sessionKey || !binding.isValid()) return std::nullopt;
    return binding;
}

// Inserts a valid binding unless its session key has one; `inserted` tells which.
bool insertBinding(sqlite3* connection, const SessionIdentityBinding& binding, bool& inserted) {
    // The foreign key refuses a binding whose device has no trust row.
    sqlite::Statement insert(connection,
                             "INSERT INTO session_identity_binding(session_key, remote_user_number,"
                             " remote_device_id, authorized_identity_public_key, authorized_trust_revision,"
                             " state, block_reason) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                             " ON CONFLICT(session_key) DO NOTHING;");
    insert.bindBytes(1, bindingKeyBytes(binding.sessionKey));
    insert.bindText(2, binding.remoteUserNumber);
    insert.bindText(3, binding.remoteDeviceId);
    insert.bindText(4, binding.authorizedIdentityPublicKey);
    insert.bindInt64(5, static_cast<std::int64_t>(binding.authorizedTrustRevision));
    insert.bindInt64(6, numberOf(binding.state));
    insert.bindInt64(7, numberOf(binding.blockReason));
    if (insert.step() != SQLITE_DONE) return false;
    inserted = sqlite::changedExactlyOneRow(connection);
    return true;
}

}  // namespace

SessionIdentityBindingLoadResult SqliteRuntimeStore::loadSessionIdentityBinding(std::string_view sessionKey) {
    if (!bindingKeyBindable(sessionKey)) return bindingLoadFailed(kInvalidSessionKey);
    std::lock_guard lock(state_->storeLock);
    sqlite::Statement select(state_->connection,
                             "SELECT session_key, remote_user_number, remote_device_id,"
                             " authorized_identity_public_key, authorized_trust_revision, state, block_reason"
                             " FROM session_identity_binding WHERE session_key=?1;");
    select.bindBytes(1, bindingKeyBytes(sessionKey));
    const int step = select.step();
    if (step == SQLITE_DONE) return {RecordLoadStatus::none, std::nullopt, {}};
    if (step != SQLITE_ROW) return bindingLoadFailed(kBindingLoadFailed);
    std::optional<SessionIdentityBinding> binding = bindingOf(select, sessionKey);
    if (!binding) return bindingLoadFailed(kCorruptBindingRecord);
    return {RecordLoadStatus::found, std::move(binding), {}};
}

BindingInsert SqliteRuntimeStore::insertSessionIdentityBinding(const SessionIdentityBinding& binding) {
    if (!binding.isValid() || !bindingKeyBindable(binding.sessionKey)) return BindingInsert::failed;
    bool inserted = false;
    const SelfContainedWrite outcome = runSelfContainedWrite(
        *state_, [&](sqlite3* connection) { return insertBinding(connection, binding, inserted); });
    if (outcome != SelfContainedWrite::committed) return BindingInsert::failed;
    return inserted ? BindingInsert::inserted : BindingInsert::alreadyBound;
}

BindingInsert SqliteRuntimeStore::insertSessionIdentityBindingInTransaction(const SessionIdentityBinding& binding) {
    if (!binding.isValid() || !bindingKeyBindable(binding.sessionKey)) return BindingInsert::failed;
    bool inserted = false;
    if (!runOwnedTransactionWrite(*state_,
                                  [&](sqlite3* connection) { return insertBinding(connection, binding, inserted); })) {
        return BindingInsert::failed;
    }
    return inserted ? BindingInsert::inserted : BindingInsert::alreadyBound;
}

bool SqliteRuntimeStore::blockSessionIdentityBinding(std::string_view sessionKey, std::uint32_t reason) {
    if (!bindingKeyBindable(sessionKey) || !isBlockingReason(reason)) return false;
    std::lock_guard lock(state_->storeLock);
    if (state_->transactionOpen.load()) return false;
    // One statement in autocommit; an already blocked binding takes the new reason.
    sqlite::Statement update(state_->connection,
                             "UPDATE session_identity_binding SET state=1, block_reason=?1"
                             " WHERE session_key=?2 AND " VESK_VALID_BINDING_PAIR ";");
    update.bindInt64(1, reason);
    update.bindBytes(2, bindingKeyBytes(sessionKey));
    return update.step() == SQLITE_DONE && sqlite::changedExactlyOneRow(state_->connection);
}

bool SqliteRuntimeStore::advanceBindingTrustRevision(std::string_view sessionKey, std::string_view identityPublicKey,
                                                     std::int64_t revision) {
    if (!bindingKeyBindable(sessionKey) || identityPublicKey.empty() || revision < 1) return false;
    const SelfContainedWrite outcome = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        {
            sqlite::Statement update(connection,
                                     "UPDATE session_identity_binding SET authorized_trust_revision=?3"
                                     " WHERE session_key=?1 AND authorized_identity_public_key=?2"
                                     " AND authorized_trust_revision < ?3 AND " VESK_VALID_BINDING_PAIR ";");
            update.bindBytes(1, bindingKeyBytes(sessionKey));
            update.bindText(2, identityPublicKey);
            update.bindInt64(3, revision);
            if (update.step() != SQLITE_DONE) return false;
            if (sqlite::changedExactlyOneRow(connection)) return true;
        }
        // Nothing raised: true only when the binding already stands at this revision or beyond.
        sqlite::Statement select(connection,
                                 "SELECT authorized_identity_public_key, authorized_trust_revision, state,"
                                 " block_reason FROM session_identity_binding WHERE session_key=?1;");
        select.bindBytes(1, bindingKeyBytes(sessionKey));
        if (select.step() != SQLITE_ROW || select.columnType(0) != SQLITE_TEXT) return false;
        const std::optional<std::int64_t> stored = select.integerColumnIn(1, 1, kMaxBindingRevision);
        const std::optional<std::int64_t> state = select.integerColumnIn(2, 0, 1);
        const std::optional<std::int64_t> reason =
            select.integerColumnIn(3, 0, numberOf(BindingBlockReason::bindingConflict));
        return select.columnText(0) == identityPublicKey && stored && *stored >= revision && state && reason &&
               isValidBindingStatePair(*state, *reason);
    });
    return outcome == SelfContainedWrite::committed;
}

bool SqliteRuntimeStore::blockRemoteDeviceBindings(std::string_view remoteUserNumber, std::string_view remoteDeviceId,
                                                   std::uint32_t reason) {
    if (!isValidTrustKey(remoteUserNumber, remoteDeviceId) || !isBlockingReason(reason)) return false;
    const SelfContainedWrite outcome = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        {
            // A binding outside the state rules stops the whole block.
            sqlite::Statement count(connection,
                                    "SELECT count(*) FROM session_identity_binding WHERE remote_user_number=?1"
                                    " AND remote_device_id=?2 AND NOT (" VESK_VALID_BINDING_PAIR ");");
            count.bindText(1, remoteUserNumber);
            count.bindText(2, remoteDeviceId);
            if (count.step() != SQLITE_ROW || count.integerColumnIn(0, 0, 0) != std::optional<std::int64_t>(0)) {
                return false;
            }
        }
        sqlite::Statement update(connection,
                                 "UPDATE session_identity_binding SET state=1, block_reason=?3"
                                 " WHERE remote_user_number=?1 AND remote_device_id=?2;");
        update.bindText(1, remoteUserNumber);
        update.bindText(2, remoteDeviceId);
        update.bindInt64(3, reason);
        return update.step() == SQLITE_DONE;
    });
    return outcome == SelfContainedWrite::committed;
}

#undef VESK_VALID_BINDING_PAIR

}  // namespace vesk::runtime
