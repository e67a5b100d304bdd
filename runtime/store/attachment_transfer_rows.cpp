/*
 * Turns attachment transfers into SQLite rows and back, checking them in both directions. One
 * transfer is spread over a main row, an optional prepare intent and its chunk rows, and
 * readAttachmentTransfer answers found only when all of them fit together. The insert and lookup
 * functions build on that read, and writes either replace all the parts or update just those that
 * differ from a known stored version. No function here begins or commits a transaction, and a
 * failed write may already have run some of its statements, so callers must wrap each write in a
 * transaction and roll back on failure.
 */
#include "store/attachment_transfer_rows.h"

#include "core/enum_number.h"
#include "schema/sqlite_statement.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace vesk::runtime {
namespace {

// Highest generation a signed SQLite integer can hold. Reads use it as the upper bound and
// writable() as the limit before the cast.
constexpr std::int64_t kMaxTransferRowGeneration = std::numeric_limits<std::int64_t>::max();
// Highest state number accepted from a row, for the state and the retry state alike. A new state
// with a larger number needs this raised, or its rows read back as failed.
constexpr std::int64_t kMaxTransferState = 15;
// The same bound for chunk states, and it must grow with them in the same way.
constexpr std::int64_t kMaxChunkState = 6;
// Chunk indexes start at 0, so the last one is the count less one.
constexpr std::int64_t kMaxChunkIndex = kAttachmentMaxChunkCount - 1;

// readTransferColumns addresses these columns by position, 0 to 11. Moving one here means
// renumbering there.
constexpr char kSelectTransferSql[] =
    "SELECT direction, state, generation, chunk_count, retry_pending, retry_state, last_error_code,"
    " source_storage_key, source_content_identity, source_byte_length, attachment_id, opaque_crypto_record"
    " FROM runtime_attachment_transfers WHERE transfer_id=?1;";
constexpr char kSelectIntentSql[] =
    "SELECT application_metadata FROM runtime_attachment_prepare_intents WHERE transfer_id=?1;";
// The order matters beyond reading: updateAttachmentTransferRow compares the chunk lists position
// by position.
constexpr char kSelectChunksSql[] =
    "SELECT chunk_index, state, ciphertext_identity, ciphertext_storage_key"
    " FROM runtime_attachment_chunks WHERE transfer_id=?1 ORDER BY chunk_index;";

// Parameters ?1 to ?13 mean the same here as in kUpdateTransferSql, which lets bindTransferRow
// serve both. Keep the two numberings in step.
constexpr char kInsertTransferSql[] =
    "INSERT INTO runtime_attachment_transfers(transfer_id, direction, state, generation, chunk_count,"
    " retry_pending, retry_state, last_error_code, source_storage_key, source_content_identity,"
    " source_byte_length, attachment_id, opaque_crypto_record)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13);";
constexpr char kUpdateTransferSql[] =
    "UPDATE runtime_attachment_transfers SET direction=?2, state=?3, generation=?4, chunk_count=?5,"
    " retry_pending=?6, retry_state=?7, last_error_code=?8, source_storage_key=?9,"
    " source_content_identity=?10, source_byte_length=?11, attachment_id=?12, opaque_crypto_record=?13"
    " WHERE transfer_id=?1;";
// Written once, when a transfer is inserted. Updates do not touch the correlation.
constexpr char kInsertCorrelationSql[] =
    "INSERT INTO runtime_attachment_message_correlations(transfer_id, item_id) VALUES(?1, ?2);";
constexpr char kDeleteTransferIntentSql[] = "DELETE FROM runtime_attachment_prepare_intents WHERE transfer_id=?1;";
constexpr char kInsertIntentSql[] =
    "INSERT INTO runtime_attachment_prepare_intents(transfer_id, application_metadata) VALUES(?1, ?2);";
constexpr char kDeleteChunksSql[] = "DELETE FROM runtime_attachment_chunks WHERE transfer_id=?1;";
constexpr char kUpdateChunkSql[] =
    "UPDATE runtime_attachment_chunks SET state=?3, ciphertext_identity=?4, ciphertext_storage_key=?5"
    " WHERE transfer_id=?1 AND chunk_index=?2;";
constexpr char kInsertChunkSql[] =
    "INSERT INTO runtime_attachment_chunks(transfer_id, chunk_index, state, ciphertext_identity,"
    " ciphertext_storage_key) VALUES(?1, ?2, ?3, ?4, ?5);";

// readAttachmentUploadAttempt reads these columns by position and accepts one row for each
// transfer at most.
constexpr char kSelectAttemptSql[] =
    "SELECT generation,attempt_sequence,chunk_index,ciphertext_identity,byte_length,uploaded_byte_length,state"
    " FROM runtime_attachment_upload_attempts WHERE transfer_id=?1;";

// Put before the transfer id to form the item id: transfer "abc" gives "attachment:abc".
constexpr std::string_view kCorrelationItemPrefix = "attachment:";

// SQLite converts a value silently when it is read as another type, so the type is checked before
// the text is taken. A number in a text column is then refused instead of becoming a string.
bool isTransferTextOrNull(const sqlite::Statement& statement, int column) {
    const int type = statement.columnType(column);
    return type == SQLITE_TEXT || type == SQLITE_NULL;
}

bool isTransferBlobOrNull(const sqlite::Statement& statement, int column) {
    const int type = statement.columnType(column);
    return type == SQLITE_BLOB || type == SQLITE_NULL;
}

// Keeps a row that breaks the rules (corrupt) apart from an SQL failure (failed).
// readAttachmentTransfer only asks for ok and folds the other two together.
enum class ReadStep { ok, corrupt, failed };

// Columns 0..11 of kSelectTransferSql into `transfer`.
bool readTransferColumns(const sqlite::Statement& row, AttachmentTransfer& transfer) {
    // Each bounded read yields no value when the column is out of range. The five required columns
    // are all checked before any is used, and the casts below rely on those bounds to fit their
    // narrower types.
    const auto direction = row.integerColumnIn(0, kAttachmentOutbound, kAttachmentInbound);
    const auto state = row.integerColumnIn(1, 0, kMaxTransferState);
    const auto generation = row.integerColumnIn(2, 1, kMaxTransferRowGeneration);
    const auto chunkCount = row.integerColumnIn(3, 1, kAttachmentMaxChunkCount);
    const auto retryPending = row.integerColumnIn(4, 0, 1);
    if (!direction || !state || !generation || !chunkCount || !retryPending) {
        return false;
    }
    transfer.direction = static_cast<std::uint32_t>(*direction);
    transfer.state = static_cast<std::uint32_t>(*state);
    transfer.generation = static_cast<std::uint64_t>(*generation);
    transfer.chunkCount = static_cast<std::uint32_t>(*chunkCount);
    transfer.retryPending = *retryPending == 1;

    // NULL is valid and leaves retryState unset, whereas a value that is present but out of range
    // fails the whole row.
    if (!row.columnIsNull(5)) {
        const auto retryState = row.integerColumnIn(5, 0, kMaxTransferState);
        if (!retryState) {
            return false;
        }
        transfer.retryState = static_cast<std::uint32_t>(*retryState);
    }
    if (!isTransferTextOrNull(row, 6)) {
        return false;
    }
    transfer.lastErrorCode = row.columnOptionalText(6);

    // The source is its three columns together or not at all.
    if (!isTransferTextOrNull(row, 7) || !isTransferTextOrNull(row, 8)) {
        return false;
    }
    // The key sets the expectation for the other two columns. With a key and an identity but a
    // NULL length, keyPresent is true while the length counts as absent, so the row is refused.
    const bool keyPresent = !row.columnIsNull(7);
    if (keyPresent != !row.columnIsNull(8) || keyPresent != !row.columnIsNull(9)) {
        return false;
    }
    if (keyPresent) {
        // A stored source holds at least one byte; zero and negative lengths are refused, which
        // also makes the unsigned cast below exact.
        const auto byteLength = row.integerColumnIn(9, 1, std::numeric_limits<std::int64_t>::max());
        if (!byteLength) {
            return false;
        }
        transfer.source = AttachmentStoredBlob{row.columnText(7), row.columnText(8),
                                               static_cast<std::uint64_t>(*byteLength)};
    }

    if (!isTransferBlobOrNull(row, 10) || !isTransferBlobOrNull(row, 11)) {
        return false;
    }
    if (!row.columnIsNull(10)) {
        const std::vector<std::uint8_t> id = row.columnBytes(10);
        // The size must match exactly before the copy, since the target is a fixed array and a
        // longer blob would be written past its end.
        if (id.size() != kAttachmentIdBytes) {
            return false;
        }
        AttachmentId attachmentId{};
        std::copy(id.begin(), id.end(), attachmentId.begin());
        transfer.attachmentId = attachmentId;
    }
    if (!row.columnIsNull(11)) {
        transfer.opaqueCryptoRecord = SensitiveBytes(row.columnBytes(11));
        if (transfer.opaqueCryptoRecord.empty()) {
            return false;  // absent is NULL; a stored record is never empty
        }
    }
    return true;
}

// A missing row is normal and leaves applicationMetadata unset. A zero-length blob is different:
// it counts as metadata that is present but empty.
ReadStep readPrepareIntent(sqlite3* connection, std::string_view transferId, AttachmentTransfer& transfer) {
    sqlite::Statement statement(connection, kSelectIntentSql);
    if (!statement.bindText(1, transferId)) {
        return ReadStep::failed;
    }
    const int step = statement.step();
    if (step == SQLITE_DONE) {
        return ReadStep::ok;
    }
    if (step != SQLITE_ROW) {
        return ReadStep::failed;
    }
    if (statement.columnType(0) != SQLITE_BLOB) {
        return ReadStep::corrupt;
    }
    std::vector<std::uint8_t> metadata = statement.columnBytes(0);
    // Larger metadata is treated as corrupt, not cut short.
    if (metadata.size() > kAttachmentMetadataMaxBytes) {
        return ReadStep::corrupt;
    }
    transfer.applicationMetadata = std::move(metadata);
    // A second step must find the end. Another row for the same transfer would leave it open which
    // metadata counts, so it is corrupt.
    const int end = statement.step();
    return end == SQLITE_DONE ? ReadStep::ok : (end == SQLITE_ROW ? ReadStep::corrupt : ReadStep::failed);
}

// Appends the chunk rows to the transfer. It relies on chunkCount being filled in already, so it
// has to run after readTransferColumns.
ReadStep readChunks(sqlite3* connection, std::string_view transferId, AttachmentTransfer& transfer) {
    sqlite::Statement statement(connection, kSelectChunksSql);
    if (!statement.bindText(1, transferId)) {
        return ReadStep::failed;
    }
    for (;;) {
        const int step = statement.step();
        if (step == SQLITE_DONE) {
            return ReadStep::ok;
        }
        if (step != SQLITE_ROW) {
            return ReadStep::failed;
        }
        // The range comes from this transfer's own count: with chunkCount 3, index 2 is the last
        // one accepted. The count is at least 1, so the upper bound never falls below 0.
        const auto index = statement.integerColumnIn(0, 0, static_cast<std::int64_t>(transfer.chunkCount) - 1);
        const auto state = statement.integerColumnIn(1, 0, kMaxChunkState);
        // The size check stops a surplus row before it is added; with chunkCount 3 a fourth row is
        // corrupt. Too few rows end the loop with ok, and the finished transfer is then judged by
        // isValid() in readAttachmentTransfer.
        if (!index || !state || !isTransferTextOrNull(statement, 2) || !isTransferTextOrNull(statement, 3) ||
            transfer.chunks.size() >= transfer.chunkCount) {
            return ReadStep::corrupt;
        }
        transfer.chunks.push_back(AttachmentTransferChunk{static_cast<std::uint32_t>(*index),
                                                          static_cast<std::uint32_t>(*state),
                                                          statement.columnOptionalText(2),
                                                          statement.columnOptionalText(3)});
    }
}

AttachmentTransferRead readFailure() { return AttachmentTransferRead{RecordLoadStatus::failed, std::nullopt}; }

// Binds all thirteen parameters shared by the insert and the update, and stops at the first bind
// that fails. Absent optional values are bound as NULL, so an update also clears what an earlier
// version had stored.
bool bindTransferRow(sqlite::Statement& statement, const AttachmentTransfer& transfer) {
    const auto bindOptionalInt = [&](int index, const std::optional<std::uint32_t>& value) {
        return value ? statement.bindInt64(index, *value) : statement.bindNull(index);
    };
    bool bound = statement.bindText(1, transfer.transferId) &&
                 statement.bindInt64(2, transfer.direction) &&
                 statement.bindInt64(3, transfer.state) &&
                 statement.bindInt64(4, static_cast<std::int64_t>(transfer.generation)) &&
                 statement.bindInt64(5, transfer.chunkCount) &&
                 statement.bindInt64(6, transfer.retryPending ? 1 : 0) &&
                 bindOptionalInt(7, transfer.retryState) &&
                 statement.bindOptionalText(8, transfer.lastErrorCode);
    if (!bound) {
        return false;
    }
    // The three source columns are bound together or all set to NULL, because the reader refuses a
    // row with only some of them.
    if (transfer.source) {
        bound = statement.bindText(9, transfer.source->storageKey) &&
                statement.bindText(10, transfer.source->contentIdentity) &&
                statement.bindInt64(11, static_cast<std::int64_t>(transfer.source->byteLength));
    } else {
        bound = statement.bindNull(9) && statement.bindNull(10) && statement.bindNull(11);
    }
    if (!bound) {
        return false;
    }
    bound = transfer.attachmentId ? statement.bindBytes(12, *transfer.attachmentId)
                                  : statement.bindNull(12);
    // An empty record is written as NULL. Written as an empty blob, it would make the row
    // unreadable, since readTransferColumns refuses a stored record without bytes.
    return bound && (transfer.opaqueCryptoRecord.empty()
                         ? statement.bindNull(13)
                         : statement.bindBytes(13, transfer.opaqueCryptoRecord.bytes()));
}

// Runs a statement whose only parameter ?1 is the transfer id.
bool runTransferStatement(sqlite3* connection, const char* sql, std::string_view transferId) {
    sqlite::Statement statement(connection, sql);
    // Deleting nothing also ends in SQLITE_DONE, so clearing rows that were never there succeeds.
    return statement.bindText(1, transferId) && statement.step() == SQLITE_DONE;
}

// Reuses one prepared statement for all chunks. An empty list writes nothing and succeeds. A
// failure leaves the earlier chunk rows in the open transaction for the caller to roll back.
bool insertChunkRows(sqlite3* connection, const AttachmentTransfer& transfer) {
    sqlite::Statement statement(connection, kInsertChunkSql);
    for (const AttachmentTransferChunk& chunk : transfer.chunks) {
        if (!statement.bindText(1, transfer.transferId) || !statement.bindInt64(2, chunk.chunkIndex) ||
            !statement.bindInt64(3, chunk.state) ||
            !statement.bindOptionalText(4, chunk.ciphertextIdentity) ||
            !statement.bindOptionalText(5, chunk.ciphertextStorageKey) || statement.step() != SQLITE_DONE) {
            return false;
        }
        // SQLite refuses new bindings on a statement that has been stepped and not reset. A reset
        // alone keeps the old values, so they are cleared as well and none can carry over to the
        // next chunk.
        sqlite3_reset(statement.get());
        sqlite3_clear_bindings(statement.get());
    }
    return true;
}

// The gate before each write. It applies the same isValid() the reader ends with, and keeps the
// generation within what the signed column can hold.
bool writable(const AttachmentTransfer& transfer) {
    return transfer.isValid() && transfer.generation <= static_cast<std::uint64_t>(kMaxTransferRowGeneration);
}

bool chunksEmptyIn(const AttachmentTransfer& transfer, AttachmentChunkState state) {
    return std::ranges::all_of(transfer.chunks, [&](const AttachmentTransferChunk& chunk) {
        return chunk.state == static_cast<std::uint32_t>(state) && !chunk.ciphertextIdentity &&
               !chunk.ciphertextStorageKey;
    });
}

// Step 2 of both insertions: a free id is written, a taken one left alone.
AccountSecurityStatus insertIfAbsent(sqlite3* connection, const AttachmentTransfer& transfer) {
    // A taken id is a conflict even if the stored transfer is equal; nothing is compared here.
    // Callers that want a repeat to count as success must compare for themselves.
    const AttachmentTransferRead stored = readAttachmentTransfer(connection, transfer.transferId);
    if (stored.code == RecordLoadStatus::found) {
        return AccountSecurityStatus::conflict;
    }
    // A read that failed says nothing about whether the id is free, so nothing is written.
    if (stored.code != RecordLoadStatus::none) {
        return AccountSecurityStatus::unavailable;
    }
    return writeAttachmentTransferRow(connection, transfer, true) ? AccountSecurityStatus::ok
                                                                 : AccountSecurityStatus::unavailable;
}

}  // namespace

// Gathers the transfer from three tables and hands it out only when every part passes, so callers
// never see a half-filled one. None means that there is no main row; a main row with faulty chunks
// or intent is failed.
AttachmentTransferRead readAttachmentTransfer(sqlite3* connection, std::string_view transferId) {
    AttachmentTransfer transfer;
    transfer.transferId = std::string(transferId);
    {
        sqlite::Statement statement(connection, kSelectTransferSql);
        if (!statement.bindText(1, transferId)) {
            return readFailure();
        }
        const int step = statement.step();
        if (step == SQLITE_DONE) {
            return AttachmentTransferRead{RecordLoadStatus::none, std::nullopt};
        }
        // The order within this condition counts: the columns must be taken before the second
        // step, which moves the statement off the row. That step then proves there is no further
        // row.
        if (step != SQLITE_ROW || !readTransferColumns(statement, transfer) || statement.step() != SQLITE_DONE) {
            return readFailure();
        }
    }
    // The intent and the chunks are read only after the main row, whose chunkCount bounds the
    // chunk indexes. isValid() comes last because it judges the assembled whole.
    if (readPrepareIntent(connection, transferId, transfer) != ReadStep::ok ||
        readChunks(connection, transferId, transfer) != ReadStep::ok || !transfer.isValid()) {
        return readFailure();
    }
    return AttachmentTransferRead{RecordLoadStatus::found, std::move(transfer)};
}

// Writes all parts of the transfer, as new rows or over the existing ones. It returns false at the
// first failure and undoes nothing itself.
bool writeAttachmentTransferRow(sqlite3* connection, const AttachmentTransfer& transfer, bool insert) {
    if (!writable(transfer)) {
        return false;
    }
    {
        sqlite::Statement statement(connection, insert ? kInsertTransferSql : kUpdateTransferSql);
        // An UPDATE whose id does not exist still ends in SQLITE_DONE. Requiring exactly one
        // changed row turns that case into a failure before the child rows are written.
        if (!bindTransferRow(statement, transfer) || statement.step() != SQLITE_DONE ||
            !sqlite::changedExactlyOneRow(connection)) {
            return false;
        }
    }
    if (insert) {
        sqlite::Statement statement(connection, kInsertCorrelationSql);
        std::string itemId(kCorrelationItemPrefix);
        itemId += transfer.transferId;
        if (!statement.bindText(1, transfer.transferId) || !statement.bindText(2, itemId) ||
            statement.step() != SQLITE_DONE) {
            return false;
        }
    }
    // Deleting first covers each change with one path: replaced metadata is inserted anew below,
    // and metadata that is now absent simply stays deleted.
    if (!runTransferStatement(connection, kDeleteTransferIntentSql, transfer.transferId)) {
        return false;
    }
    if (transfer.applicationMetadata) {
        sqlite::Statement statement(connection, kInsertIntentSql);
        if (!statement.bindText(1, transfer.transferId) ||
            !statement.bindBytes(2, *transfer.applicationMetadata) || statement.step() != SQLITE_DONE) {
            return false;
        }
    }
    // An update drops the old chunk rows before inserting the current list, so a list that became
    // shorter leaves no stale rows behind.
    if (!insert && !runTransferStatement(connection, kDeleteChunksSql, transfer.transferId)) {
        return false;
    }
    return insertChunkRows(connection, transfer);
}

// For callers without the stored version at hand. It rewrites the intent and every chunk row,
// changed or not.
bool updateAttachmentTransferRow(sqlite3* connection, const AttachmentTransfer& transfer) {
    return writeAttachmentTransferRow(connection, transfer, false);
}

// Writes only the differences between two versions. `stored` must match what the tables hold now,
// as read in the same transaction: a part that is equal in both versions is not written, so a
// stale baseline would leave old rows standing.
bool updateAttachmentTransferRow(sqlite3* connection, const AttachmentTransfer& stored,
                                 const AttachmentTransfer& changed) {
    // Updating chunks in place cannot add or remove rows. If the id or either chunk number
    // differs, the full rewrite takes over.
    const bool sameShape = stored.transferId == changed.transferId && stored.chunkCount == changed.chunkCount &&
                           stored.chunks.size() == changed.chunks.size();
    if (!sameShape) {
        return writeAttachmentTransferRow(connection, changed, false);
    }
    if (!writable(changed)) {
        return false;
    }
    {
        sqlite::Statement statement(connection, kUpdateTransferSql);
        // The main row is written each time, even when only a chunk differs.
        if (!bindTransferRow(statement, changed) || statement.step() != SQLITE_DONE ||
            !sqlite::changedExactlyOneRow(connection)) {
            return false;
        }
    }
    // Covers metadata that was added, replaced or removed. After the delete, only metadata that is
    // still present is inserted again.
    if (stored.applicationMetadata != changed.applicationMetadata) {
        if (!runTransferStatement(connection, kDeleteTransferIntentSql, changed.transferId)) {
            return false;
        }
        if (changed.applicationMetadata) {
            sqlite::Statement statement(connection, kInsertIntentSql);
            if (!statement.bindText(1, changed.transferId) ||
                !statement.bindBytes(2, *changed.applicationMetadata) || statement.step() != SQLITE_DONE) {
                return false;
            }
        }
    }
    // One step changes one chunk, or every chunk at once (a reuse, an eviction): only those rows.
    sqlite::Statement statement(connection, kUpdateChunkSql);
    for (std::size_t index = 0; index < changed.chunks.size(); ++index) {
        const AttachmentTransferChunk& chunk = changed.chunks[index];
        // Compares chunks at the same position in both lists, whose sizes were found equal above.
        // If only the second of three chunks changed, this skips the first and third and a single
        // UPDATE runs.
        if (chunk == stored.chunks[index]) {
            continue;
        }
        // The one-row check catches a chunk that is in the list but has no row. The UPDATE would
        // otherwise match nothing and the change would be lost without notice.
        if (!statement.bindText(1, changed.transferId) || !statement.bindInt64(2, chunk.chunkIndex) ||
            !statement.bindInt64(3, chunk.state) || !statement.bindOptionalText(4, chunk.ciphertextIdentity) ||
            !statement.bindOptionalText(5, chunk.ciphertextStorageKey) || statement.step() != SQLITE_DONE ||
            !sqlite::changedExactlyOneRow(connection)) {
            return false;
        }
        sqlite3_reset(statement.get());
        sqlite3_clear_bindings(statement.get());
    }
    return true;
}

// Accepts an inbound transfer only at its starting state and with its attachment id and crypto
// record already present. The answer invalid comes before any SQL runs; conflict means the id is
// taken.
AccountSecurityStatus insertInboundAttachmentTransfer(sqlite3* connection, const AttachmentTransfer& transfer) {
    const bool fresh = transfer.direction == kAttachmentInbound &&
                       transfer.state == numberOf(AttachmentTransferState::AwaitingDownload) &&
                       transfer.attachmentId.has_value() && !transfer.opaqueCryptoRecord.empty();
    if (!fresh || !writable(transfer)) {
        return AccountSecurityStatus::invalid;
    }
    return insertIfAbsent(connection, transfer);
}

// An outbound transfer may enter at three points, depending on how much is prepared: nothing yet,
// material ready for upload, or a finished upload that is being reused. Any other state is
// invalid.
AccountSecurityStatus insertOutboundAttachmentTransfer(sqlite3* connection, const AttachmentTransfer& transfer) {
    if (transfer.direction != kAttachmentOutbound) {
        return AccountSecurityStatus::invalid;
    }
    // The source, the attachment id and the crypto record count only as a set. AwaitingSource does
    // not ask for them; the two later states do.
    const bool material = transfer.source.has_value() && transfer.attachmentId.has_value() &&
                          !transfer.opaqueCryptoRecord.empty();
    bool startable = false;
    switch (static_cast<AttachmentTransferState>(transfer.state)) {
    case AttachmentTransferState::AwaitingSource:
        startable = chunksEmptyIn(transfer, AttachmentChunkState::Pending);
        break;
    case AttachmentTransferState::MaterialReady:
        startable = material && chunksEmptyIn(transfer, AttachmentChunkState::Pending);
        break;
    case AttachmentTransferState::Uploaded:
        // Uploaded is accepted only with chunks marked Reused and no ciphertext details on them.
        // The same state with Pending chunks is refused.
        startable = material && chunksEmptyIn(transfer, AttachmentChunkState::Reused);
        break;
    default:
        break;
    }
    if (!startable || !writable(transfer)) {
        return AccountSecurityStatus::invalid;
    }
    return insertIfAbsent(connection, transfer);
}

// Puts the outcome of a read into the account status codes. `transfer` is assigned only on ok and
// keeps its earlier content otherwise.
AccountSecurityStatus lookupAttachmentTransferRow(sqlite3* connection, std::string_view transferId,
                                                  AttachmentTransfer& transfer) {
    AttachmentTransferRead stored = readAttachmentTransfer(connection, transferId);
    if (stored.code == RecordLoadStatus::none) {
        return AccountSecurityStatus::notFound;
    }
    if (stored.code != RecordLoadStatus::found) {
        return AccountSecurityStatus::unavailable;
    }
    transfer = std::move(*stored.transfer);
    return AccountSecurityStatus::ok;
}

// Callers must tell two empty answers apart: no value means that the read failed or the row broke
// a rule, while a default attempt means that no attempt is stored.
std::optional<AttachmentUploadAttempt> readAttachmentUploadAttempt(sqlite3* connection, std::string_view transferId) {
    sqlite::Statement statement(connection, kSelectAttemptSql);
    if (!statement.bindText(1, transferId)) {
        return std::nullopt;
    }
    const int step = statement.step();
    if (step == SQLITE_DONE) {
        return AttachmentUploadAttempt{};
    }
    if (step != SQLITE_ROW) {
        return std::nullopt;
    }
    const auto generation = statement.integerColumnIn(0, 1, kMaxTransferRowGeneration);
    const auto sequence = statement.integerColumnIn(1, 1, std::numeric_limits<std::int64_t>::max());
    const auto chunkIndex = statement.integerColumnIn(2, 0, kMaxChunkIndex);
    const auto byteLength = statement.integerColumnIn(4, 1, static_cast<std::int64_t>(kAttachmentUploadMaxByteLength));
    // The range check treats open and cancelled as the lowest and highest state numbers. A state
    // added outside them would make its rows unreadable here.
    const auto state = statement.integerColumnIn(6, numberOf(AttachmentUploadAttemptState::open),
                                 numberOf(AttachmentUploadAttemptState::cancelled));
    if (!generation || !sequence || !chunkIndex || !byteLength || !state ||
        statement.columnType(3) != SQLITE_TEXT) {
        return std::nullopt;
    }
    // Read only after byteLength has passed its own check, as that value is the upper bound here.
    // With 1000 bytes in the chunk, 1000 uploaded is accepted and 1001 is refused.
    const auto uploaded = statement.integerColumnIn(5, 0, *byteLength);
    std::string identity = statement.columnText(3);
    // The identity was copied into a string beforehand, because this step moves off the row. A
    // second attempt row for the transfer makes the read fail.
    if (!uploaded || identity.empty() || identity.size() > kAttachmentIdentityMaxBytes ||
        statement.step() != SQLITE_DONE) {
        return std::nullopt;
    }
    return AttachmentUploadAttempt{std::string(transferId),
                                   static_cast<std::uint64_t>(*generation),
                                   static_cast<std::uint64_t>(*sequence),
                                   static_cast<std::uint32_t>(*chunkIndex),
                                   std::move(identity),
                                   static_cast<std::uint64_t>(*byteLength),
                                   static_cast<std::uint64_t>(*uploaded),
                                   static_cast<AttachmentUploadAttemptState>(*state)};
}

// Ties a progress report to this very attempt: a report from an earlier attempt or generation
// differs in its numbers and does not match. Byte counts and the attempt's state are not compared,
// so callers have to check those themselves.
bool AttachmentUploadAttempt::matches(const AttachmentUploadProgress& progress) const {
    return transferId == progress.transferId && generation == progress.generation &&
           attemptSequence == progress.attemptSequence && chunkIndex == progress.chunkIndex &&
           ciphertextIdentity == progress.ciphertextIdentity;
}

}  // namespace vesk::runtime
