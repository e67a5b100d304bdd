// The transfer slots of the store: creating and publishing a transfer, the transition entries,
// cancellation and the load. Every change goes through the transfer model's transitions and the
// row functions of attachment_transfer_rows.h, inside one self-contained transaction each.
#include "attachment/attachment_transfer.h"
#include "core/enum_number.h"
#include "schema/sqlite_statement.h"
#include "store/attachment_transfer_rows.h"
#include "store/attachment_transfer_transition.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

namespace vesk::runtime {
namespace {

using TransferStoreStatus = AttachmentTransferStoreStatus;
using TransferState = AttachmentTransferState;

// Used when readAttachmentTransfer answers failed. That covers a failing SQL step as well as a row
// that breaks the stored rules, because the reader merges both into one code.
constexpr char kCorruptTransferEntry[] = "corrupt_attachment_transfer_record";
// The model counts generations in an unsigned 64-bit number, while SQLite integers are signed. A
// larger value would turn negative when cast for binding, so both entry checks refuse it first.
constexpr std::uint64_t kMaxTransferEntryGeneration = std::numeric_limits<std::int64_t>::max();

// Closes the transfer's open attempt of the cancelled generation; no open attempt is fine.
constexpr char kCloseOpenAttemptSql[] =
    "UPDATE runtime_attachment_upload_attempts SET state=?3 WHERE transfer_id=?1 AND generation=?2 AND state=?4;";

// True when each chunk is in the given state and names no ciphertext yet. An empty chunk list
// passes too, so the callers pair this with transfer.isValid().
bool chunksBare(const AttachmentTransfer& transfer, AttachmentChunkState state) {
    return std::ranges::all_of(transfer.chunks, [&](const AttachmentTransferChunk& chunk) {
        return chunk.state == numberOf(state) && !chunk.ciphertextIdentity && !chunk.ciphertextStorageKey;
    });
}

// Direction and state must fit as a pair: outbound begins at AwaitingSource, inbound at
// AwaitingDownload. An inbound transfer in AwaitingSource is refused even if all else holds.
bool acceptableAsInitial(const AttachmentTransfer& transfer) {
    const bool initialState =
        (transfer.direction == kAttachmentOutbound && transfer.state == numberOf(TransferState::AwaitingSource)) ||
        (transfer.direction == kAttachmentInbound && transfer.state == numberOf(TransferState::AwaitingDownload));
    return initialState && transfer.isValid() && chunksBare(transfer, AttachmentChunkState::Pending) &&
           transfer.generation <= kMaxTransferEntryGeneration;
}

// A reused transfer enters the store already Uploaded, without passing through the earlier steps
// here. It must therefore bring its source, attachment id and crypto record along, and its chunks
// are marked Reused with no ciphertext of their own.
bool acceptableAsReused(const AttachmentTransfer& transfer) {
    return transfer.direction == kAttachmentOutbound && transfer.state == numberOf(TransferState::Uploaded) &&
           transfer.source.has_value() && transfer.attachmentId.has_value() &&
           !transfer.opaqueCryptoRecord.empty() && chunksBare(transfer, AttachmentChunkState::Reused) &&
           transfer.isValid() && transfer.generation <= kMaxTransferEntryGeneration;
}

// The reason codes of one entry, one for each way insertOnce can fail, so that create and publish
// share the same steps but answer their own codes.
struct InsertReasons {
    const char* beginFailed;
    const char* conflict;
    const char* corrupt;
    const char* writeFailed;
};

// Stores a transfer under a free id; a taken id answers the stored transfer (AlreadyApplied when
// equal, Conflict otherwise) and writes nothing.
AttachmentTransferStoreResult insertOnce(StoreState& state, const AttachmentTransfer& transfer,
                                         const InsertReasons& reasons) {
    // Held from the check of transactionOpen to the commit, so no other holder of the lock can
    // store the same id between the read and the write.
    std::lock_guard lock(state.storeLock);
    // SQLite does not nest BEGIN on one connection, so an already open transaction is refused
    // before trying.
    if (state.transactionOpen.load() || !executeFixed(state.connection, kBeginImmediateSql)) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, reasons.beginFailed};
    }
    // Set up only once the begin has succeeded. Each return before dismiss() leaves the guard
    // armed, the answers for a taken id included, since those wrote nothing worth committing.
    sqlite::RollbackGuard rollback(state.connection);
    AttachmentTransferRead stored = readAttachmentTransfer(state.connection, transfer.transferId);
    if (stored.code == RecordLoadStatus::found) {
        // The comparison covers the transfer as rebuilt from its rows, not just the id. This is
        // what makes a repeated call with the same content harmless to the caller.
        if (*stored.transfer == transfer) {
            return {TransferStoreStatus::AlreadyApplied, std::move(stored.transfer), {}};
        }
        return {TransferStoreStatus::Conflict, std::move(stored.transfer), reasons.conflict};
    }
    // Only a clear "none" allows the insert. A failed read does not prove that the id is free.
    if (stored.code != RecordLoadStatus::none) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, reasons.corrupt};
    }
    // The write spans several statements, so a failure in the middle and a failed commit take the
    // same way out, with the guard still armed.
    if (!writeAttachmentTransferRow(state.connection, transfer, true) || !executeFixed(state.connection, kCommitSql)) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, reasons.writeFailed};
    }
    rollback.dismiss();
    return {TransferStoreStatus::Applied, transfer, {}};
}

// Succeeds whether or not a row matched, as an UPDATE that touches nothing also ends in
// SQLITE_DONE. The condition on ?4 leaves attempts in other states, or of another generation, as
// they are.
bool closeOpenAttempt(sqlite3* connection, const AttachmentTransferTarget& target) {
    sqlite::Statement statement(connection, kCloseOpenAttemptSql);
    return statement.bindText(1, target.transferId) &&
           statement.bindInt64(2, static_cast<std::int64_t>(target.generation)) &&
           statement.bindInt64(3, numberOf(AttachmentUploadAttemptState::cancelled)) &&
           statement.bindInt64(4, numberOf(AttachmentUploadAttemptState::open)) && statement.step() == SQLITE_DONE;
}

AttachmentTransferTarget targetOf(const std::string& transferId, std::uint64_t generation) {
    return AttachmentTransferTarget{transferId, generation};
}

}  // namespace

// The checks run before the lock is taken, so an unacceptable transfer costs no transaction.
AttachmentTransferStoreResult SqliteRuntimeStore::createAttachmentTransfer(const AttachmentTransfer& transfer) {
    if (!acceptableAsInitial(transfer)) {
        return {TransferStoreStatus::InvalidTransfer, std::nullopt, "invalid_initial_attachment_transfer"};
    }
    return insertOnce(*state_, transfer,
                      InsertReasons{"attachment_transfer_transaction_begin_failed",
                                    "attachment_transfer_identity_conflict", kCorruptTransferEntry,
                                    "attachment_transfer_create_failed"});
}

AttachmentTransferStoreResult SqliteRuntimeStore::publishReusedAttachmentTransfer(const AttachmentTransfer& transfer) {
    if (!acceptableAsReused(transfer)) {
        return {TransferStoreStatus::InvalidTransfer, std::nullopt, "invalid_reused_attachment_transfer"};
    }
    // A failed read and a failed write answer the same reason here, unlike in
    // createAttachmentTransfer.
    return insertOnce(*state_, transfer,
                      InsertReasons{"attachment_reuse_transaction_begin_failed", "attachment_reuse_transfer_conflict",
                                    "attachment_reuse_publish_failed", "attachment_reuse_publish_failed"});
}

AttachmentTransferStoreResult SqliteRuntimeStore::advanceAttachmentTransfer(
    const AttachmentTransferAdvanceCommand& command) {
    // The target and the transition are taken from the same command. The lambda changes the
    // transfer it is handed in place and returns the transition's status; the stored rows are the
    // helper's concern.
    return commitAttachmentTransferTransition(
        *state_, targetOf(command.transferId, command.generation),
        [&command](AttachmentTransfer& transfer) { return advanceTransfer(transfer, command); });
}

AttachmentTransferStoreResult SqliteRuntimeStore::applyAttachmentChunk(const AttachmentTransferChunkCommand& command) {
    return commitAttachmentTransferTransition(
        *state_, targetOf(command.transferId, command.generation),
        [&command](AttachmentTransfer& transfer) { return applyTransferChunk(transfer, command); });
}

AttachmentTransferStoreResult SqliteRuntimeStore::failAttachmentTransferRetryable(
    const AttachmentTransferFailureCommand& command) {
    // Shares its command type with the terminal entry below. Only the choice of entry decides
    // whether the failure can be retried.
    return commitAttachmentTransferTransition(
        *state_, targetOf(command.transferId, command.generation),
        [&command](AttachmentTransfer& transfer) { return failTransferRetryable(transfer, command); });
}

AttachmentTransferStoreResult SqliteRuntimeStore::failAttachmentTransferTerminal(
    const AttachmentTransferFailureCommand& command) {
    return commitAttachmentTransferTransition(
        *state_, targetOf(command.transferId, command.generation),
        [&command](AttachmentTransfer& transfer) { return failTransferTerminal(transfer, command); });
}

// Runs its own transaction instead of the shared transition helper, because the transfer row and
// its upload attempt must change together or not at all.
AttachmentTransferStoreResult SqliteRuntimeStore::cancelAttachmentTransfer(const AttachmentTransferTarget& target) {
    // Stored generations begin at 1, so 0 can never name a stored transfer.
    if (target.transferId.empty() || target.generation == 0) {
        return {TransferStoreStatus::InvalidCommand, std::nullopt, "invalid_attachment_transfer_target"};
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    if (state.transactionOpen.load() || !executeFixed(state.connection, kBeginImmediateSql)) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, "attachment_cancel_transaction_begin_failed"};
    }
    sqlite::RollbackGuard rollback(state.connection);
    AttachmentTransferRead stored = readAttachmentTransfer(state.connection, target.transferId);
    if (stored.code == RecordLoadStatus::none) {
        return {TransferStoreStatus::NotFound, std::nullopt, "attachment_transfer_not_found"};
    }
    if (stored.code != RecordLoadStatus::found) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, kCorruptTransferEntry};
    }
    // Cancelling is for outbound transfers only. The stored transfer goes back with the refusal so
    // the caller can see what it holds.
    if (stored.transfer->direction == kAttachmentInbound) {
        return {TransferStoreStatus::NotAllowed, std::move(stored.transfer),
                "attachment_cancel_requires_outbound_transfer"};
    }
    // The transition works on a copy. The untouched original is the baseline for the row
    // comparison below and the answer when the transition refuses.
    AttachmentTransfer changed = *stored.transfer;
    const AttachmentTransferTransitionStatus status = cancelTransfer(changed, target);
    const bool applied = status == AttachmentTransferTransitionStatus::Applied;
    // AlreadyApplied goes on to the write step instead of returning here, but then skips the
    // transfer row and only closes the attempt.
    if (!applied && status != AttachmentTransferTransitionStatus::AlreadyApplied) {
        return {toAttachmentTransferStoreStatus(status), std::move(stored.transfer), {}};
    }
    // A repeated cancel still closes an attempt that a late begin left open.
    if ((applied && !updateAttachmentTransferRow(state.connection, *stored.transfer, changed)) ||
        !closeOpenAttempt(state.connection, target) || !executeFixed(state.connection, kCommitSql)) {
        return {TransferStoreStatus::StorageFailed, std::nullopt, "attachment_cancel_commit_failed"};
    }
    rollback.dismiss();
    return {applied ? TransferStoreStatus::Applied : TransferStoreStatus::AlreadyApplied, std::move(changed), {}};
}

AttachmentTransferLoadResult SqliteRuntimeStore::loadAttachmentTransfer(std::string_view transferId) {
    // An empty id answers failed, not none, so a caller's mistake does not look like a missing
    // transfer.
    if (transferId.empty()) {
        return {RecordLoadStatus::failed, std::nullopt, "invalid_attachment_transfer_id"};
    }
    AttachmentTransferRead stored;
    // The result is carried out through `stored`. If the helper returns false, `stored` is not
    // looked at.
    if (!runReadOutsideTransaction(*state_, [&](sqlite3* connection) {
            stored = readAttachmentTransfer(connection, transferId);
        })) {
        return {RecordLoadStatus::failed, std::nullopt, "attachment_transfer_transaction_open"};
    }
    if (stored.code == RecordLoadStatus::found) {
        return {RecordLoadStatus::found, std::move(stored.transfer), {}};
    }
    if (stored.code == RecordLoadStatus::none) {
        return {RecordLoadStatus::none, std::nullopt, {}};
    }
    return {RecordLoadStatus::failed, std::nullopt, kCorruptTransferEntry};
}

}  // namespace vesk::runtime
