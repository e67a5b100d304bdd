/*
 * Runs a message mutation as a savepoint inside an already open transaction or as a transaction of
 * its own; start() records the choice in nested_, which later picks the statement that ends the
 * write. The order is start(), the work, then finish(), abandon() or undo(). started_ is true only
 * from a successful start() until one of these ends the write, so the destructor's undo() does
 * nothing after that.
 */
#include "store/store_transaction_forms.h"

namespace vesk::runtime {

namespace {

constexpr char kSavepointSql[] = "SAVEPOINT message_mutation_apply;";
constexpr char kRollbackToSavepointSql[] = "ROLLBACK TO message_mutation_apply;";
constexpr char kReleaseSavepointSql[] = "RELEASE message_mutation_apply;";

}  // namespace


NestableWrite::NestableWrite(StoreState& state) : state_(state), lock_(state.storeLock) {}

NestableWrite::~NestableWrite() {
    undo();
}

bool NestableWrite::start() {
    if (started_ || state_.connection == nullptr) {
        return false;
    }
    if (state_.transactionOpen.load()) {
        // Under the lock only the owner can see a transaction open; it may take one step only.
        if (!state_.stepAllowed() || !executeFixed(state_.connection, kSavepointSql)) {
            return false;
        }
        nested_ = true;
    } else {
        if (!executeFixed(state_.connection, kBeginImmediateSql)) {
            return false;
        }
        nested_ = false;
    }
    started_ = true;
    return true;
}

bool NestableWrite::finish() {
    if (!started_) {
        return false;
    }
    if (!executeFixed(state_.connection, nested_ ? kReleaseSavepointSql : kCommitSql)) {
        // started_ is still true here, and undo() needs that to act.
        undo();
        return false;
    }
    started_ = false;
    return true;
}

bool NestableWrite::abandon() noexcept {
    if (!started_) {
        return false;
    }
    if (executeFixed(state_.connection, nested_ ? kReleaseSavepointSql : kRollbackSql)) {
        started_ = false;
        return true;
    }
    undo();
    return false;
}

void NestableWrite::undo() noexcept {
    if (!started_) {
        return;
    }
    started_ = false;
    if (nested_) {
        executeFixed(state_.connection, kRollbackToSavepointSql);
        // ROLLBACK TO reverts the changes but leaves the savepoint on SQLite's stack, so this
        // release must follow.
        executeFixed(state_.connection, kReleaseSavepointSql);
    } else {
        executeFixed(state_.connection, kRollbackSql);
    }
}

}  // namespace vesk::runtime
