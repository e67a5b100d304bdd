// The state one SqliteRuntimeStore owns: its connection, its two locks and the bookkeeping of the
// explicit transaction.
//
// Lock order: accountTransactionMutex before storeLock, never the other way. storeLock is
// re-entrant: every store operation holds one level for its whole run, and the owner of an
// explicit transaction holds one more level from begin to commit or rollback, so only the owner
// thread can find a transaction open while inside an operation.
//
// Every field is read and written under storeLock, except transactionOpen and transactionOwner:
// commit, rollback and the account entry test "is the calling thread the owner?" without the
// lock, so those two are atomic. That unlocked test is sound because only the owner thread ever
// writes its own id into transactionOwner (and clears it again), so a thread reads its own id
// there exactly while it owns the transaction.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vesk::runtime {

// The one state change an explicit transaction records besides its crypto session.
enum class TransactionStep : std::int32_t {
    none = 0,
    outbound = 1,  // an outgoing message or mutation was prepared
    inbound = 2,   // an incoming record was processed
};

// Labels under which the store marks its own account-side writes as a transaction open on the
// calling thread, so that the step operations they call find one.
inline constexpr std::string_view kAccountMutationApplyLabel = "account-mutation-apply";
inline constexpr std::string_view kAccountLocalMessageHideLabel = "account-local-message-hide";

// The calling thread's kernel id: non-zero and distinct among live threads.
std::uint32_t callingThreadId() noexcept;

struct StoreState {
    StoreState() = default;
    // Finalizes the connection's cached statements and closes it (plain close: every other
    // statement is finalized by then).
    ~StoreState();
    StoreState(const StoreState&) = delete;
    StoreState& operator=(const StoreState&) = delete;

    sqlite3* connection = nullptr;
    std::mutex accountTransactionMutex;
    std::recursive_mutex storeLock;

    std::atomic<bool> transactionOpen{false};
    std::atomic<std::uint32_t> transactionOwner{0};
    std::string transactionLabel;
    // The crypto session whose key equals the label was stored inside this transaction.
    bool sessionSaved = false;
    TransactionStep stepKind = TransactionStep::none;

    // Back to no transaction; the lock is not touched.
    void resetTransactionState() noexcept;

    // Records a transaction open on the calling thread under `label` (moved in), with no session
    // saved and no step. The caller holds storeLock and has begun the SQL transaction.
    void markTransactionOpen(std::string&& label) noexcept;

    // An explicit transaction is open and the calling thread began it. Needs no lock.
    bool ownedByCallingThread() const noexcept;

    // Called after a crypto session was stored inside the owned transaction: the session counts
    // for the commit only when its key is the transaction's label.
    void noteCryptoSessionSaved(std::string_view sessionKey) noexcept;

    // A step may be written now: the calling thread owns the transaction and none is recorded.
    bool stepAllowed() const noexcept;

    // Records the step after its write succeeded; false (and nothing recorded) when no step is
    // allowed or `step` is none.
    bool recordStep(TransactionStep step) noexcept;

    // The owned transaction holds its session and its step, so it may be committed.
    bool readyToCommit() const noexcept;
};

}  // namespace vesk::runtime
