// Remote identity trust rows: read by (user number, device id), inserted once per device (or only
// for a user's first device), and their key and state replaced by compare-and-set on the expected
// key and revision, each replacement raising the revision by exactly one.
//
// The writes are self-contained ("BEGIN IMMEDIATE;" ... "COMMIT;") and refused while an explicit
// transaction is open, except the first-device insert's in-transaction form, which runs only
// inside the explicit transaction the calling thread owns; the load runs inside or outside one. Arguments are checked before the
// store lock is taken.
#include "core/enum_number.h"
#include "core/text_values.h"
#include "schema/sqlite_statement.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"
#include "store/store_transaction_forms.h"

#include <limits>
#include <mutex>

namespace vesk::runtime {
namespace {

constexpr char kInvalidTrustKey[] = "invalid_trust_key";
constexpr char kCorruptTrustRecord[] = "corrupt_trust_record";
constexpr char kTrustLoadFailed[] = "trust_load_failed";

constexpr std::int64_t kMaxTrustRevision = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMaxTrustState = numberOf(RemoteIdentityTrustState::pendingVerification);

RemoteIdentityLoadResult trustLoadFailed(const char* reason) {
    return {RecordLoadStatus::failed, std::nullopt, reason};
}

// Binds (user number, device id, key, state, revision) of a valid record from ?1.
bool bindRecord(sqlite::Statement& statement, const RemoteIdentityRecord& record) {
    return statement.bindText(1, record.remoteUserNumber) && statement.bindText(2, record.remoteDeviceId) &&
           statement.bindText(3, record.identityPublicKey) && statement.bindInt64(4, numberOf(record.state)) &&
           statement.bindInt64(5, static_cast<std::int64_t>(record.revision));
}

bool insertRecord(sqlite3* connection, const RemoteIdentityRecord& record, bool& inserted) {
    sqlite::Statement insert(connection,
                             "INSERT INTO remote_identity_trust(remote_user_number, remote_device_id,"
                             " identity_public_key, state, revision) VALUES(?1, ?2, ?3, ?4, ?5)"
                             " ON CONFLICT(remote_user_number, remote_device_id) DO NOTHING;");
    if (!bindRecord(insert, record) || insert.step() != SQLITE_DONE) return false;
    inserted = sqlite::changedExactlyOneRow(connection);
    return true;
}

// Inserts the record only when its user number has no trust row for any device.
bool insertFirstDeviceRecord(sqlite3* connection, const RemoteIdentityRecord& record, bool& inserted) {
    {
        sqlite::Statement select(connection, "SELECT 1 FROM remote_identity_trust WHERE remote_user_number=?1;");
        select.bindText(1, record.remoteUserNumber);
        const int step = select.step();
        if (step == SQLITE_ROW) return true;  // the user already has a trusted device
        if (step != SQLITE_DONE) return false;
    }
    return insertRecord(connection, record, inserted);
}

TrustRowInsert insertAnswer(SelfContainedWrite outcome, bool inserted) {
    if (outcome != SelfContainedWrite::committed) return TrustRowInsert::failed;
    return inserted ? TrustRowInsert::inserted : TrustRowInsert::notInserted;
}

// What the row of the replaced key holds when the compare-and-set changed nothing. False (the
// transaction rolls back) for a row outside the rules or a failed statement.
bool classifyUnreplaced(sqlite3* connection, const RemoteIdentityRecord& next, std::string_view expectedKey,
                        std::int64_t expectedRevision, RemoteIdentityKeyReplace& answer) {
    sqlite::Statement select(connection,
                             "SELECT identity_public_key, revision, state FROM remote_identity_trust"
                             " WHERE remote_user_number=?1 AND remote_device_id=?2;");
    select.bindText(1, next.remoteUserNumber);
    select.bindText(2, next.remoteDeviceId);
    const int step = select.step();
    if (step == SQLITE_DONE) {
        answer = RemoteIdentityKeyReplace::notFound;
        return true;
    }
    if (step != SQLITE_ROW || select.columnType(0) != SQLITE_TEXT) return false;
    const std::optional<std::int64_t> revision = select.integerColumnIn(1, 1, kMaxTrustRevision);
    // A row waiting for verification is never classified: only a replacement may move it.
    const std::optional<std::int64_t> state = select.integerColumnIn(2, 0, numberOf(RemoteIdentityTrustState::revoked));
    if (!revision || !state) return false;
    if (select.columnText(0) != expectedKey) {
        answer = RemoteIdentityKeyReplace::keyMoved;
    } else if (*revision == expectedRevision) {
        answer = RemoteIdentityKeyReplace::failed;
    } else {
        answer = RemoteIdentityKeyReplace::revisionMoved;
    }
    return true;
}

}  // namespace

RemoteIdentityLoadResult SqliteRuntimeStore::loadRemoteIdentityTrust(const RemoteIdentityRecord& key) {
    if (!isValidTrustKey(key.remoteUserNumber, key.remoteDeviceId)) return trustLoadFailed(kInvalidTrustKey);
    std::lock_guard lock(state_->storeLock);
    sqlite::Statement select(state_->connection,
                             "SELECT remote_user_number, remote_device_id, identity_public_key, state, revision"
                             " FROM remote_identity_trust WHERE remote_user_number=?1 AND remote_device_id=?2;");
    select.bindText(1, key.remoteUserNumber);
    select.bindText(2, key.remoteDeviceId);
    const int step = select.step();
    if (step == SQLITE_DONE) return {RecordLoadStatus::none, std::nullopt, {}};
    if (step != SQLITE_ROW) return trustLoadFailed(kTrustLoadFailed);
    for (int column = 0; column < 3; ++column) {
        if (select.columnType(column) != SQLITE_TEXT) return trustLoadFailed(kCorruptTrustRecord);
    }
    const std::optional<std::int64_t> state = select.integerColumnIn(3, 0, kMaxTrustState);
    const std::optional<std::int64_t> revision = select.integerColumnIn(4, 1, kMaxTrustRevision);
    if (!state || !revision) return trustLoadFailed(kCorruptTrustRecord);
    RemoteIdentityRecord record{select.columnText(0), select.columnText(1), select.columnText(2),
                                static_cast<RemoteIdentityTrustState>(*state), static_cast<std::uint64_t>(*revision)};
    if (!record.isValid() || record.remoteUserNumber != key.remoteUserNumber ||
        record.remoteDeviceId != key.remoteDeviceId) {
        return trustLoadFailed(kCorruptTrustRecord);
    }
    return {RecordLoadStatus::found, std::move(record), {}};
}

TrustRowInsert SqliteRuntimeStore::saveRemoteIdentityTrust(const RemoteIdentityRecord& record) {
    if (!record.isValid()) return TrustRowInsert::failed;
    bool inserted = false;
    const SelfContainedWrite outcome = runSelfContainedWrite(
        *state_, [&](sqlite3* connection) { return insertRecord(connection, record, inserted); });
    return insertAnswer(outcome, inserted);
}

TrustRowInsert SqliteRuntimeStore::insertRemoteIdentityTrustIfAbsent(const RemoteIdentityRecord& record) {
    if (!record.isValid()) return TrustRowInsert::failed;
    bool inserted = false;
    const SelfContainedWrite outcome = runSelfContainedWrite(
        *state_, [&](sqlite3* connection) { return insertFirstDeviceRecord(connection, record, inserted); });
    return insertAnswer(outcome, inserted);
}

TrustRowInsert SqliteRuntimeStore::insertRemoteIdentityTrustIfAbsentInTransaction(const RemoteIdentityRecord& record) {
    if (!record.isValid()) return TrustRowInsert::failed;
    bool inserted = false;
    const bool written = runOwnedTransactionWrite(
        *state_, [&](sqlite3* connection) { return insertFirstDeviceRecord(connection, record, inserted); });
    return insertAnswer(written ? SelfContainedWrite::committed : SelfContainedWrite::refused, inserted);
}

RemoteIdentityKeyReplace SqliteRuntimeStore::replaceRemoteIdentityKey(const RemoteIdentityRecord& next,
                                                                      std::string_view expectedKey,
                                                                      std::uint64_t expectedRevision) {
    if (!next.isValid() || expectedKey.empty() || expectedRevision < 1 ||
        expectedRevision >= static_cast<std::uint64_t>(kMaxTrustRevision) || next.revision != expectedRevision + 1) {
        return RemoteIdentityKeyReplace::failed;
    }
    const auto expected = static_cast<std::int64_t>(expectedRevision);
    RemoteIdentityKeyReplace answer = RemoteIdentityKeyReplace::failed;
    const SelfContainedWrite outcome = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        {
            sqlite::Statement update(connection,
                                     "UPDATE remote_identity_trust SET identity_public_key=?1, state=?2,"
                                     " revision=revision+1 WHERE remote_user_number=?3 AND remote_device_id=?4"
                                     " AND identity_public_key=?5 AND revision=?6 AND state BETWEEN 0 AND 3;");
            update.bindText(1, next.identityPublicKey);
            update.bindInt64(2, numberOf(next.state));
            update.bindText(3, next.remoteUserNumber);
            update.bindText(4, next.remoteDeviceId);
            update.bindText(5, expectedKey);
            update.bindInt64(6, expected);
            if (update.step() != SQLITE_DONE) return false;
            if (sqlite::changedExactlyOneRow(connection)) {
                answer = RemoteIdentityKeyReplace::replaced;
                return true;
            }
        }
        // Nothing changed: the classification commits the untouched transaction.
        return classifyUnreplaced(connection, next, expectedKey, expected, answer);
    });
    return outcome == SelfContainedWrite::committed ? answer : RemoteIdentityKeyReplace::failed;
}

}  // namespace vesk::runtime
