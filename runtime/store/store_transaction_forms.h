// The ways a store operation reaches the database, besides the explicit transaction:
//
// - Self-contained write: under storeLock, refused while an explicit transaction is open (the
//   store never nests one operation's transaction in another's); "BEGIN IMMEDIATE;", the work,
//   "COMMIT;", and "ROLLBACK;" on any failure after the begin, so no partial change survives.
//   A write of a single statement needs no begin and simply runs under the lock in autocommit.
// - Read: under storeLock, without an SQL transaction (the lock keeps every other user of the
//   connection out); most reads are refused while an explicit transaction is open.
// - Owned-transaction write: under storeLock, only inside the explicit transaction the calling
//   thread owns; it begins nothing, records no step, and its change stands or falls with that
//   transaction.
// - Nestable write: a write that joins the explicit transaction open on the calling thread as a
//   savepoint, or runs in its own transaction when none is open.
//
// Arguments are checked before any of these is entered: an invalid argument takes no lock.
#pragma once

#include "schema/sqlite_statement.h"
#include "store/store_state.h"

#include <mutex>
#include <utility>

namespace vesk::runtime {

// The statement layer's execution helpers, under the names store code uses.
using sqlite::executeFixed;
using sqlite::kBeginImmediateSql;
using sqlite::kCommitSql;
using sqlite::kRollbackSql;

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
    if (state.transactionOpen.load()) {
        return SelfContainedWrite::refused;
    }
    sqlite3* connection = state.connection;
    switch (sqlite::runImmediateTransaction(connection, [&] { return std::forward<Work>(work)(connection); })) {
        case sqlite::TransactionEnd::committed:
            return SelfContainedWrite::committed;
        case sqlite::TransactionEnd::beginFailed:
            return SelfContainedWrite::refused;
        case sqlite::TransactionEnd::rolledBack:
        case sqlite::TransactionEnd::rollbackFailed:
            return SelfContainedWrite::rolledBack;
        case sqlite::TransactionEnd::commitFailed:
            break;
    }
    return SelfContainedWrite::commitFailed;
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

// Runs `work(connection) -> bool` as an owned-transaction write. False, without running it, when
// the calling thread owns no explicit transaction.
template <typename Work>
bool runOwnedTransactionWrite(StoreState& state, Work&& work) {
    std::lock_guard lock(state.storeLock);
    if (!state.ownedByCallingThread()) {
        return false;
    }
    return std::forward<Work>(work)(state.connection);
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
