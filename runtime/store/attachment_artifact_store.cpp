// The files attachment transfers leave behind: the assembled file of a download (its artifact),
// the queue of stored files to delete (clean-up), and the service's answers on whether an upload
// can reuse content it already holds. Transfer changes go through the transfer model and the
// transfer row writer, inside one self-contained transaction per call.
#include "attachment/attachment_transfer.h"
#include "core/enum_number.h"
#include "schema/sqlite_statement.h"
#include "store/attachment_transfer_rows.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

namespace vesk::runtime {
namespace {

using ArtifactStatus = InboundAttachmentArtifactStatus;
using TransferState = AttachmentTransferState;
using TransitionStatus = AttachmentTransferTransitionStatus;

// Generations are unsigned in memory but are bound and compared as signed 64-bit integers. This
// bound, 9223372036854775807, is the largest value the casts below keep; one more would come out
// negative and match no genuine row.
constexpr std::uint64_t kMaxArtifactGeneration = std::numeric_limits<std::int64_t>::max();

// recordedArtifact reads these columns by position: 0 is the storage key, 1 the content identity,
// 2 the byte length. Reordering the list means changing the checks there.
constexpr char kSelectArtifactSql[] =
    "SELECT storage_key,content_identity,byte_length FROM runtime_inbound_attachment_artifacts WHERE transfer_id=?1;";
constexpr char kInsertArtifactSql[] =
    "INSERT INTO runtime_inbound_attachment_artifacts(transfer_id,storage_key,content_identity,byte_length)"
    " VALUES(?1,?2,?3,?4);";
// A download arrives by the device road or the account road; either descriptor will do.
constexpr char kDescriptorExistsSql[] =
    "SELECT 1 FROM runtime_inbound_attachment_descriptors WHERE transfer_id=?1"
    " UNION ALL SELECT 1 FROM account_inbound_attachment_descriptors WHERE transfer_id=?1 LIMIT 1;";
// Reading the head of the queue does not claim it. The row with the lowest rowid is handed out
// again on every call until completeAttachmentArtifactCleanup deletes it, so a caller that stops
// halfway meets the same clean-up next time.
constexpr char kFirstCleanupSql[] =
    "SELECT transfer_id,generation,terminal_state FROM runtime_attachment_artifact_cleanup ORDER BY rowid LIMIT 1;";
constexpr char kSelectCleanupSql[] =
    "SELECT generation,terminal_state FROM runtime_attachment_artifact_cleanup WHERE transfer_id=?1;";
// Matching the generation and the terminal state as well as the transfer keeps a completion for
// one clean-up from deleting a row queued for another.
constexpr char kDeleteCleanupSql[] =
    "DELETE FROM runtime_attachment_artifact_cleanup WHERE transfer_id=?1 AND generation=?2 AND terminal_state=?3;";
// The inner joins make this a filter as well as a lookup: a decision whose transfer is no longer
// an outbound one in MaterialReady, or that has no material for both its content identity and its
// attachment id, is passed over and a later row can be chosen. The caller then sees the next
// usable decision, or none, and no error.
constexpr char kNextDecisionSql[] =
    "SELECT t.transfer_id,t.generation,m.account_reuse_identity,m.attachment_id,m.plaintext_size,m.chunk_count"
    " FROM runtime_attachment_reuse_decisions AS d"
    " JOIN runtime_attachment_transfers AS t ON t.transfer_id=d.transfer_id"
    " JOIN runtime_media_reuse_materials AS m ON m.content_identity=t.source_content_identity"
    " AND m.attachment_id=t.attachment_id"
    " WHERE t.direction=?1 AND t.state=?2 ORDER BY d.rowid LIMIT 1;";
constexpr char kDecisionExistsSql[] = "SELECT 1 FROM runtime_attachment_reuse_decisions WHERE transfer_id=?1;";
// There is no generation in this condition. reuseInTransaction compares the generation first, in
// the same transaction, so the delete must not be run without that check.
constexpr char kDeleteDecisionSql[] = "DELETE FROM runtime_attachment_reuse_decisions WHERE transfer_id=?1;";

// A failed read has its own value so that callers do not take an unreadable table for an absent
// row.
enum class RowPresence { no, yes, failed };

// Works for any query whose single parameter is the transfer id; the selected value is ignored and
// just the first step is judged. A row means yes, a finished statement without a row means no, and
// any other SQLite answer is failed.
RowPresence exists(sqlite3* connection, const char* sql, std::string_view transferId) {
    sqlite::Statement statement(connection, sql);
    statement.bindText(1, transferId);
    const int step = statement.step();
    return step == SQLITE_ROW ? RowPresence::yes : step == SQLITE_DONE ? RowPresence::no : RowPresence::failed;
}

// SQLite answers SQLITE_DONE even when a DELETE matches nothing, so the change count decides: zero
// rows, or more than one, is a failure and lets the caller roll back.
bool deleteForTransfer(sqlite3* connection, const char* sql, std::string_view transferId) {
    sqlite::Statement statement(connection, sql);
    return statement.bindText(1, transferId) && statement.step() == SQLITE_DONE &&
           sqlite::changedExactlyOneRow(connection);
}

// A recorded artifact: kAlreadyRecorded when it is the given one of a completed download,
// kConflict otherwise; kFailed when the read fails; nothing when none is recorded.
std::optional<ArtifactStatus> recordedArtifact(sqlite3* connection, const AttachmentTransfer& transfer,
                                               const InboundAttachmentArtifact& artifact) {
    sqlite::Statement row(connection, kSelectArtifactSql);
    row.bindText(1, transfer.transferId);
    const int step = row.step();
    if (step == SQLITE_DONE) {
        return std::nullopt;
    }
    if (step != SQLITE_ROW) {
        return ArtifactStatus::kFailed;
    }
    // Column types are tested before the values because SQLite converts on reading: a number
    // stored in a text column would otherwise be read as text and could compare equal. The state
    // test means that a matching artifact beside a download that is not Completed is still a
    // conflict.
    const bool same = transfer.direction == kAttachmentInbound &&
                      transfer.state == numberOf(TransferState::Completed) && row.columnType(0) == SQLITE_TEXT &&
                      row.columnText(0) == artifact.storageKey && row.columnType(1) == SQLITE_TEXT &&
                      row.columnText(1) == artifact.contentIdentity && row.columnIsInteger(2) &&
                      row.columnInt(2) == static_cast<std::int64_t>(artifact.byteLength);
    // The second step proves that the matching row was the sole one for this transfer; a second
    // row makes the answer kConflict.
    return same && row.step() == SQLITE_DONE ? ArtifactStatus::kAlreadyRecorded : ArtifactStatus::kConflict;
}

// Every chunk Assembled with its own ciphertext, then the download Completed; false when a chunk
// lacks its ciphertext or a transition answers anything but Applied or AlreadyApplied.
bool completeAssembly(AttachmentTransfer& transfer) {
    // Changes the caller's copy in place and writes nothing to the database, so on false the copy
    // may be half advanced and must be dropped. The loop relies on chunks holding at least
    // chunkCount entries. With chunkCount 3 it assembles indexes 0, 1 and 2 before the completing
    // step.
    for (std::uint32_t index = 0; index < transfer.chunkCount; ++index) {
        const AttachmentTransferChunk& chunk = transfer.chunks[index];
        // Both optionals are dereferenced for the command just below, so they must be present
        // first.
        if (!chunk.ciphertextIdentity || !chunk.ciphertextStorageKey) {
            return false;
        }
        const AttachmentTransferChunkCommand assemble{transfer.transferId, transfer.generation,
                                                      numberOf(AttachmentChunkStep::Assemble), index,
                                                      *chunk.ciphertextIdentity, *chunk.ciphertextStorageKey};
        // AlreadyApplied counts as success so that a download with some chunks assembled earlier
        // can still be finished: those chunks pass and the remaining ones are applied.
        const TransitionStatus status = applyTransferChunk(transfer, assemble);
        if (status != TransitionStatus::Applied && status != TransitionStatus::AlreadyApplied) {
            return false;
        }
    }
    // The completing step comes after the loop because it is meant for a transfer whose chunks
    // have all gone through Assemble; a refusal by the transfer model here fails the whole
    // assembly.
    AttachmentTransferAdvanceCommand complete;
    complete.transferId = transfer.transferId;
    complete.generation = transfer.generation;
    complete.step = numberOf(AttachmentTransferStep::CompleteInbound);
    const TransitionStatus status = advanceTransfer(transfer, complete);
    return status == TransitionStatus::Applied || status == TransitionStatus::AlreadyApplied;
}

// The placeholders follow the column list of kInsertArtifactSql. The byte length goes through the
// same signed cast that recordedArtifact applies when comparing, so a repeated call with the same
// artifact finds an equal value.
bool insertArtifact(sqlite3* connection, std::string_view transferId, const InboundAttachmentArtifact& artifact) {
    sqlite::Statement statement(connection, kInsertArtifactSql);
    return statement.bindText(1, transferId) && statement.bindText(2, artifact.storageKey) &&
           statement.bindText(3, artifact.contentIdentity) &&
           statement.bindInt64(4, static_cast<std::int64_t>(artifact.byteLength)) && statement.step() == SQLITE_DONE;
}

// The artifact decision inside the transaction; only kRecorded commits.
ArtifactStatus recordArtifactInTransaction(sqlite3* connection, const AttachmentTransferTarget& target,
                                           const InboundAttachmentArtifact& artifact) {
    // The order of the checks decides which answer a caller gets. A missing transfer and an
    // unreadable one are told apart, and the generation is compared before the artifact: with
    // stored generation 4 and target generation 3 the answer is kGenerationMismatch, even if the
    // same artifact is already recorded.
    const AttachmentTransferRead stored = readAttachmentTransfer(connection, target.transferId);
    if (stored.code == RecordLoadStatus::none) {
        return ArtifactStatus::kTransferNotFound;
    }
    if (stored.code != RecordLoadStatus::found) {
        return ArtifactStatus::kFailed;
    }
    const AttachmentTransfer& transfer = *stored.transfer;
    if (transfer.generation != target.generation) {
        return ArtifactStatus::kGenerationMismatch;
    }
    // This must come before the state check. After a successful call the download is Completed,
    // not Assembling, so a repeat of that call would be answered kNotAllowed instead of
    // kAlreadyRecorded if the order were reversed.
    if (const std::optional<ArtifactStatus> recorded = recordedArtifact(connection, transfer, artifact)) {
        return *recorded;
    }
    if (transfer.direction != kAttachmentInbound || transfer.state != numberOf(TransferState::Assembling)) {
        return ArtifactStatus::kNotAllowed;
    }
    // An absent descriptor is a refusal, kNotAllowed, while a failed lookup is kFailed; neither
    // writes anything.
    const RowPresence descriptor = exists(connection, kDescriptorExistsSql, transfer.transferId);
    if (descriptor != RowPresence::yes) {
        return descriptor == RowPresence::no ? ArtifactStatus::kNotAllowed : ArtifactStatus::kFailed;
    }
    // The transitions run on a copy because the row writer below takes both the transfer as it was
    // read and the transfer as it should become.
    AttachmentTransfer completed = transfer;
    if (!completeAssembly(completed)) {
        return ArtifactStatus::kNotAllowed;
    }
    // The artifact row and the completed transfer belong together. If the insert succeeds and the
    // update fails, the answer is kFailed and the caller's rollback takes the inserted row away
    // again.
    return insertArtifact(connection, transfer.transferId, artifact) &&
                   updateAttachmentTransferRow(connection, transfer, completed)
               ? ArtifactStatus::kRecorded
               : ArtifactStatus::kFailed;
}

// The queue row of a transfer: none, the given clean-up, another one, or unreadable.
enum class Queued { none, same, other, failed };

Queued queuedCleanup(sqlite3* connection, const AttachmentArtifactCleanup& cleanup) {
    sqlite::Statement row(connection, kSelectCleanupSql);
    row.bindText(1, cleanup.transferId);
    const int step = row.step();
    if (step == SQLITE_DONE) {
        return Queued::none;
    }
    // Both columns must hold integers before they are compared. A row with another type in either
    // one is reported as unreadable, not as a different clean-up.
    if (step != SQLITE_ROW || !row.columnIsInteger(0) || !row.columnIsInteger(1)) {
        return Queued::failed;
    }
    const bool same = row.columnInt(0) == static_cast<std::int64_t>(cleanup.generation) &&
                      row.columnInt(1) == cleanup.terminalState;
    // The second step separates three cases: a finished statement confirms a single row, another
    // row makes the answer other even if the first one matched, and an SQLite error is failed.
    const int next = row.step();
    if (next != SQLITE_DONE && next != SQLITE_ROW) {
        return Queued::failed;
    }
    return same && next == SQLITE_DONE ? Queued::same : Queued::other;
}

// Completing the clean-up of a delivered upload also completes the upload (Sent to Completed).
bool completeSentUpload(sqlite3* connection, const AttachmentArtifactCleanup& cleanup) {
    // The upload must exist, be outbound, be in Sent and carry the generation of the clean-up. If
    // one of these does not hold, false makes the caller roll back, and the clean-up stays queued.
    const AttachmentTransferRead stored = readAttachmentTransfer(connection, cleanup.transferId);
    if (stored.code != RecordLoadStatus::found || stored.transfer->direction != kAttachmentOutbound ||
        stored.transfer->state != numberOf(TransferState::Sent) || stored.transfer->generation != cleanup.generation) {
        return false;
    }
    AttachmentTransfer completed = *stored.transfer;
    AttachmentTransferAdvanceCommand complete;
    complete.transferId = completed.transferId;
    complete.generation = completed.generation;
    complete.step = numberOf(AttachmentTransferStep::CompleteOutbound);
    // Applied is the one accepted answer here, unlike in completeAssembly: the checks above have
    // just seen the upload in Sent, so the step has to make a real change before the row is
    // written.
    return advanceTransfer(completed, complete) == TransitionStatus::Applied &&
           updateAttachmentTransferRow(connection, *stored.transfer, completed);
}

// Deletes under the same three values that queuedCleanup compared, and demands that exactly one
// row went, so success means the inspected row itself was removed.
bool dequeueCleanup(sqlite3* connection, const AttachmentArtifactCleanup& cleanup) {
    sqlite::Statement statement(connection, kDeleteCleanupSql);
    return statement.bindText(1, cleanup.transferId) &&
           statement.bindInt64(2, static_cast<std::int64_t>(cleanup.generation)) &&
           statement.bindInt64(3, cleanup.terminalState) && statement.step() == SQLITE_DONE &&
           sqlite::changedExactlyOneRow(connection);
}

// The reuse answer inside the transaction: nothing waiting (kNoDecision, committed), applied,
// or failed (rolled back).
AttachmentReuseCompletion reuseInTransaction(sqlite3* connection, const AttachmentTransferTarget& target, bool reused) {
    // Both reads are finished before deciding whether an answer is awaited, and a failure in
    // either gives kFailed. Otherwise an unreadable record could pass for kNoDecision, which tells
    // the caller that nothing is waiting.
    const RowPresence decision = exists(connection, kDecisionExistsSql, target.transferId);
    if (decision == RowPresence::failed) {
        return AttachmentReuseCompletion::kFailed;
    }
    const AttachmentTransferRead stored = readAttachmentTransfer(connection, target.transferId);
    if (stored.code == RecordLoadStatus::failed) {
        return AttachmentReuseCompletion::kFailed;
    }
    // The answer counts only while the upload has not moved on. With a stored generation of 5 and
    // a target of 4, or with one chunk of ten no longer Pending, waiting is false: the transfer
    // and its decision row stay as they are and the caller gets kNoDecision.
    const bool waiting = decision == RowPresence::yes && stored.code == RecordLoadStatus::found &&
                         stored.transfer->generation == target.generation &&
                         stored.transfer->direction == kAttachmentOutbound &&
                         stored.transfer->state == numberOf(TransferState::MaterialReady) &&
                         std::ranges::all_of(stored.transfer->chunks, [](const AttachmentTransferChunk& chunk) {
                             return chunk.state == numberOf(AttachmentChunkState::Pending);
                         });
    if (!waiting) {
        return AttachmentReuseCompletion::kNoDecision;
    }
    // When the content is not reused, this block is skipped and the transfer row stays untouched.
    // Removing the decision below is then the entire effect, and nextAttachmentReuseDecision stops
    // offering this transfer.
    if (reused) {
        // The service holds the object: nothing is left to upload.
        AttachmentTransfer adopted = *stored.transfer;
        AttachmentTransferAdvanceCommand adopt;
        adopt.transferId = adopted.transferId;
        adopt.generation = adopted.generation;
        adopt.step = numberOf(AttachmentTransferStep::AdoptReuse);
        if (advanceTransfer(adopted, adopt) != TransitionStatus::Applied ||
            !updateAttachmentTransferRow(connection, *stored.transfer, adopted)) {
            return AttachmentReuseCompletion::kFailed;
        }
    }
    // The decision goes in the same transaction as the adopted transfer, so a failed delete also
    // undoes the adoption and the question can be answered again.
    return deleteForTransfer(connection, kDeleteDecisionSql, target.transferId) ? AttachmentReuseCompletion::kApplied
                                                                                : AttachmentReuseCompletion::kFailed;
}

}  // namespace

InboundAttachmentArtifactStatus SqliteRuntimeStore::recordInboundAttachmentArtifact(
    const AttachmentTransferTarget& target, const InboundAttachmentArtifact& artifact) {
    // Unusable arguments are turned away before a transaction starts. The bound on the generation
    // guards the signed casts used for storage.
    if (target.transferId.empty() || target.generation > kMaxArtifactGeneration || !artifact.isValid()) {
        return ArtifactStatus::kFailed;
    }
    ArtifactStatus status = ArtifactStatus::kFailed;
    const SelfContainedWrite end = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        status = recordArtifactInTransaction(connection, target, artifact);
        return status == ArtifactStatus::kRecorded;  // every other answer rolls back
    });
    // A rollback is the normal end for every answer but kRecorded, so the answer is passed on
    // after a rollback as well as after a commit. Any other end gives kFailed, whatever the lambda
    // had set.
    if (end == SelfContainedWrite::rolledBack || end == SelfContainedWrite::committed) {
        return status;
    }
    return ArtifactStatus::kFailed;
}

AttachmentArtifactCleanupResult SqliteRuntimeStore::nextAttachmentArtifactCleanup() {
    // The result starts as an invalid record, so each bare return in the lambda reports that
    // reason. The branches for an empty queue, a failed prepare and a good row replace it
    // explicitly.
    AttachmentArtifactCleanupResult result{RecordLoadStatus::failed, std::nullopt, "attachment_cleanup_record_invalid"};
    const bool ran = runReadOutsideTransaction(*state_, [&](sqlite3* connection) {
        sqlite::Statement row(connection, kFirstCleanupSql);
        if (!row.ok()) {
            result.reason = "attachment_cleanup_read_failed";
            return;
        }
        const int step = row.step();
        if (step == SQLITE_DONE) {
            result = {RecordLoadStatus::none, std::nullopt, {}};
            return;
        }
        if (step != SQLITE_ROW || row.columnType(0) != SQLITE_TEXT) {
            return;
        }
        AttachmentArtifactCleanup cleanup{row.columnText(0), 0, 0};
        // A stored generation of 0 or below lies outside this range and makes the record invalid,
        // which agrees with completeAttachmentArtifactCleanup refusing generation 0.
        const std::optional<std::int64_t> generation =
            row.integerColumnIn(1, 1, std::numeric_limits<std::int64_t>::max());
        // The range test comes first so that the value fits the narrowing cast to 32 bits below;
        // isCleanupTerminalState then rejects states inside the range that do not call for a
        // clean-up.
        const std::optional<std::int64_t> terminal = row.integerColumnIn(2, 0, numberOf(TransferState::Cancelled));
        if (cleanup.transferId.empty() || !generation || !terminal || !isCleanupTerminalState(*terminal)) {
            return;
        }
        if (row.step() != SQLITE_DONE) {
            return;
        }
        cleanup.generation = static_cast<std::uint64_t>(*generation);
        cleanup.terminalState = static_cast<std::int32_t>(*terminal);
        result = {RecordLoadStatus::found, std::move(cleanup), {}};
    });
    if (!ran) {
        return {RecordLoadStatus::failed, std::nullopt, "attachment_cleanup_transaction_open"};
    }
    return result;
}

AttachmentCleanupCompletion SqliteRuntimeStore::completeAttachmentArtifactCleanup(
    const AttachmentArtifactCleanup& cleanup) {
    // These are the limits that nextAttachmentArtifactCleanup applies to a row, so a clean-up it
    // returned passes them unchanged.
    if (cleanup.transferId.empty() || cleanup.generation == 0 || cleanup.generation > kMaxArtifactGeneration ||
        !isCleanupTerminalState(cleanup.terminalState)) {
        return AttachmentCleanupCompletion::kFailed;
    }
    AttachmentCleanupCompletion status = AttachmentCleanupCompletion::kFailed;
    const SelfContainedWrite end = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        // Finding nothing or another clean-up writes nothing, yet returns true: the status reaches
        // the caller only after a commit, and a rollback here would turn kNotQueued and
        // kOtherQueued into kFailed.
        switch (queuedCleanup(connection, cleanup)) {
        case Queued::none:
            status = AttachmentCleanupCompletion::kNotQueued;
            return true;
        case Queued::other:
            status = AttachmentCleanupCompletion::kOtherQueued;
            return true;
        case Queued::failed:
            return false;
        case Queued::same:
            break;
        }
        // A clean-up in state Sent has the upload completed before its queue row is deleted; one
        // in another terminal state is just dequeued. If the upload cannot be completed, the
        // rollback leaves both rows as they were.
        if (cleanup.terminalState == numberOf(TransferState::Sent) && !completeSentUpload(connection, cleanup)) {
            return false;
        }
        if (!dequeueCleanup(connection, cleanup)) {
            return false;
        }
        status = AttachmentCleanupCompletion::kCompleted;
        return true;
    });
    return end == SelfContainedWrite::committed ? status : AttachmentCleanupCompletion::kFailed;
}

std::optional<AttachmentReuseDecision> SqliteRuntimeStore::nextAttachmentReuseDecision(bool& succeeded) {
    // An empty return has two meanings, and this flag tells them apart: true means no decision is
    // waiting, false means the read failed, the row was malformed or the lambda did not run. It is
    // set to true at just two points, an empty result and a fully checked row.
    succeeded = false;
    std::optional<AttachmentReuseDecision> decision;
    runReadOutsideTransaction(*state_, [&](sqlite3* connection) {
        sqlite::Statement row(connection, kNextDecisionSql);
        row.bindInt64(1, kAttachmentOutbound);
        row.bindInt64(2, numberOf(TransferState::MaterialReady));
        const int step = row.step();
        if (step == SQLITE_DONE) {
            succeeded = true;
            return;
        }
        if (step != SQLITE_ROW) {
            return;
        }
        const std::optional<std::int64_t> generation =
            row.integerColumnIn(1, 1, std::numeric_limits<std::int64_t>::max());
        const sqlite::ColumnBytes id = row.columnView(3);
        // The id must be a non-null BLOB of exactly kAttachmentIdBytes, because the copy below
        // reads that many bytes without looking at the size again.
        if (row.columnType(0) != SQLITE_TEXT || row.columnType(2) != SQLITE_TEXT || !generation ||
            row.columnType(3) != SQLITE_BLOB || id.size != kAttachmentIdBytes || id.data == nullptr ||
            !row.columnIsInteger(4) || !row.columnIsInteger(5)) {
            return;
        }
        AttachmentReuseDecision found{row.columnText(0), static_cast<std::uint64_t>(*generation), row.columnText(2),
                                      AttachmentId{},   row.columnInt(4),                         row.columnInt(5)};
        // The id was read as a view of the statement's own memory, so its bytes are copied into
        // the decision while the statement is still on this row.
        std::copy_n(id.data, kAttachmentIdBytes, found.attachmentId.begin());
        decision = std::move(found);
        succeeded = true;
    });
    return decision;
}

AttachmentReuseCompletion SqliteRuntimeStore::completeAttachmentReuse(const AttachmentTransferTarget& target,
                                                                      bool reused) {
    if (target.transferId.empty() || target.generation > kMaxArtifactGeneration) {
        return AttachmentReuseCompletion::kFailed;
    }
    AttachmentReuseCompletion status = AttachmentReuseCompletion::kFailed;
    const SelfContainedWrite end = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        status = reuseInTransaction(connection, target, reused);
        // kNoDecision commits although nothing changed, because the return below passes the status
        // on after a commit and reports every other end as kFailed.
        return status != AttachmentReuseCompletion::kFailed;
    });
    return end == SelfContainedWrite::committed ? status : AttachmentReuseCompletion::kFailed;
}

}  // namespace vesk::runtime
