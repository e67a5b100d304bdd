// The read model: projections, outbox rows and inbound envelopes of one generation, each row
// tested on its way out. The snapshot runs the three readers inside one deferred read
// transaction under one lock level, so no write of the store can fall between them.
#include "core/enum_number.h"
#include "schema/sqlite_statement.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"
#include "store/store_transaction_forms.h"

#include <limits>
#include <mutex>
#include <utility>

namespace vesk::runtime {
namespace {

constexpr char kInvalidGeneration[] = "invalid_generation";
// Covers three cases: an explicit transaction already open, no connection, and a BEGIN that
// failed.
constexpr char kSnapshotBeginFailed[] = "sqlite_snapshot_begin_failed";
constexpr char kSnapshotCommitFailed[] = "sqlite_snapshot_commit_failed";
// A plain BEGIN is deferred in SQLite, so it fixes no read view yet; the first SELECT after it
// does, and the later SELECTs of the same transaction then see that same state.
constexpr char kBeginReadSql[] = "BEGIN;";

// Upper bound for columns whose only rule is a lower limit, such as generations and lengths.
constexpr std::int64_t kMaxSnapshotInteger = std::numeric_limits<std::int64_t>::max();

// Deleted messages, tombstoned messages (tombstone of the row's own generation) and attachment
// descriptors are left out: a descriptor is a transport outbox row, shown through the attachment
// operations, and must never make the generic timeline unreadable. ?1 is the deleted state.
constexpr char kSnapshotProjectionSql[] =
    "SELECT projection.projection_id,projection.message_id,projection.conversation_id,"
    "projection.client_message_id,projection.body,projection.created_at,projection.direction,projection.state,"
    "projection.source_outbox_id,projection.source_envelope_id,projection.generation,projection.revision,"
    "projection.edited_at,projection.reply_to_message_id"
    " FROM runtime_projections AS projection"
    " WHERE projection.state<>?1 AND projection.kind=1"
    " AND CAST(projection.body AS TEXT) NOT LIKE 'vesk-attachment-descriptor-v1:%'"
    " AND NOT EXISTS(SELECT 1 FROM runtime_attachment_descriptor_outbox AS descriptor"
    " WHERE descriptor.outbox_id=projection.source_outbox_id)"
    " AND (projection.message_id IS NULL OR NOT EXISTS(SELECT 1 FROM runtime_message_tombstones AS tombstone"
    " WHERE tombstone.message_id=projection.message_id AND tombstone.generation=projection.generation))"
    " ORDER BY projection.created_at,projection.projection_id;";

// Only the length of the ciphertext is selected, so no ciphertext bytes reach the read model.
// readOutboxRow takes the columns by position; a column put in the middle shifts every index after
// it.
constexpr char kOutboxSql[] =
    "SELECT outbox_id,conversation_id,client_message_id,state,generation,retry_pending,last_error_code,"
    "length(ciphertext) FROM runtime_outbox WHERE generation=?1 ORDER BY rowid;";

// The order is again fixed by the indexes in readInboundRow: the six required texts are 0 to 5,
// the two optional texts are 8 and 9, and the numbers sit at 6, 7, 10 and 11.
constexpr char kInboundSql[] =
    "SELECT envelope_id,conversation_id,sender_user_id,sender_device_id,recipient_user_id,recipient_device_id,"
    "state,generation,message_id,last_error_code,length(ciphertext),delivery_ack_pending"
    " FROM inbound_envelopes WHERE generation=?1 ORDER BY rowid;";

// The two ways a reader can fail: readFailed when binding or stepping the statement fails, corrupt
// when a row was read but its row function refused it.
struct ReaderReasons {
    const char* readFailed;
    const char* corrupt;
};

constexpr ReaderReasons kProjectionReasons{"sqlite_projection_read_failed", "corrupt_projection_record"};
constexpr ReaderReasons kOutboxReasons{"sqlite_outbox_read_failed", "corrupt_outbox_record"};
constexpr ReaderReasons kInboundReasons{"sqlite_inbound_read_failed", "corrupt_inbound_record"};

// The record list is left empty, so a failure never hands out the rows collected before it.
template <typename Record>
RuntimeRecordsResult<Record> failedRead(const char* reason) {
    return RuntimeRecordsResult<Record>{true, {}, reason};
}

// Runs `sql` with ?1 bound to `parameter` and turns each row into a record with
// `readRow(statement, record) -> bool` (false: the row breaks its rules). The caller holds the
// store lock.
template <typename Record, typename ReadRow>
RuntimeRecordsResult<Record> readRecords(sqlite3* connection, const char* sql, std::int64_t parameter,
                                         const ReaderReasons& reasons, ReadRow&& readRow) {
    sqlite::Statement statement(connection, sql);
    // ?1 has no fixed meaning here: the projection query takes the deleted state in it, the outbox
    // and inbound queries the generation.
    if (!statement.bindInt64(1, parameter)) {
        return failedRead<Record>(reasons.readFailed);
    }
    RuntimeRecordsResult<Record> result{false, {}, {}};
    for (;;) {
        // SQLITE_DONE is the only result that hands out records. Any other code that is not a row,
        // also one that comes after many good rows, fails the whole read.
        const int step = statement.step();
        if (step == SQLITE_DONE) {
            return result;
        }
        if (step != SQLITE_ROW) {
            return failedRead<Record>(reasons.readFailed);
        }
        // A new record for each row keeps a field of the previous row from showing up in the next
        // one.
        Record record;
        // One bad row fails the read instead of being skipped: with two good rows and a corrupt
        // third, the caller gets no records and the corrupt reason, not a list that is silently
        // short.
        if (!readRow(statement, record)) {
            return failedRead<Record>(reasons.corrupt);
        }
        result.records.push_back(std::move(record));
    }
}

// The texts are filled in before the numbers are tested, so a false answer leaves the record half
// written; readRecords then drops it.
bool readProjectionRow(const sqlite::Statement& statement, std::int64_t generation, RuntimeProjectionRecord& record) {
    record.projection_id = statement.columnText(0);
    record.message_id = statement.columnOptionalText(1);
    record.conversation_id = statement.columnText(2);
    record.client_message_id = statement.columnOptionalText(3);
    // The body goes through its byte range into the string, so a zero byte inside it does not cut
    // it short.
    const std::vector<std::uint8_t> body = statement.columnBytes(4);
    record.body.assign(body.begin(), body.end());
    record.created_at = statement.columnText(5);
    record.source_outbox_id = statement.columnOptionalText(8);
    record.source_envelope_id = statement.columnOptionalText(9);
    record.edited_at = statement.columnOptionalText(12);
    record.reply_to_message_id = statement.columnOptionalText(13);
    // The record carries the generation the caller asked for. The query does not filter by
    // generation, and the row's own value is only tested below for being zero or more, not for
    // being equal.
    record.generation = generation;
    // The query admits only rows with kind=1, so the kind is set here and not selected.
    record.kind = ProjectionKind::text;
    const auto direction = statement.integerColumnIn(6, 0, 1);
    const auto state = statement.integerColumnIn(7, 0, 3);
    const auto rowGeneration = statement.integerColumnIn(10, 0, kMaxSnapshotInteger);
    // Revisions start at 1, so a stored 0 makes the row corrupt.
    const auto revision = statement.integerColumnIn(11, 1, kMessageRevisionMax);
    // The ids of the message, client message, sources and reply, and the edit time, may be absent.
    // The projection id, conversation, body and creation time may not be empty.
    if (!direction || !state || !rowGeneration || !revision || record.projection_id.empty() ||
        record.conversation_id.empty() || record.body.empty() || record.created_at.empty()) {
        return false;
    }
    record.direction = static_cast<std::int32_t>(*direction);
    record.state = static_cast<std::int32_t>(*state);
    record.revision = static_cast<std::uint32_t>(*revision);
    return true;
}

bool readOutboxRow(const sqlite::Statement& statement, std::int64_t generation, RuntimeOutboxRecord& record) {
    record.outbox_id = statement.columnText(0);
    record.conversation_id = statement.columnText(1);
    record.client_message_id = statement.columnText(2);
    record.last_error_code = statement.columnOptionalText(6);
    const auto state = statement.integerColumnIn(3, 0, 9);
    // Equal lower and upper bounds make this an equality test: for generation 4 only a stored 4
    // passes. It repeats the WHERE clause, so the row function does not depend on the query for
    // it.
    const auto rowGeneration = statement.integerColumnIn(4, generation, generation);
    const auto retryPending = statement.integerColumnIn(5, 0, 1);
    // A length of 0 is accepted here, while readInboundRow asks for at least 1.
    const auto ciphertextLength = statement.integerColumnIn(7, 0, kMaxSnapshotInteger);
    if (!state || !rowGeneration || !retryPending || !ciphertextLength || record.outbox_id.empty() ||
        record.conversation_id.empty() || record.client_message_id.empty()) {
        return false;
    }
    record.state = static_cast<std::int32_t>(*state);
    record.generation = *rowGeneration;
    record.retry_pending = *retryPending == 1;
    record.ciphertext_length = *ciphertextLength;
    return true;
}

// The states an envelope can rest in: received, processed (its delivery acknowledgement may
// still be owed), closed and failed. Nothing ever leaves an envelope in 0, 2, 3 or 5.
bool inboundStateFits(std::int64_t state, std::int64_t ackPending) {
    // The switch has no default: a number that matches no case leaves it and is refused at the
    // end, even though it lies inside the range tested by readInboundRow.
    switch (static_cast<InboundEnvelopeState>(state)) {
        case InboundEnvelopeState::received:
        case InboundEnvelopeState::closed:
        case InboundEnvelopeState::failed:
            // Only a processed envelope may owe an acknowledgement, so a received row with the
            // pending flag at 1 is corrupt.
            return ackPending == 0;
        case InboundEnvelopeState::processed:
            return true;
    }
    return false;
}

bool readInboundRow(const sqlite::Statement& statement, std::int64_t generation, RuntimeInboundRecord& record) {
    record.envelope_id = statement.columnText(0);
    record.conversation_id = statement.columnText(1);
    record.sender_user_id = statement.columnText(2);
    record.sender_device_id = statement.columnText(3);
    record.recipient_user_id = statement.columnText(4);
    record.recipient_device_id = statement.columnText(5);
    record.message_id = statement.columnOptionalText(8);
    record.last_error_code = statement.columnOptionalText(9);
    const auto state = statement.integerColumnIn(6, 0, numberOf(InboundEnvelopeState::failed));
    const auto rowGeneration = statement.integerColumnIn(7, generation, generation);
    const auto ciphertextLength = statement.integerColumnIn(10, 1, kMaxSnapshotInteger);
    const auto ackPending = statement.integerColumnIn(11, 0, 1);
    // The order matters: inboundStateFits is given the values of both optionals, so it must stay
    // behind the tests that they are set.
    if (!state || !rowGeneration || !ciphertextLength || !ackPending || !inboundStateFits(*state, *ackPending) ||
        record.envelope_id.empty() || record.conversation_id.empty() || record.sender_user_id.empty() ||
        record.sender_device_id.empty() || record.recipient_user_id.empty() || record.recipient_device_id.empty()) {
        return false;
    }
    record.state = static_cast<std::int32_t>(*state);
    record.generation = *rowGeneration;
    record.ciphertext_length = *ciphertextLength;
    record.delivery_ack_pending = *ackPending == 1;
    return true;
}

}  // namespace

RuntimeRecordsResult<RuntimeProjectionRecord> SqliteRuntimeStore::readProjectionRecords(std::int64_t generation) {
    if (generation < 0) {
        return failedRead<RuntimeProjectionRecord>(kInvalidGeneration);
    }
    // readModelSnapshot calls the readers while it holds storeLock on the same thread, so this
    // lock must allow that thread to take it again. Called alone, a reader sees only its own
    // consistent state, with no tie to the other two.
    std::lock_guard lock(state_->storeLock);
    return readRecords<RuntimeProjectionRecord>(
        state_->connection, kSnapshotProjectionSql, numberOf(ProjectionState::deleted), kProjectionReasons,
        [generation](const sqlite::Statement& statement, RuntimeProjectionRecord& record) {
            return readProjectionRow(statement, generation, record);
        });
}

RuntimeRecordsResult<RuntimeOutboxRecord> SqliteRuntimeStore::readOutboxRecords(std::int64_t generation) {
    if (generation < 0) {
        return failedRead<RuntimeOutboxRecord>(kInvalidGeneration);
    }
    std::lock_guard lock(state_->storeLock);
    // The generation is used twice: bound as ?1 to choose the rows, and captured so that
    // readOutboxRow can test each row against it.
    return readRecords<RuntimeOutboxRecord>(
        state_->connection, kOutboxSql, generation, kOutboxReasons,
        [generation](const sqlite::Statement& statement, RuntimeOutboxRecord& record) {
            return readOutboxRow(statement, generation, record);
        });
}

RuntimeRecordsResult<RuntimeInboundRecord> SqliteRuntimeStore::readInboundRecords(std::int64_t generation) {
    if (generation < 0) {
        return failedRead<RuntimeInboundRecord>(kInvalidGeneration);
    }
    std::lock_guard lock(state_->storeLock);
    return readRecords<RuntimeInboundRecord>(
        state_->connection, kInboundSql, generation, kInboundReasons,
        [generation](const sqlite::Statement& statement, RuntimeInboundRecord& record) {
            return readInboundRow(statement, generation, record);
        });
}

// The status becomes read only after the commit. Every earlier return leaves the default status,
// empty lists and a reason, so a caller never gets part of a snapshot.
RuntimeReadModelSnapshot SqliteRuntimeStore::readModelSnapshot(std::int64_t generation) {
    RuntimeReadModelSnapshot snapshot;
    if (generation < 0) {
        snapshot.reason = kInvalidGeneration;
        return snapshot;
    }
    std::lock_guard lock(state_->storeLock);
    // Never inside an explicit transaction: the snapshot would read its uncommitted state.
    if (state_->transactionOpen.load() || state_->connection == nullptr ||
        !executeFixed(state_->connection, kBeginReadSql)) {
        snapshot.reason = kSnapshotBeginFailed;
        return snapshot;
    }
    // Declared after the lock, the guard is destroyed before it, so a rollback still runs with
    // storeLock held.
    sqlite::RollbackGuard rollback(state_->connection);  // every way out but a commit rolls back
    auto projections = readProjectionRecords(generation);
    // A failed read skips those after it. The empty result that takes the place of a skipped one
    // is never handed out, because the failure returns below.
    auto outbox = projections.failed ? RuntimeRecordsResult<RuntimeOutboxRecord>{} : readOutboxRecords(generation);
    auto inbound = projections.failed || outbox.failed ? RuntimeRecordsResult<RuntimeInboundRecord>{}
                                                       : readInboundRecords(generation);
    if (projections.failed || outbox.failed || inbound.failed) {
        // The tests follow the order of the reads, so the reason is that of the first failure:
        // when the outbox fails, the inbound reader has not run and the outbox reason is reported.
        snapshot.reason = projections.failed ? std::move(projections.reason)
                          : outbox.failed    ? std::move(outbox.reason)
                                             : std::move(inbound.reason);
        return snapshot;
    }
    // A failed commit discards records that were read without error, and the guard, still armed,
    // rolls the transaction back.
    if (!executeFixed(state_->connection, kCommitSql)) {
        snapshot.reason = kSnapshotCommitFailed;
        return snapshot;
    }
    // Must come after the commit has succeeded: dismissed sooner, a failed commit would leave the
    // transaction open on the connection; not dismissed, the guard would roll back with none open.
    rollback.dismiss();
    snapshot.status = ReadModelSnapshotStatus::read;
    snapshot.projections = std::move(projections.records);
    snapshot.outbox = std::move(outbox.records);
    snapshot.inbound = std::move(inbound.records);
    return snapshot;
}

}  // namespace vesk::runtime
