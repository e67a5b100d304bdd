// This device's one enrolment record: the intent saved before the first attempt, read back by
// account, and its outcome recorded while it is pending. Every read takes the whole table, so a
// second row (of any account) is a corrupt record; the update names its own row and works alone.
//
// Arguments are checked before the store lock is taken; every operation is refused while an
// explicit transaction is open. The request body is kept byte for byte as it is sent.
#include "core/enum_number.h"
#include "enrollment/device_enrollment_error.h"
#include "schema/sqlite_statement.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"
#include "store/store_transaction_forms.h"

#include <limits>
#include <mutex>

namespace vesk::runtime {
namespace {

// Reason texts returned beside a status. A stored refusal is the exception: it is answered with
// the name of its own error code.
constexpr char kInvalidIntent[] = "invalid_enrollment_intent";
constexpr char kTransactionFailed[] = "enrollment_transaction_failed";
constexpr char kEnrollmentLoadFailed[] = "enrollment_load_failed";
constexpr char kCorruptRecord[] = "corrupt_enrollment_record";
constexpr char kEnrollmentPersistFailed[] = "enrollment_intent_persist_failed";
constexpr char kProfileMismatch[] = "enrollment_account_profile_mismatch";
constexpr char kIntentConflict[] = "enrollment_intent_conflict";
constexpr char kInvalidAccount[] = "invalid_enrollment_account";
constexpr char kLoadTransactionOpen[] = "enrollment_load_transaction_open";

// There is no WHERE clause, so that a row of another account or a second row is seen.
// readStoredEnrollment relies on the column order: three texts, then state, error code and
// revision.
constexpr char kSelectAllSql[] =
    "SELECT account_id, device_id, request_body, state, normalized_error_code, revision"
    " FROM runtime_device_enrollment;";

// Error codes are 32-bit unsigned; reading no higher than this makes the later cast lossless.
constexpr std::int64_t kMaxCode = std::numeric_limits<std::uint32_t>::max();
// With kMaxInteger this spans every 64-bit value, so a column read with these bounds is tested
// only for being an integer.
constexpr std::int64_t kMinInteger = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxInteger = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMaxEnrollmentRevision = kMaxInteger;

using SaveResult = DeviceEnrollmentResult<EnrollmentIntentSave>;
using EnrollmentLoadResult = DeviceEnrollmentResult<EnrollmentLoad>;

// An intent as saved: its texts present, a positive revision, pending with no error.
bool isPendingIntent(const DeviceEnrollmentRecord& intent) {
    // Used for saving and for updating alike: both take the intent as it was first written. A
    // record that already carries an outcome is refused, even if its row exists.
    return !intent.accountId.empty() && !intent.deviceId.empty() && !intent.requestBody.empty() &&
           intent.revision > 0 && intent.state == DeviceEnrollmentState::pending &&
           intent.normalizedErrorCode == DeviceEnrollmentErrorCode::none;
}

// What the whole table holds.
enum class StoredEnrollment {
    // The only result that lets saveEnrollmentIntent insert.
    none,
    one,         // the row is in `record`
    corrupt,     // a row outside the rules, or a second row
    stepFailed,  // a step that is neither a row nor the end
};

// Reads every row of the table through `select` (prepared on kSelectAllSql).
StoredEnrollment readStoredEnrollment(sqlite::Statement& select, DeviceEnrollmentRecord& record) {
    // The caller may use `record` only when the answer is `one`: it is filled before the last
    // checks, so it can hold data when the answer is corrupt or stepFailed.
    const int step = select.step();
    if (step == SQLITE_DONE) return StoredEnrollment::none;
    if (step != SQLITE_ROW) return StoredEnrollment::stepFailed;
    // Checked before the texts are read, since SQLite would turn a number or a blob into text
    // without complaint.
    for (int column = 0; column < 3; ++column) {
        if (select.columnType(column) != SQLITE_TEXT) return StoredEnrollment::corrupt;
    }
    // A number outside the enumerators' range gives no value, which keeps the cast to the enum
    // below within known limits.
    const std::optional<std::int64_t> state = select.integerColumnIn(3, numberOf(DeviceEnrollmentState::pending),
                                                                     numberOf(DeviceEnrollmentState::refusedForGood));
    const std::optional<std::int64_t> code = select.integerColumnIn(4, 0, kMaxCode);
    const std::optional<std::int64_t> revision = select.integerColumnIn(5, 1, kMaxEnrollmentRevision);
    // State and code must also fit each other: two numbers that are each in range can still form a
    // pair that makes the row corrupt.
    if (!state || !code || !revision ||
        !enrollmentErrorFitsState(static_cast<std::uint32_t>(*state), static_cast<std::uint32_t>(*code))) {
        return StoredEnrollment::corrupt;
    }
    record = DeviceEnrollmentRecord{select.columnText(0),
                                    select.columnText(1),
                                    select.columnText(2),
                                    static_cast<DeviceEnrollmentState>(*state),
                                    static_cast<DeviceEnrollmentErrorCode>(*code),
                                    *revision};
    // An empty text passes the type check above, so it is caught here.
    if (record.accountId.empty() || record.deviceId.empty() || record.requestBody.empty()) {
        return StoredEnrollment::corrupt;
    }
    // One more step proves that the row was the only one. A second row makes the table corrupt
    // even if both rows are well formed, as nothing says which one counts.
    const int end = select.step();
    if (end == SQLITE_ROW) return StoredEnrollment::corrupt;
    return end == SQLITE_DONE ? StoredEnrollment::one : StoredEnrollment::stepFailed;
}

// The answer to saving `intent` over the stored record: the stored outcome of the same intent,
// or a conflict.
SaveResult answerOverStored(const DeviceEnrollmentRecord& intent, const DeviceEnrollmentRecord& stored) {
    using S = EnrollmentIntentSave;
    // The account is compared first, so a record of another account gets its own reason instead of
    // the general conflict.
    if (stored.accountId != intent.accountId) return {S::conflict, stored, kProfileMismatch};
    // Everything that identifies the intent must be equal. Revision 2 saved over a stored revision
    // 1 is a conflict even with the same device and body, and the stored row is not replaced.
    if (stored.deviceId != intent.deviceId || stored.requestBody != intent.requestBody ||
        stored.revision != intent.revision) {
        return {S::conflict, stored, kIntentConflict};
    }
    // Passed on only for the two refused states, where it tells the caller why the stored attempt
    // was refused.
    const std::string codeName(enrollmentErrorName(numberOf(stored.normalizedErrorCode)));
    switch (stored.state) {
        case DeviceEnrollmentState::pending: return {S::pending, stored, {}};
        case DeviceEnrollmentState::completed: return {S::completed, stored, {}};
        case DeviceEnrollmentState::refusedForDevice: return {S::refusedForDevice, stored, codeName};
        case DeviceEnrollmentState::refusedForGood: return {S::refusedForGood, stored, codeName};
    }
    // Reached only if the stored state is none of the four above.
    return {S::failed, std::nullopt, kCorruptRecord};
}

}  // namespace

// Inserts the intent only into an empty table, with the read and the insert in one transaction so
// that no other write comes between them. Saving the same intent again writes nothing and answers
// with the outcome stored so far, so the call can be repeated after a restart.
SaveResult SqliteRuntimeStore::saveEnrollmentIntent(const DeviceEnrollmentRecord& intent) {
    using S = EnrollmentIntentSave;
    if (!isPendingIntent(intent)) return {S::failed, std::nullopt, kInvalidIntent};
    // The answer for an insert that fails: that path returns false without setting another one.
    SaveResult answer{S::failed, std::nullopt, kEnrollmentPersistFailed};
    const SelfContainedWrite outcome = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        {
            // The block ends the read statement before the insert is prepared.
            sqlite::Statement select(connection, kSelectAllSql);
            DeviceEnrollmentRecord stored;
            switch (readStoredEnrollment(select, stored)) {
                case StoredEnrollment::none: break;
                // Returning false rolls back a transaction that wrote nothing; the answer still
                // reaches the caller through the rolledBack case below.
                case StoredEnrollment::one: answer = answerOverStored(intent, stored); return false;
                case StoredEnrollment::corrupt: answer = {S::failed, std::nullopt, kCorruptRecord}; return false;
                case StoredEnrollment::stepFailed:
                    answer = {S::failed, std::nullopt, kEnrollmentLoadFailed};
                    return false;
            }
        }
        sqlite::Statement insert(connection,
                                 "INSERT INTO runtime_device_enrollment(account_id, device_id, request_body, state,"
                                 " normalized_error_code, revision) VALUES(?1, ?2, ?3, ?4, ?5, ?6);");
        insert.bindText(1, intent.accountId);
        insert.bindText(2, intent.deviceId);
        insert.bindText(3, intent.requestBody);
        // State and code are written as constants; isPendingIntent has already required the intent
        // to hold these same values.
        insert.bindInt64(4, numberOf(DeviceEnrollmentState::pending));
        insert.bindInt64(5, numberOf(DeviceEnrollmentErrorCode::none));
        insert.bindInt64(6, intent.revision);
        if (insert.step() != SQLITE_DONE) return false;
        // Set before the commit, so it is only provisional: if the commit fails, the code below
        // drops it.
        answer = {S::pending, intent, {}};
        return true;
    });
    switch (outcome) {
        case SelfContainedWrite::committed:
        case SelfContainedWrite::rolledBack: return answer;
        // Refused means that the work never ran, so it gets a reason of its own, apart from a
        // write that was tried and not kept.
        case SelfContainedWrite::refused: return {S::failed, std::nullopt, kTransactionFailed};
        case SelfContainedWrite::commitFailed: break;
    }
    return {S::failed, std::nullopt, kEnrollmentPersistFailed};
}

EnrollmentUpdate SqliteRuntimeStore::updateEnrollmentState(const DeviceEnrollmentRecord& intent, std::uint32_t state,
                                                           std::int32_t code) {
    // The sign is tested before the cast: -1 would otherwise become 4294967295 and be judged as a
    // code.
    if (!isPendingIntent(intent) || code < 0 || !enrollmentErrorFitsState(state, static_cast<std::uint32_t>(code))) {
        return EnrollmentUpdate::failed;
    }
    std::lock_guard lock(state_->storeLock);
    // Tested under the lock. Inside an open transaction the update would not commit by itself and
    // could be rolled back after it was reported as done.
    if (state_->transactionOpen.load()) return EnrollmentUpdate::failed;
    sqlite3* connection = state_->connection;
    {
        // One statement in autocommit, guarded on the intent and its pending state.
        sqlite::Statement update(connection,
                                 "UPDATE runtime_device_enrollment SET state=?5, normalized_error_code=?6"
                                 " WHERE account_id=?1 AND device_id=?2 AND request_body=?3 AND revision=?4"
                                 " AND state=1;");
        // All four values identify the intent, and the row must still be pending. An outcome
        // already recorded is therefore not overwritten by a later, different one.
        update.bindText(1, intent.accountId);
        update.bindText(2, intent.deviceId);
        update.bindText(3, intent.requestBody);
        update.bindInt64(4, intent.revision);
        update.bindInt64(5, state);
        update.bindInt64(6, code);
        if (update.step() != SQLITE_DONE) return EnrollmentUpdate::failed;
        // No changed row is not yet a failure; the select below finds out why the update matched
        // nothing.
        if (sqlite::changedExactlyOneRow(connection)) return EnrollmentUpdate::updated;
    }
    // Nothing changed: does the row already hold this outcome?
    sqlite::Statement select(connection,
                             "SELECT state, normalized_error_code, revision FROM runtime_device_enrollment"
                             " WHERE account_id=?1 AND device_id=?2 AND request_body=?3;");
    // The revision and the state are left out of this lookup on purpose, so that a row which
    // differs only in them is still found and can be compared.
    select.bindText(1, intent.accountId);
    select.bindText(2, intent.deviceId);
    select.bindText(3, intent.requestBody);
    if (select.step() != SQLITE_ROW) return EnrollmentUpdate::notPending;
    // State and code are accepted over the whole integer range because they are only compared with
    // the requested outcome, not cast to the enums.
    const std::optional<std::int64_t> storedState = select.integerColumnIn(0, kMinInteger, kMaxInteger);
    const std::optional<std::int64_t> storedCode = select.integerColumnIn(1, kMinInteger, kMaxInteger);
    const std::optional<std::int64_t> storedRevision = select.integerColumnIn(2, 1, kMaxEnrollmentRevision);
    // A value of the wrong type, a revision below 1 or a second matching row is a failure, not an
    // answer about the outcome.
    if (!storedState || !storedCode || !storedRevision || select.step() != SQLITE_DONE) {
        return EnrollmentUpdate::failed;
    }
    // Repeating an update that already succeeded answers alreadyInOutcome, so a caller can tell it
    // from a lost one. A row with another outcome or another revision answers notPending.
    return *storedRevision == intent.revision && *storedState == state && *storedCode == code
               ? EnrollmentUpdate::alreadyInOutcome
               : EnrollmentUpdate::notPending;
}

// Reads the whole table and only then looks at the account, so a record of another account is
// reported as a mismatch and not as none.
EnrollmentLoadResult SqliteRuntimeStore::loadDeviceEnrollment(std::string_view accountId) {
    using S = EnrollmentLoad;
    if (accountId.empty()) return {S::failed, std::nullopt, kInvalidAccount};
    std::lock_guard lock(state_->storeLock);
    if (state_->transactionOpen.load()) return {S::failed, std::nullopt, kLoadTransactionOpen};
    sqlite::Statement select(state_->connection, kSelectAllSql);
    // Checked apart from the read so that a statement which could not be prepared is reported as a
    // failed load; readStoredEnrollment's failures are all given as a corrupt record below.
    if (!select.ok()) return {S::failed, std::nullopt, kEnrollmentLoadFailed};
    DeviceEnrollmentRecord stored;
    switch (readStoredEnrollment(select, stored)) {
        case StoredEnrollment::none: return {S::none, std::nullopt, {}};
        case StoredEnrollment::one: break;
        case StoredEnrollment::corrupt:
        // Unlike saveEnrollmentIntent, which keeps the two reasons apart, a failed step is
        // reported here with the same reason as a corrupt row.
        case StoredEnrollment::stepFailed: return {S::failed, std::nullopt, kCorruptRecord};
    }
    if (stored.accountId != accountId) return {S::failed, std::nullopt, kProfileMismatch};
    return {S::found, std::move(stored), {}};
}

}  // namespace vesk::runtime
