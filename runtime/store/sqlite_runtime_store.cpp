#include "store/sqlite_runtime_store.h"

#include "schema/runtime_migration.h"
#include "schema/sqlite_statement.h"
#include "store/account/account_security_runner.h"
#include "store/sqlite_wal_truncation.h"
#include "store/store_state.h"
#include "store/store_transaction_forms.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace vesk::runtime {

namespace {

// NOFOLLOW: SQLite itself refuses a link as the database path, so no link can be swapped in
// between a check of the path and the open.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
constexpr int kBusyTimeoutMilliseconds = 5000;

// Creates a missing database file with mode 0600, whatever the umask, before SQLite opens it;
// SQLite then gives its journal, WAL and shared-memory files the database file's mode. An
// existing file (or a link) is never opened here: closing a descriptor of a file that a
// connection of this process holds would drop SQLite's POSIX locks on it. The descriptor closed
// below belongs to a file this call has just created, which no connection has opened yet. Any
// failure is left to sqlite3_open_v2, which reports it.
void createMissingFileOwnerOnly(const std::string& file) {
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return;
    }
    ::fchmod(descriptor, 0600);
    ::close(descriptor);
}

std::unique_ptr<SqliteRuntimeStore> refuse(std::string* error, std::string reason) {
    if (error != nullptr) {
        *error = std::move(reason);
    }
    return nullptr;
}

// A refused file is left as it was found: closing the last connection of a file in WAL mode would
// otherwise copy the log's frames into the main file and delete the log. Nothing before a
// refusal writes (the migration reads, and rolls back what it may have begun), so this close is
// the one thing that could.
std::unique_ptr<SqliteRuntimeStore> refuseOpened(sqlite3* connection, std::string* error, std::string reason) {
    sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return refuse(error, std::move(reason));
}

// Clears the transaction bookkeeping when it goes, however the scope is left.
class TransactionStateReset {
public:
    explicit TransactionStateReset(StoreState& state) noexcept : state_(state) {}
    ~TransactionStateReset() { state_.resetTransactionState(); }
    TransactionStateReset(const TransactionStateReset&) = delete;
    TransactionStateReset& operator=(const TransactionStateReset&) = delete;

private:
    StoreState& state_;
};

}  // namespace

std::unique_ptr<SqliteRuntimeStore> SqliteRuntimeStore::open(std::string_view path, std::string* error) {
    if (path.empty()) {
        return refuse(error, "empty_sqlite_path");
    }
    auto state = std::make_unique<StoreState>();  // closes the connection on every failure below

    const std::string file(path);
    createMissingFileOwnerOnly(file);
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(file.c_str(), &connection, kOpenFlags, nullptr) != SQLITE_OK) {
        std::string reason = connection != nullptr ? sqlite::connectionFailureText(connection) : "sqlite_open_failed";
        sqlite3_close(connection);
        return refuse(error, std::move(reason));
    }
    state->connection = connection;

    // Extended result codes stay off: the schema probes rely on every constraint failure
    // reporting exactly the primary code.
    if (sqlite3_busy_timeout(connection, kBusyTimeoutMilliseconds) != SQLITE_OK ||
        !executeFixed(connection, "PRAGMA synchronous=FULL;") ||
        !executeFixed(connection, "PRAGMA foreign_keys=ON;") ||
        // Freed content is overwritten, whatever the library was built with: a revoked message's
        // words must not linger in free pages of the file.
        !executeFixed(connection, "PRAGMA secure_delete=ON;")) {
        return refuseOpened(connection, error, sqlite::connectionFailureText(connection));
    }
    std::string migrationReason;
    if (!migrateRuntimeSchema(connection, migrationReason)) {
        return refuseOpened(connection, error,
                            migrationReason.empty() ? std::string(sqlite::connectionFailureText(connection))
                                                    : std::move(migrationReason));
    }
    if (!executeFixed(connection, "PRAGMA journal_mode=WAL;")) {
        return refuseOpened(connection, error, sqlite::connectionFailureText(connection));
    }
    installWalTruncationHook(connection);
    // Store operations run the same fixed texts again and again: parse each once per connection.
    sqlite::enableStatementCache(connection);
    return std::unique_ptr<SqliteRuntimeStore>(new SqliteRuntimeStore(std::move(state)));
}

SqliteRuntimeStore::SqliteRuntimeStore(std::unique_ptr<StoreState> state) noexcept : state_(std::move(state)) {}

SqliteRuntimeStore::~SqliteRuntimeStore() {
    if (state_->ownedByCallingThread()) {
        executeFixed(state_->connection, kRollbackSql);
        state_->resetTransactionState();
        state_->storeLock.unlock();
    }
}

const void* SqliteRuntimeStore::storageIdentity() const {
    return this;  // the complete object: nothing derives from this class
}

bool SqliteRuntimeStore::beginTransaction(std::string_view label) {
    if (label.empty()) {
        return false;
    }
    std::string ownedLabel(label);  // allocated before the lock, so nothing below can throw
    StoreState& state = *state_;
    state.storeLock.lock();
    if (!state.transactionOpen.load() && executeFixed(state.connection, kBeginImmediateSql)) {
        state.markTransactionOpen(std::move(ownedLabel));
        return true;  // the lock level stays with the transaction
    }
    state.storeLock.unlock();
    return false;
}

bool SqliteRuntimeStore::commitTransaction() {
    StoreState& state = *state_;
    // The owner test needs no lock; past it, the calling thread holds the transaction's level.
    if (!state.readyToCommit() || !executeFixed(state.connection, kCommitSql)) {
        return false;
    }
    state.resetTransactionState();
    state.storeLock.unlock();
    return true;
}

void SqliteRuntimeStore::rollbackTransaction() {
    StoreState& state = *state_;
    if (!state.ownedByCallingThread()) {
        return;
    }
    executeFixed(state.connection, kRollbackSql);  // the transaction ends even if this fails
    state.resetTransactionState();
    state.storeLock.unlock();
}

AccountSecurityStatus SqliteRuntimeStore::accountTransaction(
    std::string_view profile, const std::function<bool(AccountSecurityTransaction&)>& work) {
    StoreState& state = *state_;
    // The owner of an explicit transaction holds the store lock. Were it to wait for the account
    // mutex, a second thread holding that mutex while waiting for the store lock would deadlock
    // both, so the owner is answered before it touches the account mutex.
    if (state.ownedByCallingThread()) {
        return AccountSecurityStatus::unavailable;
    }
    std::lock_guard account(state.accountTransactionMutex);
    std::lock_guard store(state.storeLock);
    if (state.transactionOpen.load()) {
        return AccountSecurityStatus::unavailable;
    }
    // The account work applies message mutations through the applier, on this thread and inside
    // the account transaction: for the length of one apply the transaction is marked as the
    // calling thread's, so the mutation joins it as a savepoint and is committed or rolled back
    // with it. The applier takes no lock of its own (this thread holds storeLock) and never commits.
    const MessageMutationApplier applier = [this, &state](const MessageMutationCommand& command) {
        std::string label(kAccountMutationApplyLabel);
        state.markTransactionOpen(std::move(label));
        const TransactionStateReset reset(state);
        return applyMessageMutation(command);
    };
    return runAccountSecurityTransaction(state.connection, profile, work, applier);
}

int SqliteRuntimeStore::takeStorageFailure() noexcept {
    return sqlite::takeStorageFailure(state_->connection);
}

bool SqliteRuntimeStore::completeOutboxEntryById(std::string_view /*outboxId*/) {
    return false;
}

}  // namespace vesk::runtime
