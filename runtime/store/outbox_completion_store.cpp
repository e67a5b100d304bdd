// The service's acceptance of a sent direct message, recorded once. The completion row outlives
// the outbox row, so a second delivery of the same acceptance (a retried answer, a replay after a
// restart) is recognised and answered as done, and an acceptance that contradicts a recorded one
// is refused. Every answer but completed leaves the database as it was.
#include "core/enum_number.h"
#include "ports/attachment_transfer_record.h"
#include "ports/outbox_entry_store_port.h"
#include "ports/runtime_read_model_records.h"
#include "schema/sqlite_statement.h"
#include "store/decided_write.h"
#include "store/projection_revision.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <limits>
#include <optional>

namespace vesk::runtime {
namespace {

using CompletionStoreResult = OutboxCompletionStoreResult;

// Used as the upper end of the range 0 to 9223372036854775807 for stored generations, so a
// negative value is the only 64-bit integer that falls outside it.
constexpr std::int64_t kMaxCompletionInteger = std::numeric_limits<std::int64_t>::max();

// Keyed by the client message id alone. A recorded acceptance that differs in one of the other ids
// is therefore still found and can be refused, rather than looking like no completion at all.
constexpr char kStoredCompletionSql[] =
    "SELECT outbox_id,conversation_id,server_message_id,server_envelope_id,generation"
    " FROM runtime_outbox_completions WHERE client_message_id=?1;";
// Up to three different rows could match, one for each id; one hit is enough to refuse, hence the
// limit.
constexpr char kIdsTakenSql[] =
    "SELECT 1 FROM runtime_outbox_completions WHERE outbox_id=?1 OR server_message_id=?2 OR server_envelope_id=?3"
    " LIMIT 1;";
constexpr char kOutboxRowSql[] =
    "SELECT outbox_id,conversation_id,state,generation FROM runtime_outbox WHERE client_message_id=?1;";
// Both ids must match, so a projection of the same client message with another source outbox id
// counts as no projection.
constexpr char kCompletionProjectionSql[] =
    "SELECT conversation_id,state,generation FROM runtime_projections WHERE client_message_id=?1"
    " AND source_outbox_id=?2;";
constexpr char kInsertCompletionSql[] =
    "INSERT INTO runtime_outbox_completions(client_message_id,outbox_id,conversation_id,server_message_id,"
    "server_envelope_id,generation) VALUES(?1,?2,?3,?4,?5,?6);";
// The condition repeats what readProjection checked. If the row is no longer in that form, no row
// changes and sendProjection fails.
constexpr char kSendProjectionSql[] =
    "UPDATE runtime_projections SET message_id=?1,state=?2 WHERE client_message_id=?3 AND conversation_id=?4"
    " AND generation=?5 AND source_outbox_id=?6 AND state=?7;";
constexpr char kDescriptorSql[] = "SELECT transfer_id FROM runtime_attachment_descriptor_outbox WHERE outbox_id=?1;";
// The NULL test lets a correlation take a message id once. A correlation that already holds one is
// left alone, and the missing change makes finishAttachment fail.
constexpr char kCorrelateMessageSql[] =
    "UPDATE runtime_attachment_message_correlations SET message_id=?1 WHERE transfer_id=?2 AND outbox_id=?3"
    " AND client_message_id=?4 AND message_id IS NULL;";
constexpr char kTransferSentSql[] =
    "UPDATE runtime_attachment_transfers SET state=?1 WHERE transfer_id=?2 AND generation=?3 AND direction=?4"
    " AND state=?5;";
// The two states bound here are the ones checkOutboxRow accepts as completable.
constexpr char kDeleteOutboxSql[] =
    "DELETE FROM runtime_outbox WHERE client_message_id=?1 AND outbox_id=?2 AND conversation_id=?3"
    " AND generation=?4 AND state IN (?5,?6);";

// A decision of the completion: a final answer, or nothing to go on.
using CompletionCheck = std::optional<CompletionStoreResult>;

// Compares the acceptance with the one already recorded for this client message; no row means the
// next check decides. With generation 3 recorded, the same ids and generation 3 give
// alreadyCompleted, another server message id with generation 3 gives completionConflict, and
// generation 4 gives generationMismatch whether or not the ids agree.
CompletionCheck checkStoredCompletion(sqlite3* connection, const OutboxCompletion& completion) {
    sqlite::Statement row(connection, kStoredCompletionSql);
    row.bindText(1, completion.clientMessageId);
    const int step = row.step();
    if (step == SQLITE_DONE) {
        return std::nullopt;
    }
    if (step != SQLITE_ROW || !row.columnIsInteger(4)) {
        return CompletionStoreResult::storageFailed;
    }
    const std::int64_t generation = row.columnInt(4);
    const bool same = row.columnText(0) == completion.outboxId && row.columnText(1) == completion.conversationId &&
                      row.columnText(2) == completion.serverMessageId &&
                      row.columnText(3) == completion.serverEnvelopeId;
    // The columns are compared before this second step, because stepping leaves the row. Anything
    // but the end of the result, such as a second row, is a storage failure rather than a choice
    // between rows.
    if (row.step() != SQLITE_DONE) {
        return CompletionStoreResult::storageFailed;
    }
    if (same && generation >= 0 && generation == completion.generation) {
        return CompletionStoreResult::alreadyCompleted;
    }
    // A negative stored generation cannot equal the caller's, since completeOutboxEntry refuses
    // negative ones. It is reported as a conflict, not as a mismatch.
    return generation < 0 || generation == completion.generation ? CompletionStoreResult::completionConflict
                                                                    : CompletionStoreResult::generationMismatch;
}

// Relies on checkStoredCompletion having found no row for this client message, otherwise the
// message's own completion would match here and look like a conflict.
CompletionCheck checkIdsFree(sqlite3* connection, const OutboxCompletion& completion) {
    sqlite::Statement row(connection, kIdsTakenSql);
    row.bindText(1, completion.outboxId);
    row.bindText(2, completion.serverMessageId);
    row.bindText(3, completion.serverEnvelopeId);
    const int step = row.step();
    if (step == SQLITE_ROW) {
        return CompletionStoreResult::completionConflict;  // another message's completion holds one of the ids
    }
    // An empty CompletionCheck means the ids are free and the checks go on; an error while reading
    // must not pass for that.
    return step == SQLITE_DONE ? CompletionCheck{} : CompletionCheck{CompletionStoreResult::storageFailed};
}

// Decides in a fixed order: missing row, unreadable row, generation, ids, state. A row of
// generation 2 against a completion of generation 3 is a generationMismatch even when its outbox
// id or conversation differs too.
CompletionCheck checkOutboxRow(sqlite3* connection, const OutboxCompletion& completion) {
    sqlite::Statement row(connection, kOutboxRowSql);
    row.bindText(1, completion.clientMessageId);
    const int step = row.step();
    // No completion is recorded at this point, so a missing outbox row is not a repeat of an
    // earlier acceptance and there is nothing left to complete.
    if (step == SQLITE_DONE) {
        return CompletionStoreResult::outboxEntryMissing;
    }
    const std::optional<std::int64_t> generation = row.integerColumnIn(3, 0, kMaxCompletionInteger);
    if (step != SQLITE_ROW || !generation || !row.columnIsInteger(2)) {
        return CompletionStoreResult::storageFailed;
    }
    const std::int64_t state = row.columnInt(2);
    const bool sameIds = row.columnText(0) == completion.outboxId && row.columnText(1) == completion.conversationId;
    if (row.step() != SQLITE_DONE) {
        return CompletionStoreResult::storageFailed;
    }
    if (*generation != completion.generation) {
        return CompletionStoreResult::generationMismatch;
    }
    if (!sameIds) {
        return CompletionStoreResult::completionConflict;
    }
    // Still to be sealed (0), failed (7) or waiting for a relation revision (9): not completable.
    if (state != numberOf(OutboxEntryState::kPrepared) && state != numberOf(OutboxEntryState::kSendable)) {
        return CompletionStoreResult::invalidCompletion;
    }
    return std::nullopt;
}

// The projection to send: found (true), none (false), or a final answer.
std::optional<bool> readProjection(sqlite3* connection, const OutboxCompletion& completion,
                                   CompletionStoreResult& refusal) {
    // The refusal is written only on the paths that return nullopt; with true or false the caller
    // must not read it.
    sqlite::Statement row(connection, kCompletionProjectionSql);
    row.bindText(1, completion.clientMessageId);
    row.bindText(2, completion.outboxId);
    const int step = row.step();
    if (step == SQLITE_DONE) {
        // A missing projection is no error: the completion is still recorded and the outbox row
        // still removed, and only sendProjection is skipped.
        return false;
    }
    const std::optional<std::int64_t> generation = row.integerColumnIn(2, 0, kMaxCompletionInteger);
    if (step != SQLITE_ROW || !generation) {
        refusal = CompletionStoreResult::storageFailed;
        return std::nullopt;
    }
    // Conversation, generation and state must all agree. A projection that is already shown, or
    // one of generation 2 when the completion has 3, ends as completionConflict after the
    // single-row check.
    const bool unsent = row.columnText(0) == completion.conversationId && *generation == completion.generation &&
                        row.columnIsInteger(1) && row.columnInt(1) == numberOf(ProjectionState::unsent);
    if (row.step() != SQLITE_DONE) {
        refusal = CompletionStoreResult::storageFailed;
        return std::nullopt;
    }
    if (!unsent) {
        refusal = CompletionStoreResult::completionConflict;
        return std::nullopt;
    }
    return true;
}

// Writes the row by which checkStoredCompletion later recognises a repeat. It is a plain insert,
// so a violated constraint fails the completion instead of replacing a recorded acceptance.
bool insertCompletion(sqlite3* connection, const OutboxCompletion& completion) {
    sqlite::Statement insert(connection, kInsertCompletionSql);
    insert.bindText(1, completion.clientMessageId);
    insert.bindText(2, completion.outboxId);
    insert.bindText(3, completion.conversationId);
    insert.bindText(4, completion.serverMessageId);
    insert.bindText(5, completion.serverEnvelopeId);
    insert.bindInt64(6, completion.generation);
    return insert.step() == SQLITE_DONE;
}

bool sendProjection(sqlite3* connection, const OutboxCompletion& completion) {
    {
        // The inner block ends this statement before the reconciliation works on the same
        // connection. The changed-row count is checked directly after the step because it
        // describes the latest write.
        sqlite::Statement update(connection, kSendProjectionSql);
        update.bindText(1, completion.serverMessageId);
        update.bindInt32(2, numberOf(ProjectionState::shown));
        update.bindText(3, completion.clientMessageId);
        update.bindText(4, completion.conversationId);
        update.bindInt64(5, completion.generation);
        update.bindText(6, completion.outboxId);
        update.bindInt32(7, numberOf(ProjectionState::unsent));
        if (update.step() != SQLITE_DONE || !sqlite::changedExactlyOneRow(connection)) {
            return false;
        }
    }
    // Edits or a removal that arrived for the server's message id before its acceptance apply now.
    return reconcileMessageProjection(connection, completion.conversationId, completion.serverMessageId,
                                      completion.generation);
}

// The attachment the message carried: its correlation takes the server's message id and the
// upload moves from DescriptorQueued to Sent (which queues its local files for clean-up).
bool finishAttachment(sqlite3* connection, const OutboxCompletion& completion) {
    // Declared outside the block so that the id outlives the statement it was read from and can be
    // bound in both updates below.
    std::string transferId;
    {
        sqlite::Statement row(connection, kDescriptorSql);
        row.bindText(1, completion.outboxId);
        const int step = row.step();
        // An outbox entry without a descriptor carried no attachment, which counts as success.
        if (step == SQLITE_DONE) {
            return true;
        }
        if (step != SQLITE_ROW || row.columnType(0) != SQLITE_TEXT) {
            return false;
        }
        transferId = row.columnText(0);
        // An entry may carry one descriptor only: an empty id or a second row fails the whole
        // completion, so no transfer is picked arbitrarily.
        if (transferId.empty() || row.step() != SQLITE_DONE) {
            return false;
        }
    }
    {
        sqlite::Statement update(connection, kCorrelateMessageSql);
        update.bindText(1, completion.serverMessageId);
        update.bindText(2, transferId);
        update.bindText(3, completion.outboxId);
        update.bindText(4, completion.clientMessageId);
        // Once a descriptor exists, its correlation must exist as well and still lack a message
        // id. Zero changed rows is a failure here, not something to skip.
        if (update.step() != SQLITE_DONE || !sqlite::changedExactlyOneRow(connection)) {
            return false;
        }
    }
    // The transfer must be outbound, of the completion's generation and in DescriptorQueued. In
    // another state it is not forced to Sent; the completion fails instead.
    sqlite::Statement update(connection, kTransferSentSql);
    update.bindInt32(1, static_cast<std::int32_t>(numberOf(AttachmentTransferState::Sent)));
    update.bindText(2, transferId);
    update.bindInt64(3, completion.generation);
    update.bindInt32(4, static_cast<std::int32_t>(kAttachmentOutbound));
    update.bindInt32(5, static_cast<std::int32_t>(numberOf(AttachmentTransferState::DescriptorQueued)));
    return update.step() == SQLITE_DONE && sqlite::changedExactlyOneRow(connection);
}

// Matches ids, generation and state once more, so the completion stands only if exactly the row
// that was checked disappears.
bool deleteOutboxRow(sqlite3* connection, const OutboxCompletion& completion) {
    sqlite::Statement remove(connection, kDeleteOutboxSql);
    remove.bindText(1, completion.clientMessageId);
    remove.bindText(2, completion.outboxId);
    remove.bindText(3, completion.conversationId);
    remove.bindInt64(4, completion.generation);
    remove.bindInt32(5, static_cast<std::int32_t>(numberOf(OutboxEntryState::kPrepared)));
    remove.bindInt32(6, static_cast<std::int32_t>(numberOf(OutboxEntryState::kSendable)));
    return remove.step() == SQLITE_DONE && sqlite::changedExactlyOneRow(connection);
}

// The completion inside its transaction; only completed commits.
CompletionStoreResult completeInTransaction(sqlite3* connection, const OutboxCompletion& completion) {
    // The order matters. After a completion the outbox row is gone and the message's own row holds
    // the three ids, so a repeated acceptance would get completionConflict from checkIdsFree or
    // outboxEntryMissing from checkOutboxRow if either ran before checkStoredCompletion.
    for (CompletionCheck (*check)(sqlite3*, const OutboxCompletion&) :
         {checkStoredCompletion, checkIdsFree, checkOutboxRow}) {
        if (const CompletionCheck answer = check(connection, completion)) {
            return *answer;
        }
    }
    CompletionStoreResult refusal = CompletionStoreResult::storageFailed;
    const std::optional<bool> projection = readProjection(connection, completion, refusal);
    if (!projection) {
        return refusal;
    }
    // The writes start only after all checks have passed, and the first one that fails stops the
    // rest. Those already made are undone because storageFailed does not commit. A projection
    // value of false skips sendProjection without counting as a failure.
    if (!insertCompletion(connection, completion) || (*projection && !sendProjection(connection, completion)) ||
        !finishAttachment(connection, completion) || !deleteOutboxRow(connection, completion)) {
        return CompletionStoreResult::storageFailed;
    }
    return CompletionStoreResult::completed;
}

}  // namespace

OutboxCompletionStoreResult SqliteRuntimeStore::completeOutboxEntry(const OutboxCompletion& completion) {
    // Incomplete input is refused before a transaction is started. The checks rely on this: with a
    // generation of at least 0, a negative stored one can be recognised as corrupt.
    if (completion.outboxId.empty() || completion.conversationId.empty() || completion.clientMessageId.empty() ||
        completion.serverMessageId.empty() || completion.serverEnvelopeId.empty() || completion.generation < 0) {
        return CompletionStoreResult::invalidCompletion;
    }
    // The first answer passed is the one that commits. Others, alreadyCompleted included, come
    // back to the caller without a change to the database.
    return runDecidedWrite(*state_, CompletionStoreResult::completed, CompletionStoreResult::storageFailed,
                           [&](sqlite3* connection) { return completeInTransaction(connection, completion); });
}

}  // namespace vesk::runtime
