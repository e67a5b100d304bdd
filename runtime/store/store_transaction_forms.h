// The ways a store operation reaches the database, besides the explicit transaction:
//
// - Self-contained write: under storeLock, refused while an explicit transaction is open (the
//   store never nests one operation's transaction in another's); "BEGIN IMMEDIATE;", the work,
//   "COMMIT;", and "ROLLBACK;" on any failure after the begin, so no partial change survives.
//   A write of a single statement needs no begin and simply runs under the lock in autocommit.
// - Read: under storeLock, without an SQL transaction (the lock keeps every other user of the
//   connection out); most reads are refused while an explicit transaction is open.
// - Nestable write: a write that joins the explicit transaction open on the calling thread as a
//   savepoint, or runs in its own transaction when none is open.
//
// Arguments are checked before any of these is entered: an invalid argument takes no lock.
#pragma once

#include "store/store_state.h"

#include <mutex>
#include <utility>

namespace vesk::runtime {

inline constexpr char kBeginImmediateSql[] = "BEGIN IMMEDIATE;";
inline constexpr char kCommitSql[] = "COMMIT;";
inline constexpr char kRollbackSql[] = "ROLLBACK;";

// Runs one fixed statement text; true when it succeeded. Allocates nothing, so finishers that
// must not fail can use it. A missing connection fails.
bool executeFixed(sqlite3* connection, const char* sql) noexcept;

// Rolls back the SQL transaction it guards unless dismissed, so that an exception from the work
// never leaves a transaction open on the connection.
class SqlRollbackGuard {
public:
    explicit SqlRollbackGuard(sqlite3* connection) noexcept : connection_(connection) {}
    ~SqlRollbackGuard() {
        if (connection_ != nullptr) {
            executeFixed(connection_, kRollbackSql);  // its result cannot change the outcome
        }
    }
    SqlRollbackGuard(const SqlRollbackGuard&) = delete;
    SqlRollbackGuard& operator=(const SqlRollbackGuard&) = delete;

    void dismiss() noexcept { connection_ = nullptr; }

private:
    sqlite3* connection_;
};

enum class SelfContainedWrite {
    committed,
    refused,       // explicit transaction open, no connection, or the begin failed; nothing ran
    rolledBack,    // the work answered false; rolled back
    commitFailed,  // "COMMIT;" failed; rolled back
};

// Runs `work(connection) -> bool` (true: commit) as one self-contained write transaction.
template <typename Work>
SelfContainedWrite runSelfContainedWrite(StoreState& state, Work&& work) {
    std::lock_guard lock(state.storeLock);
    if (state.transactionOpen.load() || state.connection == nullptr ||
        !executeFixed(state.connection, kBeginImmediateSql)) {
        return SelfContainedWrite::refused;
    }
    SqlRollbackGuard guard(state.connection);
    if (!std::forward<Work>(work)(state.connection)) {
        return SelfContainedWrite::rolledBack;
    }
    if (!executeFixed(state.connection, kCommitSql)) {
        return SelfContainedWrite::commitFailed;
    }
    guard.dismiss();
    return SelfContainedWrite::committed;
}

// Runs `read(connection)` under storeLock. False, without running it, while an explicit
// transaction is open (found only by its owner: other threads wait on the lock until it ends).
template <typename Read>
bool runReadOutsideTransaction(StoreState& state, Read&& read) {
    std::lock_guard lock(state.storeLock);
    if (state.transactionOpen.load()) {
        return false;
    }
    std::forward<Read>(read)(state.connection);
    return true;
}

// The nestable write of a message mutation. It holds storeLock from construction to destruction.
// start() joins the transaction open on the calling thread as "SAVEPOINT message_mutation_apply;"
// while that transaction has recorded no step (the mutation may become its step), or opens its
// own "BEGIN IMMEDIATE;" when none is open. finish() releases the savepoint or commits; undo()
// rolls back to the savepoint and releases it, or rolls back its own transaction. A started write
// that is neither finished nor undone is undone on destruction.
class NestableWrite {
public:
    explicit NestableWrite(StoreState& state);
    ~NestableWrite();
    NestableWrite(const NestableWrite&) = delete;
    NestableWrite& operator=(const NestableWrite&) = delete;

    // False when a transaction is open but cannot be joined, there is no connection, or the
    // opening statement fails; nothing is started then.
    bool start();
    bool nested() const noexcept { return nested_; }
    // False when the release or commit fails; an own transaction is then rolled back, a savepoint
    // undone, so the write leaves nothing behind either way.
    bool finish();
    void undo() noexcept;
    // Ends a write that has written nothing: releases the savepoint, or rolls back its own
    // transaction. False when that statement fails (the write is ended either way).
    bool abandon() noexcept;

private:
    StoreState& state_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool started_ = false;
    bool nested_ = false;
};

}  // namespace vesk::runtime
