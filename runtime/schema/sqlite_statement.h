// The runtime's one SQLite statement layer: preparing, binding, stepping and reading a statement,
// executing fixed statement texts, and the "BEGIN IMMEDIATE;" ... "COMMIT;" / "ROLLBACK;"
// transaction. The schema routines, the store and the account-security adapter all use it.
//
// Sticky failure: a Statement keeps the first thing that failed on it (preparing, a bind, a step,
// or a checked read that found a stored value of the wrong shape) as a result code and a short
// fixed text. Every later bind, step and read is then a no-op: binds answer false, step answers
// the kept code, and reads answer as for NULL. A caller may therefore bind, step and read without
// testing each call and test once at the end; the code it sees is always the first failure's.
//
// Binding rules: parameters are bound by position as copies. A text is bound as TEXT (an empty
// one as an empty TEXT, never NULL) and a byte string as a BLOB (an empty one as a zero-length
// BLOB, never NULL); either is refused above 2147483647 bytes. A time is bound in the canonical
// form that parseUtcTimestamp gives; a text it refuses is not bound.
//
// Statement cache: a connection given to enableStatementCache keeps the statements prepared on it
// (sqlite3_prepare_v3 with SQLITE_PREPARE_PERSISTENT), keyed by their exact text, until
// closeConnection finalizes them. A Statement on such a connection borrows the cached statement
// of its text when it is idle, and prepares one into the cache otherwise; when the Statement goes
// away the borrowed statement is reset and its bindings cleared before it is handed back, so it
// holds no lock, no row and no bound value between operations. A text already borrowed (a nested
// use of the same text) gets a statement of its own, finalized as before. A Statement on any
// other connection prepares and finalizes its statement itself. The cache changes no result, no
// error code and no lock; it only saves parsing the same text again.
//
// Storage failures: a connection given to enableStatementCache also keeps the extended code of
// the latest failure of a prepare, step or execution on it whose primary code says the database
// file, its disk or its resources failed (isStorageFailure), until takeStorageFailure hands it out.
// Only the code is kept, never a statement text or a value. An I/O error the system answered with
// ENOSPC is kept as SQLITE_FULL (storageFailureCode): the unix VFS reports a full disk met while
// the shared memory of a write-ahead log grows as "disk I/O error", though the disk is full.
//
// Statements are finalized by their owner (or, when cached, by closeConnection) on every path. SQL
// is fixed statement text; values only ever reach it as bound parameters.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::runtime::sqlite {

// The first failure a statement met. `code` is SQLITE_OK while there is none; else an SQLite
// (extended) result code, or for a stored value of the wrong shape SQLITE_MISMATCH (wrong class
// or out of range), SQLITE_TOOBIG (too long) or SQLITE_NOMEM (SQLite could not hand it out).
// `text` names the rule that failed ("sqlite prepare", "sqlite bind", "sqlite timeline time",
// "sqlite step", "sqlite text type", "sqlite text size", "sqlite text allocation", "sqlite integer
// type", "sqlite integer range"); it is a string literal.
struct Failure {
    int code = SQLITE_OK;
    const char* text = nullptr;
};

// A view of the bytes of a column of the current row, valid until the next step. `data` is null
// for a zero-length value and when SQLite could not allocate.
struct ColumnBytes {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// One prepared statement; finalized (or, when borrowed from the connection's cache, reset, cleared
// and handed back) when the object goes away.
class Statement {
public:
    // Prepares the first statement of `sql`. A missing connection or a text of only whitespace
    // and comments fails with SQLITE_MISUSE.
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // No failure so far.
    bool ok() const { return failure_.code == SQLITE_OK; }
    const Failure& failure() const { return failure_; }
    sqlite3_stmt* get() const { return statement_; }

    // Each bind answers ok() after it: false when it or an earlier call failed.
    bool bindText(int index, std::string_view text);
    // Generations, revisions, lengths and counts.
    bool bindInt64(int index, std::int64_t value);
    // States, codes and small numbers.
    bool bindInt32(int index, std::int32_t value) { return bindInt64(index, value); }
    bool bindNull(int index);
    bool bindBytes(int index, std::span<const std::uint8_t> bytes);
    // NULL when absent, else TEXT (a present empty text stays an empty TEXT).
    bool bindOptionalText(int index, const std::optional<std::string>& text);
    // Fails with SQLITE_MISMATCH, "sqlite timeline time", for a text parseUtcTimestamp refuses.
    bool bindTimestamp(int index, std::string_view time);

    // SQLITE_ROW or SQLITE_DONE; anything else is kept as the failure (its extended code, read
    // with sqlite3_extended_errcode) and answered, now and by every later step.
    int step();

    // Lax reads of the current row: they never fail, they read what is there.
    // The column's storage class (SQLITE_INTEGER, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL, ...).
    int columnType(int column) const;
    bool columnIsNull(int column) const { return columnType(column) == SQLITE_NULL; }
    bool columnIsInteger(int column) const { return columnType(column) == SQLITE_INTEGER; }
    std::int64_t columnInt(int column) const;
    // The column's bytes as text; NULL and empty both read as the empty text.
    std::string columnText(int column) const;
    // NULL reads as absent, an empty text as present and empty.
    std::optional<std::string> columnOptionalText(int column) const;
    ColumnBytes columnView(int column) const;
    // A copy of the column's bytes; NULL and zero length both read as empty.
    std::vector<std::uint8_t> columnBytes(int column) const;
    // The integer-column shape test: the column holds an INTEGER (a text or real in its place is
    // a malformed row, not a number to convert) within [low, high]; else nothing.
    std::optional<std::int64_t> integerColumnIn(int column, std::int64_t low, std::int64_t high) const;

    // Checked reads: a value of the wrong shape is kept as the failure (the reader is const: the
    // failure is bookkeeping, not the row) and reads as empty or 0.
    // A TEXT column of 0..maxBytes bytes ("sqlite text type", "sqlite text size", "sqlite text
    // allocation").
    std::string text(int column, std::size_t maxBytes) const;
    // An INTEGER column within [minimum, maximum] ("sqlite integer type", "sqlite integer range").
    std::int64_t integer(int column, std::int64_t minimum, std::int64_t maximum) const;

private:
    // Keeps the first failure only; answers false so a caller can return its result.
    bool fail(int code, const char* text) const;
    // Keeps `result` of a bind as the failure unless it is SQLITE_OK; answers ok().
    bool bound(int result);
    // The statement to read from: none after a failure, so every read answers as for NULL.
    sqlite3_stmt* readable() const { return ok() ? statement_ : nullptr; }

    sqlite3_stmt* statement_ = nullptr;
    // Set when statement_ belongs to its connection's cache; then it is handed back, not finalized.
    void* cacheSlot_ = nullptr;
    mutable Failure failure_;
};

// From now on the statements prepared on `connection` are cached (see the file comment). The
// connection must later be closed with closeConnection. A null connection is ignored.
void enableStatementCache(sqlite3* connection);

// Finalizes the statements cached for `connection` (no Statement may still hold one) and closes
// it with sqlite3_close. Works for connections without a cache too; null is ignored.
void closeConnection(sqlite3* connection) noexcept;

// The primary codes that tell a failure of the database file, its disk or its resources rather
// than of a statement or a row: SQLITE_IOERR, SQLITE_FULL, SQLITE_CORRUPT, SQLITE_NOTADB,
// SQLITE_CANTOPEN, SQLITE_READONLY, SQLITE_NOMEM, SQLITE_BUSY and SQLITE_LOCKED (any extended form).
bool isStorageFailure(int code) noexcept;

// `code`, a failure `connection` met just now, as it is kept and named: SQLITE_FULL for an I/O
// error (SQLITE_IOERR in any extended form) whose system error is ENOSPC, `code` otherwise.
int storageFailureCode(sqlite3* connection, int code) noexcept;

// The text of the failure `connection` met just now: sqlite3_errmsg, except SQLite's text for
// SQLITE_FULL where storageFailureCode names a full disk; valid until the connection's next call.
const char* connectionFailureText(sqlite3* connection) noexcept;

// The extended code of the latest storage failure kept for `connection` since the last take, and
// none (SQLITE_OK) from then on; SQLITE_OK for none, a null connection or one without a cache. The
// failure may be of an earlier operation than the caller's when that one's was never taken.
int takeStorageFailure(sqlite3* connection) noexcept;

// SQLite's own fixed English text for `code` ("disk I/O error", "database or disk is full"); the
// empty text for SQLITE_OK.
const char* storageFailureText(int code) noexcept;

// Rows changed by the connection's latest INSERT, UPDATE or DELETE; 0 without a connection.
std::int64_t changedRows(sqlite3* connection);
// The last statement on the connection changed exactly one row. An UPDATE that matches a row
// counts it even when it writes the values the row already held.
bool changedExactlyOneRow(sqlite3* connection);

// Runs one fixed, terminated statement text; true when it succeeded. Allocates nothing, so
// finishers that must not fail can use it. A missing connection fails. On a connection given to
// enableStatementCache the transaction texts (kBeginImmediateSql, kCommitSql, kRollbackSql) run
// from statements prepared once, when the cache was enabled; every other text is parsed per call.
bool executeFixed(sqlite3* connection, const char* sql) noexcept;

// Primary result code of executing `sql` (one or more statements) with no row callback.
// The extended code, when the connection has them enabled, is reduced to its primary part so
// that every constraint failure reads SQLITE_CONSTRAINT. A missing connection reads as
// SQLITE_MISUSE.
int executeOutcome(sqlite3* db, std::string_view sql);

// True when `sql` ran to the end without error.
bool execute(sqlite3* db, std::string_view sql);

inline constexpr char kBeginImmediateSql[] = "BEGIN IMMEDIATE;";
inline constexpr char kCommitSql[] = "COMMIT;";
inline constexpr char kRollbackSql[] = "ROLLBACK;";

// Rolls back the SQL transaction it guards unless dismissed, so that an exception from the work
// never leaves a transaction open on the connection.
class RollbackGuard {
public:
    explicit RollbackGuard(sqlite3* connection) noexcept : connection_(connection) {}
    ~RollbackGuard() {
        if (connection_ != nullptr) {
            executeFixed(connection_, kRollbackSql);  // its result cannot change the outcome
        }
    }
    RollbackGuard(const RollbackGuard&) = delete;
    RollbackGuard& operator=(const RollbackGuard&) = delete;

    // Ends the guard's duty; answers whether the rollback it then runs itself succeeded.
    bool rollbackNow() noexcept {
        sqlite3* connection = std::exchange(connection_, nullptr);
        return executeFixed(connection, kRollbackSql);
    }
    void dismiss() noexcept { connection_ = nullptr; }

private:
    sqlite3* connection_;
};

enum class TransactionEnd : std::uint32_t {
    committed = 0,
    beginFailed = 1,     // no connection, or "BEGIN IMMEDIATE;" failed; nothing ran
    rolledBack = 2,      // the work answered false; rolled back
    rollbackFailed = 3,  // the work answered false and "ROLLBACK;" failed
    commitFailed = 4,    // "COMMIT;" failed; rolled back
};

// Runs `work() -> bool` (true: commit) between "BEGIN IMMEDIATE;" and "COMMIT;". Any other end
// runs "ROLLBACK;", also when the work throws (the exception then goes on to the caller), so no
// partial change survives. The connection must have no transaction open.
template <typename Work>
TransactionEnd runImmediateTransaction(sqlite3* connection, Work&& work) {
    if (!executeFixed(connection, kBeginImmediateSql)) {
        return TransactionEnd::beginFailed;
    }
    RollbackGuard guard(connection);
    if (!std::forward<Work>(work)()) {
        return guard.rollbackNow() ? TransactionEnd::rolledBack : TransactionEnd::rollbackFailed;
    }
    if (!executeFixed(connection, kCommitSql)) {
        return TransactionEnd::commitFailed;  // the guard rolls back
    }
    guard.dismiss();
    return TransactionEnd::committed;
}

}  // namespace vesk::runtime::sqlite
