/*
 * Keeps one logout intent per profile as a record blob in an SQLite file and moves it through its
 * states. A call opens the file with openLogoutDatabase and hands the connection to the
 * operations. The changing operations check their arguments and then pass a decision function to
 * runWrite, which reads the current intent, asks for the decision, writes and commits in one
 * transaction. Reads use the same frame with a plain BEGIN. The usual path is none, admitted,
 * committed, clearing, cleared, replacementPending, replaced; a guard rolls back whatever did not
 * reach COMMIT.
 */
#include "windows/logout_journal.h"

#include "windows/logout_limits.h"
#include "windows/ordered_logout_answer.h"

#include "posix/owner_only.h"
#include "posix/paths.h"
#include "posix/walk.h"
#include "schema/sqlite_statement.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <span>
#include <string>

namespace vesk::windows_platform {

namespace {

using runtime::sqlite::RollbackGuard;
using runtime::sqlite::Statement;
using runtime::sqlite::executeFixed;

// checkLogoutSchema compares this text byte for byte with what SQLite stored at creation, so even
// a changed space would make existing journals fail to open. The length assertion below catches an
// accidental edit.
constexpr char kCreateTableSql[] =
    "CREATE TABLE logout_intents(profile TEXT PRIMARY KEY NOT NULL, record BLOB NOT NULL)";
static_assert(sizeof kCreateTableSql - 1 == 84);
// IMMEDIATE takes SQLite's write lock before the first read, so no other connection can change the
// intent between reading it and writing the decision.
constexpr char kBeginWriteSql[] = "BEGIN IMMEDIATE";
constexpr char kBeginReadSql[] = "BEGIN";
constexpr char kCommitSql[] = "COMMIT";
constexpr char kSetUserVersionSql[] = "PRAGMA user_version=1";
constexpr char kSetApplicationIdSql[] = "PRAGMA application_id=1447840305";
static_assert(kJournalApplicationId == 1447840305u);
constexpr char kUserVersionSql[] = "PRAGMA user_version";
constexpr char kApplicationIdSql[] = "PRAGMA application_id";
// The automatic index behind the TEXT primary key has a NULL sql column, so an intact journal
// yields just the CREATE TABLE row here.
constexpr char kSchemaSql[] = "SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL";
// Finds a stored name that differs from the given one in ASCII letter case alone: with "Work"
// stored, a lookup of "work" gets a row, while a lookup of "Work" gets none.
constexpr char kDuplicateSql[] =
    "SELECT 1 FROM logout_intents WHERE profile=? COLLATE NOCASE AND profile<>? LIMIT 1";
constexpr char kLoadSql[] = "SELECT record FROM logout_intents WHERE profile=?";
constexpr char kFirstSql[] = "SELECT profile,record FROM logout_intents ORDER BY profile LIMIT 1";
constexpr char kNextSql[] = "SELECT profile,record FROM logout_intents WHERE profile>? ORDER BY profile LIMIT 1";
// The conflict clause is needed because a fresh intent may also take the place of an older one,
// for example a replaced intent, whose row already exists under the same key.
constexpr char kInsertSql[] =
    "INSERT INTO logout_intents(profile,record) VALUES(?,?) ON CONFLICT(profile) DO UPDATE SET "
    "record=excluded.record";
constexpr char kRewriteSql[] = "UPDATE logout_intents SET record=? WHERE profile=?";
// These settings belong to the connection and are not all stored in the file, so connect runs them
// each time. They come before any transaction, since SQLite does not let synchronous change inside
// one.
constexpr const char* kOpenPragmas[] = {"PRAGMA trusted_schema=OFF", "PRAGMA synchronous=FULL",
                                        "PRAGMA fullfsync=ON"};

using State = LogoutIntentState;

// A pragma that answers one integer row and then ends.
bool pragmaEquals(sqlite3* connection, const char* sql, std::int64_t expected) {
    Statement statement(connection, sql);
    if (statement.step() != SQLITE_ROW || !statement.columnIsInteger(0) || statement.columnInt(0) != expected) {
        return false;
    }
    return statement.step() == SQLITE_DONE;
}

// The span does not own its bytes. SQLite keeps column memory only until the statement steps again
// or ends, so decode or copy first and step afterwards.
std::span<const std::uint8_t> columnSpan(const Statement& statement, int column) {
    const runtime::sqlite::ColumnBytes bytes = statement.columnView(column);
    return {bytes.data, bytes.size};
}

// The type is tested first because SQLite column types are not binding: a BLOB column can hold
// text or a number, which would otherwise be converted when read.
std::optional<LogoutIntent> decodeColumn(const Statement& statement, int column) {
    if (statement.columnType(column) != SQLITE_BLOB) {
        return std::nullopt;
    }
    return decodeLogoutRecord(columnSpan(statement, column));
}

// Inside a transaction: the intent, none, or failure for a duplicate name, an undecodable record,
// a second row or an SQLite error.
LogoutIntent findLogoutIntent(sqlite3* connection, std::string_view profile) {
    {
        Statement duplicate(connection, kDuplicateSql);
        duplicate.bindText(1, profile);
        duplicate.bindText(2, profile);
        // A row means a name clash and any other code an SQLite error; both must stop the
        // operation, so only SQLITE_DONE passes.
        if (duplicate.step() != SQLITE_DONE) {
            return LogoutIntent(State::failure);
        }
    }
    Statement load(connection, kLoadSql);
    load.bindText(1, profile);
    const int stepped = load.step();
    if (stepped == SQLITE_DONE) {
        return LogoutIntent(State::none);
    }
    if (stepped != SQLITE_ROW) {
        return LogoutIntent(State::failure);
    }
    std::optional<LogoutIntent> intent = decodeColumn(load, 0);
    // The intent is decoded before this second step, which ends the life of the column bytes. The
    // step itself confirms that the query ended without an error.
    if (!intent || load.step() != SQLITE_DONE) {
        return LogoutIntent(State::failure);
    }
    return std::move(*intent);
}

// What a writing operation does with the current intent.
enum class WriteKind : std::uint32_t {
    keep = 0,     // commit, answer the current intent
    refuse = 1,   // roll back, answer 2
    noIntent = 2, // commit, answer 0
    fresh = 3,    // a new intent of next.state with next's ids, a fresh logoutId and receiptSecret
    rewrite = 4,  // the current intent in next.state (with next.replacementDeviceId when replaced)
};

// The default kind is refuse, so a decision that nobody filled in changes nothing. The id fields
// are owned copies, and which of them count depends on the kind: fresh uses userId and deviceId,
// rewrite only replacementDeviceId.
struct WriteDecision {
    WriteKind kind = WriteKind::refuse;
    State state = State::none;
    std::string userId;
    std::string deviceId;
    std::string replacementDeviceId;
};

WriteDecision keep() { return {WriteKind::keep, State::none, {}, {}, {}}; }
WriteDecision refuse() { return {WriteKind::refuse, State::none, {}, {}, {}}; }
WriteDecision noIntent() { return {WriteKind::noIntent, State::none, {}, {}, {}}; }
WriteDecision fresh(State state, std::string_view userId, std::string_view deviceId) {
    return {WriteKind::fresh, state, std::string(userId), std::string(deviceId), {}};
}
WriteDecision rewrite(State state, std::string_view replacementDeviceId = {}) {
    return {WriteKind::rewrite, state, {}, {}, std::string(replacementDeviceId)};
}

// The two statements number their placeholders differently: the insert takes profile then record,
// the update record then profile. The insert flag must therefore match the SQL passed in.
// Requiring exactly one changed row turns an update that matched no row into a failure.
bool writeRecord(sqlite3* connection, const char* sql, std::string_view profile, std::span<const std::uint8_t> record,
                 bool insert) {
    Statement statement(connection, sql);
    if (insert) {
        statement.bindText(1, profile);
        statement.bindBytes(2, record);
    } else {
        statement.bindBytes(1, record);
        statement.bindText(2, profile);
    }
    return statement.step() == SQLITE_DONE && runtime::sqlite::changedExactlyOneRow(connection);
}

// The common frame of every writing operation, with the arguments already checked.
LogoutIntent runWrite(LogoutJournalDatabase& journal, std::string_view profile,
                      const std::function<WriteDecision(const LogoutIntent&)>& decide) {
    // The mutex serialises threads that share this connection, because an SQLite transaction
    // belongs to the connection and not to a thread. Other connections are held off by BEGIN
    // IMMEDIATE instead. As the guard is declared after the lock, a rollback runs before the mutex
    // is released.
    const std::lock_guard lock(journal.mutex());
    sqlite3* connection = journal.connection();
    if (!executeFixed(connection, kBeginWriteSql)) {
        return LogoutIntent(State::failure);
    }
    RollbackGuard guard(connection);
    // Checked again in each transaction, since another connection may have changed the file after
    // it was opened.
    if (!checkLogoutSchema(connection)) {
        return LogoutIntent(State::failure);
    }
    LogoutIntent current = findLogoutIntent(connection, profile);
    if (current.state == State::failure) {
        return current;
    }
    // The decision function runs while the write lock is held and sees an intent that is valid or
    // in state none, never failure. It should stay short and must not call back into this journal,
    // whose mutex is already taken.
    const WriteDecision decision = decide(current);
    LogoutIntent answer;
    switch (decision.kind) {
        case WriteKind::refuse:
            // Returns with the guard still armed, which ends the transaction. The answer carries
            // the state alone, not the ids of the stored intent.
            return LogoutIntent(State::refused);
        case WriteKind::noIntent:
            answer = LogoutIntent(State::none);
            break;
        case WriteKind::keep:
            answer = std::move(current);
            break;
        case WriteKind::fresh: {
            answer = LogoutIntent(decision.state);
            answer.userId = decision.userId;
            answer.deviceId = decision.deviceId;
            // The id and secret must be in place before encoding, because the record written below
            // has to hold the same values that the caller gets back.
            if (!newLogoutIntentId(answer)) {
                return LogoutIntent(State::failure);
            }
            const std::vector<std::uint8_t> record = encodeLogoutRecord(answer, answer.state, {});
            if (!writeRecord(connection, kInsertSql, profile, record, true)) {
                return LogoutIntent(State::failure);
            }
            break;
        }
        case WriteKind::rewrite: {
            answer = std::move(current);
            answer.state = decision.state;
            // Only a replaced intent carries a replacement device; for any other target state the
            // field is emptied, so the record and the answer agree.
            answer.replacementDeviceId = decision.state == State::replaced ? decision.replacementDeviceId : "";
            const std::vector<std::uint8_t> record = encodeLogoutRecord(answer, answer.state, answer.replacementDeviceId);
            if (!writeRecord(connection, kRewriteSql, profile, record, false)) {
                return LogoutIntent(State::failure);
            }
            break;
        }
    }
    if (!executeFixed(connection, kCommitSql)) {
        return LogoutIntent(State::failure);
    }
    // Dismissed only after COMMIT succeeded. If COMMIT fails, for instance because the disk is
    // full, the guard still has to end the open transaction.
    guard.dismiss();
    return answer;
}

bool isOneOf(State state, std::initializer_list<State> states) {
    for (const State s : states) {
        if (state == s) {
            return true;
        }
    }
    return false;
}

// The arguments of the operations that name an intent by its ids.
bool validIdArguments(std::string_view profile, std::string_view logoutId, std::string_view userId) {
    return isValidJournalProfileName(profile) && isCanonicalUuidText(logoutId) && isCanonicalUuidText(userId);
}

// The device id is left out on purpose of this test; callers for which the device matters compare
// it themselves.
bool sameIds(const LogoutIntent& current, std::string_view logoutId, std::string_view userId) {
    return current.logoutId == logoutId && current.userId == userId;
}

// An intent named by its ids moves from `from` to `to`; in a state of `kept` it is answered
// unchanged; anything else, no intent or other ids included, is refused.
LogoutIntent moveNamedIntent(LogoutJournalDatabase& journal, std::string_view profile, std::string_view logoutId,
                             std::string_view userId, State from, State to, std::initializer_list<State> kept) {
    if (!validIdArguments(profile, logoutId, userId)) {
        return LogoutIntent(State::invalidArgument);
    }
    return runWrite(journal, profile, [&](const LogoutIntent& current) {
        if (!sameIds(current, logoutId, userId)) {
            return refuse();
        }
        if (current.state == from) {
            return rewrite(to);
        }
        // Keeping instead of refusing makes a repeated call harmless: if the first call moved the
        // intent but its answer was lost, the second gets the same intent back.
        return isOneOf(current.state, kept) ? keep() : refuse();
    });
}

std::unique_ptr<LogoutJournalDatabase> connect(const std::string& path) {
    sqlite3* connection = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &connection,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    // Wrapped before the result is checked, because sqlite3_open_v2 usually hands out a connection
    // even when it fails, and that one must be closed too.
    auto journal = std::make_unique<LogoutJournalDatabase>(connection);
    if (opened != SQLITE_OK) {
        return nullptr;
    }
    // Caps the size of a string, blob or row on this connection, so an oversized record makes
    // SQLite report an error instead of being loaded.
    sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, kJournalValueLimit);
    sqlite3_limit(connection, SQLITE_LIMIT_SQL_LENGTH, kJournalValueLimit);
    if (sqlite3_busy_timeout(connection, kJournalBusyTimeoutMilliseconds) != SQLITE_OK) {
        return nullptr;
    }
    for (const char* pragma : kOpenPragmas) {
        if (!executeFixed(connection, pragma)) {
            return nullptr;
        }
    }
    return journal;
}

}  // namespace

// Owns the connection. sqlite3_close_v2 accepts null, which covers an open that gave no connection
// at all.
LogoutJournalDatabase::~LogoutJournalDatabase() {
    sqlite3_close_v2(connection_);
}

// O_EXCL makes creation fail if the name exists, so an existing journal is never emptied or
// reused. The parent folder is synced as well as the file, because the new directory entry is not
// durable until then.
bool createEmptyDatabaseFile(std::string_view path) {
    const std::optional<posix::ParentAndName> opened = posix::openParentNoFollow(path);
    if (!opened) {
        return false;
    }
    const posix::Descriptor file(::openat(opened->parent.get(), opened->name.c_str(),
                                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, posix::kOwnerOnlyFileMode));
    return file.valid() && ::fsync(file.get()) == 0 && ::fsync(opened->parent.get()) == 0;
}

// AT_SYMLINK_NOFOLLOW examines the name itself, so a symbolic link counts as not regular even if
// it points to a regular file.
bool isExistingRegularFile(std::string_view path) {
    const std::optional<posix::ParentAndName> opened = posix::openParentNoFollow(path);
    struct stat status {};
    return opened && ::fstatat(opened->parent.get(), opened->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode);
}

// Call it inside a transaction, so that the check and the reads or writes after it see the same
// state of the file. It accepts only the expected version, application id and one table
// definition.
bool checkLogoutSchema(sqlite3* connection) {
    if (!pragmaEquals(connection, kUserVersionSql, kJournalUserVersion) ||
        !pragmaEquals(connection, kApplicationIdSql, kJournalApplicationId)) {
        return false;
    }
    Statement schema(connection, kSchemaSql);
    if (schema.step() != SQLITE_ROW || schema.columnType(0) != SQLITE_TEXT) {
        return false;
    }
    const runtime::sqlite::ColumnBytes sql = schema.columnView(0);
    const std::string_view expected(kCreateTableSql);
    if (sql.data == nullptr || sql.size != expected.size() ||
        std::string_view(reinterpret_cast<const char*>(sql.data), sql.size) != expected) {
        return false;
    }
    // A second row would be an additional table, view, trigger or explicit index, and any of these
    // makes the file unacceptable.
    return schema.step() == SQLITE_DONE;
}

// Create mode first makes an empty file, which SQLite treats as an empty database, then adds the
// table and both header numbers in one transaction. Existing files get only the check. In both
// modes a null pointer is the sole sign of failure, with no reason given.
std::unique_ptr<LogoutJournalDatabase> openLogoutDatabase(std::string_view path, LogoutDatabaseMode mode) {
    if (path.empty() || path.size() > kMaximumJournalPathBytes || !posix::isNormalAbsolutePath(path) ||
        (mode != LogoutDatabaseMode::create && mode != LogoutDatabaseMode::openExisting)) {
        return nullptr;
    }
    if (mode == LogoutDatabaseMode::create && !createEmptyDatabaseFile(path)) {
        return nullptr;
    }
    if (!isExistingRegularFile(path)) {
        return nullptr;
    }
    std::unique_ptr<LogoutJournalDatabase> journal = connect(std::string(path));
    if (!journal) {
        return nullptr;
    }
    sqlite3* connection = journal->connection();
    if (!executeFixed(connection, mode == LogoutDatabaseMode::create ? kBeginWriteSql : kBeginReadSql)) {
        return nullptr;
    }
    // Declared after the journal, so on an early return the rollback runs before the connection is
    // closed.
    RollbackGuard guard(connection);
    if (mode == LogoutDatabaseMode::create &&
        (!executeFixed(connection, kCreateTableSql) || !executeFixed(connection, kSetUserVersionSql) ||
         !executeFixed(connection, kSetApplicationIdSql))) {
        return nullptr;
    }
    if (!checkLogoutSchema(connection) || !executeFixed(connection, kCommitSql)) {
        return nullptr;
    }
    guard.dismiss();
    return journal;
}

// The plain BEGIN takes no write lock; the schema check and the lookup share one snapshot. A
// profile without an intent is a normal answer of state none, not a failure.
LogoutIntent readLogoutIntent(LogoutJournalDatabase& journal, std::string_view profile) {
    if (!isValidJournalProfileName(profile)) {
        return LogoutIntent(State::invalidArgument);
    }
    const std::lock_guard lock(journal.mutex());
    sqlite3* connection = journal.connection();
    if (!executeFixed(connection, kBeginReadSql)) {
        return LogoutIntent(State::failure);
    }
    RollbackGuard guard(connection);
    if (!checkLogoutSchema(connection)) {
        return LogoutIntent(State::failure);
    }
    LogoutIntent found = findLogoutIntent(connection, profile);
    if (found.state == State::failure || !executeFixed(connection, kCommitSql)) {
        return LogoutIntent(State::failure);
    }
    guard.dismiss();
    return found;
}

// Walks the profiles in key order, one per call. With "a" and "b" stored, an empty cursor gives
// "a", cursor "a" gives "b", and cursor "b" gives state none with an empty name, which ends the
// walk. Each call is its own transaction, so intents may change between steps.
NextLogoutIntent nextLogoutIntent(LogoutJournalDatabase& journal, std::string_view cursor) {
    if (!cursor.empty() && !isValidJournalProfileName(cursor)) {
        return {State::invalidArgument, {}};
    }
    const std::lock_guard lock(journal.mutex());
    sqlite3* connection = journal.connection();
    if (!executeFixed(connection, kBeginReadSql)) {
        return {State::failure, {}};
    }
    RollbackGuard guard(connection);
    if (!checkLogoutSchema(connection)) {
        return {State::failure, {}};
    }
    NextLogoutIntent next{State::none, {}};
    {
        Statement statement(connection, cursor.empty() ? kFirstSql : kNextSql);
        if (!cursor.empty()) {
            statement.bindText(1, cursor);
        }
        const int stepped = statement.step();
        if (stepped == SQLITE_ROW) {
            if (statement.columnType(0) != SQLITE_TEXT) {
                return {State::failure, {}};
            }
            std::string profile = statement.text(0, kMaximumJournalProfileNameBytes);
            const std::optional<LogoutIntent> intent = decodeColumn(statement, 1);
            // The name and the intent are taken out of the row before the final step. One bad row
            // fails the call rather than being skipped.
            if (!statement.ok() || !isValidJournalProfileName(profile) || !intent || statement.step() != SQLITE_DONE) {
                return {State::failure, {}};
            }
            next = {intent->state, std::move(profile)};
        } else if (stepped != SQLITE_DONE) {
            return {State::failure, {}};
        }
    }
    if (!executeFixed(connection, kCommitSql)) {
        return {State::failure, {}};
    }
    guard.dismiss();
    return next;
}

// Admits a logout for a named device. While an intent is in progress, the same user and device get
// it back unchanged, with its logoutId, and others are refused. A replacementPending intent is
// refused to everyone.
LogoutIntent upsertLogoutIntentForDevice(LogoutJournalDatabase& journal, std::string_view profile,
                                         std::string_view userId, std::string_view deviceId) {
    if (!isValidJournalProfileName(profile) || !isCanonicalUuidText(userId) || !isCanonicalUuidText(deviceId)) {
        return LogoutIntent(State::invalidArgument);
    }
    return runWrite(journal, profile, [&](const LogoutIntent& current) {
        if (current.state == State::none) {
            return fresh(State::admitted, userId, deviceId);
        }
        if (isOneOf(current.state, {State::admitted, State::committed, State::clearing, State::cleared})) {
            return current.userId == userId && current.deviceId == deviceId ? keep() : refuse();
        }
        // The replacement device is now the one logging out. If device A was replaced by B, a call
        // for B starts a new admitted intent with a new logoutId, while a call for A is refused.
        if (current.state == State::replaced && current.userId == userId && current.replacementDeviceId == deviceId) {
            return fresh(State::admitted, userId, deviceId);
        }
        return refuse();
    });
}

// Starts clearing directly, without passing through admitted and committed. An admitted or
// committed intent of the same user is overwritten by a fresh one, so its old logoutId no longer
// matches in later calls.
LogoutIntent upsertLogoutIntent(LogoutJournalDatabase& journal, std::string_view profile, std::string_view userId) {
    if (!isValidJournalProfileName(profile) || !isCanonicalUuidText(userId)) {
        return LogoutIntent(State::invalidArgument);
    }
    return runWrite(journal, profile, [&](const LogoutIntent& current) {
        if (current.state == State::none) {
            // No device is known here, so the nil UUID fills the field. A later
            // upsertLogoutIntentForDevice with a different device id is refused while this intent
            // is clearing or cleared.
            return fresh(State::clearing, userId, kNilUuidText);
        }
        if (current.userId != userId) {
            return refuse();
        }
        if (isOneOf(current.state, {State::admitted, State::committed})) {
            return fresh(State::clearing, userId, current.deviceId);
        }
        if (current.state == State::replaced) {
            return fresh(State::clearing, userId, current.replacementDeviceId);
        }
        return keep();  // clearing, cleared, replacementPending
    });
}

// Records the answer to a logout. The body is parsed before the transaction starts, so a malformed
// one is an invalid argument and takes no write lock.
LogoutIntent recordLogoutResponse(LogoutJournalDatabase& journal, std::string_view profile, std::uint32_t statusCode,
                                  std::string_view body) {
    if (!isValidJournalProfileName(profile) || statusCode != kLogoutAnswerStatusCode) {
        return LogoutIntent(State::invalidArgument);
    }
    const std::optional<OrderedLogoutAnswer> answer = parseOrderedLogoutAnswer(body);
    if (!answer) {
        return LogoutIntent(State::invalidArgument);
    }
    return runWrite(journal, profile, [&](const LogoutIntent& current) {
        if (current.state == State::none) {
            return noIntent();
        }
        if (isOneOf(current.state, {State::replacementPending, State::replaced}) ||
            !sameIds(current, answer->logoutId, answer->userId) || current.deviceId != answer->deviceId) {
            return refuse();
        }
        // Only admitted moves on. A repeated or late answer that finds the intent committed,
        // clearing or cleared must not set it back, so it is kept.
        return current.state == State::admitted ? rewrite(State::committed) : keep();
    });
}

// Moves one step at a time: toCleared on a committed intent is refused, because clearing has to be
// recorded first. Repeating a step that has been made keeps the intent.
LogoutIntent advanceLogoutIntent(LogoutJournalDatabase& journal, std::string_view profile, LogoutAdvanceStep step) {
    if (!isValidJournalProfileName(profile) ||
        (step != LogoutAdvanceStep::toClearing && step != LogoutAdvanceStep::toCleared)) {
        return LogoutIntent(State::invalidArgument);
    }
    const bool toClearing = step == LogoutAdvanceStep::toClearing;
    return runWrite(journal, profile, [&](const LogoutIntent& current) {
        if (current.state == State::none) {
            return noIntent();
        }
        if (toClearing) {
            if (current.state == State::committed) {
                return rewrite(State::clearing);
            }
            return isOneOf(current.state, {State::clearing, State::cleared}) ? keep() : refuse();
        }
        if (current.state == State::clearing) {
            return rewrite(State::cleared);
        }
        return current.state == State::cleared ? keep() : refuse();
    });
}

// Takes a pending replacement back to clearing, so the intent has to pass through cleared again
// before a replacement can be pending.
LogoutIntent updateLogoutIntent(LogoutJournalDatabase& journal, std::string_view profile, std::string_view logoutId,
                                std::string_view userId) {
    return moveNamedIntent(journal, profile, logoutId, userId, State::replacementPending, State::clearing,
                           {State::clearing, State::cleared});
}

// Opens the way for a replacement device, but only once clearing is recorded as finished;
// bindReplacementDevice then completes it.
LogoutIntent replaceLogoutIntent(LogoutJournalDatabase& journal, std::string_view profile, std::string_view logoutId,
                                 std::string_view userId) {
    return moveNamedIntent(journal, profile, logoutId, userId, State::cleared, State::replacementPending,
                           {State::replacementPending});
}

LogoutIntent bindReplacementDevice(LogoutJournalDatabase& journal, std::string_view profile, std::string_view logoutId,
                                   std::string_view userId, std::string_view replacementDeviceId) {
    if (!validIdArguments(profile, logoutId, userId) || !isCanonicalUuidText(replacementDeviceId)) {
        return LogoutIntent(State::invalidArgument);
    }
    return runWrite(journal, profile, [&](const LogoutIntent& current) {
        // The device being logged out cannot be its own replacement, so its id is refused in every
        // state.
        if (!sameIds(current, logoutId, userId) || current.deviceId == replacementDeviceId) {
            return refuse();
        }
        if (current.state == State::replacementPending) {
            return rewrite(State::replaced, replacementDeviceId);
        }
        // Once bound, the replacement is fixed: the same device id gets the stored intent again,
        // another one is refused.
        return current.state == State::replaced && current.replacementDeviceId == replacementDeviceId ? keep()
                                                                                                       : refuse();
    });
}

}  // namespace vesk::windows_platform
