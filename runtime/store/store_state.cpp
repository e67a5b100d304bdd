/*
 * Follows one explicit transaction from begin to commit. Marking it open clears the session flag
 * and the step; saving the matching session and recording a step then fill them in, in either
 * order, and readyToCommit demands both. Those later calls test ownership first, so from another
 * thread they change nothing or answer false.
 */
#include "store/store_state.h"

#include "schema/sqlite_statement.h"

#include <unistd.h>

#include <utility>

namespace vesk::runtime {

std::uint32_t callingThreadId() noexcept {
    // A kernel thread id is a positive pid_t; it is reused only after its thread has ended.
    thread_local const std::uint32_t id = static_cast<std::uint32_t>(::gettid());
    return id;
}

StoreState::~StoreState() {
    sqlite::closeConnection(connection);  // finalizes the cached statements first
}

void StoreState::resetTransactionState() noexcept {
    transactionOpen.store(false);
    transactionOwner.store(0);
    transactionLabel.clear();
    sessionSaved = false;
    stepKind = TransactionStep::none;
}

void StoreState::markTransactionOpen(std::string&& label) noexcept {
    transactionLabel = std::move(label);
    sessionSaved = false;
    stepKind = TransactionStep::none;
    // The owner is stored before the flag, so an unlocked reader never sees this flag ahead of its
    // owner id.
    transactionOwner.store(callingThreadId());
    transactionOpen.store(true);
}

bool StoreState::ownedByCallingThread() const noexcept {
    return transactionOpen.load() && transactionOwner.load() == callingThreadId();
}

void StoreState::noteCryptoSessionSaved(std::string_view sessionKey) noexcept {
    if (ownedByCallingThread() && sessionKey == transactionLabel) {
        sessionSaved = true;
    }
}

bool StoreState::stepAllowed() const noexcept {
    return ownedByCallingThread() && stepKind == TransactionStep::none;
}

bool StoreState::recordStep(TransactionStep step) noexcept {
    // Once outbound is recorded, a later inbound is refused and outbound stays until the state is
    // reset or marked open again.
    if (step == TransactionStep::none || !stepAllowed()) {
        return false;
    }
    stepKind = step;
    return true;
}

bool StoreState::readyToCommit() const noexcept {
    return ownedByCallingThread() && sessionSaved && stepKind != TransactionStep::none;
}

}  // namespace vesk::runtime
