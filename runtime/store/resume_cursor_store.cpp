// A recipient's resume cursor: its load (withheld while admitted envelopes still wait for
// decryption), its explicit setting and removal, the reset that starts the stream again, and the
// quarantine of records the runtime cannot process, which moves the cursor past them. The envelope
// admission and the critical-event intake move the cursor on their own.
//
// The cursor row keeps the text as received; every comparison is numeric (compareResumeCursors).
// Quarantined records are keyed by the canonical text of their cursor, so one number is one key.
#include "core/enum_number.h"
#include "ports/inbound_limits.h"
#include "schema/sqlite_statement.h"
#include "store/resume_cursor.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <limits>
#include <mutex>
#include <string>
#include <utility>

namespace vesk::runtime {
namespace {

// One statement yields both the cursor and the waiting flag, so the two describe the same moment.
// The flag sits in the select list, not in the WHERE, so a cursor row comes back whether or not
// envelopes wait.
constexpr char kLoadCursorSql[] =
    "SELECT cursor, EXISTS(SELECT 1 FROM inbound_envelopes WHERE recipient_user_id=?1 AND recipient_device_id=?2"
    " AND state=?3 AND resume_cursor IS NOT NULL)"
    " FROM runtime_resume_cursors WHERE recipient_user_id=?1 AND recipient_device_id=?2;";

// Test and removal in one statement: the row goes only when its stored text equals ?3 byte for
// byte, so a stored "0012" is not matched by "12".
constexpr char kDeleteExpectedCursorSql[] =
    "DELETE FROM runtime_resume_cursors WHERE recipient_user_id=?1 AND recipient_device_id=?2 AND cursor=?3;";
constexpr char kDeleteRecipientDecisionsSql[] =
    "DELETE FROM runtime_direct_relation_decisions WHERE recipient_user_id=?1 AND recipient_device_id=?2;";
// This delete and the next name no recipient: they empty their whole tables, unlike the decisions
// delete above.
constexpr char kDeleteRemovalsSql[] = "DELETE FROM runtime_removed_conversations;";
constexpr char kDeleteReadsSql[] = "DELETE FROM runtime_conversation_reads;";

// resetForFullReplay leaves this table alone, so a replayed stream can bring the same cursor
// number here again. OR REPLACE lets the later record take the place of the row with its key
// instead of failing on it.
constexpr char kQuarantineSql[] =
    "INSERT OR REPLACE INTO runtime_quarantined_replay_records(recipient_user_id, recipient_device_id,"
    " resume_cursor, event_type, reason, payload, payload_length, generation)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);";
// A replaced record takes a new rowid, so rowid order is the order of quarantine.
constexpr char kKeepNewestQuarantinedSql[] =
    "DELETE FROM runtime_quarantined_replay_records WHERE recipient_user_id=?1 AND recipient_device_id=?2"
    " AND rowid NOT IN (SELECT rowid FROM runtime_quarantined_replay_records"
    " WHERE recipient_user_id=?1 AND recipient_device_id=?2 ORDER BY rowid DESC LIMIT ?3);";

ResumeCursorResult cursorFailure(std::string reason) {
    ResumeCursorResult result;
    result.status = RecordLoadStatus::failed;
    result.reason = std::move(reason);
    return result;
}

// The payload may be a shortened one: payloadLength can exceed the bytes kept but never be below
// them, so 10 bytes with length 50 pass and 10 bytes with length 9 do not. The cast keeps the
// comparison signed, so a negative length is refused even for an empty payload. Generation must be
// above zero here, while saveResumeCursor also takes 0.
bool isQuarantinable(const QuarantinedReplayRecord& record) {
    return !record.recipientUserId.empty() && !record.recipientDeviceId.empty() &&
           isResumeCursorText(record.resumeCursor) && record.reason >= kQuarantineReasonMin &&
           record.reason <= kQuarantineReasonMax && record.payload.size() <= kQuarantinedPayloadMaxBytes &&
           record.payloadLength >= static_cast<std::int64_t>(record.payload.size()) && record.generation > 0;
}

// Runs one statement bound to the recipient (?1, ?2) inside the caller's transaction.
bool deleteForRecipient(sqlite3* connection, const char* sql, std::string_view userId, std::string_view deviceId) {
    sqlite::Statement remove(connection, sql);
    remove.bindText(1, userId);
    remove.bindText(2, deviceId);
    // Completion is the test, not the number of rows: a recipient with nothing to delete is a
    // success.
    return remove.step() == SQLITE_DONE;
}

}  // namespace

// Reads under the store lock and changes nothing. A recipient with no row gives the status none
// with no reason; each failure carries its own reason text, so a caller can tell waiting envelopes
// from a damaged row.
ResumeCursorResult SqliteRuntimeStore::loadResumeCursor(std::string_view recipientUserId,
                                                        std::string_view recipientDeviceId, PendingEnvelopes pending) {
    if (recipientUserId.empty() || recipientDeviceId.empty()) {
        return cursorFailure("invalid_resume_cursor_scope");
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    // A select on this connection would see the uncommitted rows of a transaction open on it, and
    // could hand out a cursor that is later rolled back.
    if (state.transactionOpen.load()) {
        return cursorFailure("resume_cursor_transaction_open");
    }
    sqlite::Statement select(state.connection, kLoadCursorSql);
    // A failed prepare or bind is the statement's failure; a failed step reads as a bad row.
    if (!select.ok() || !select.bindText(1, recipientUserId) || !select.bindText(2, recipientDeviceId) ||
        !select.bindInt32(3, numberOf(InboundEnvelopeState::received))) {
        return cursorFailure("sqlite_resume_cursor_load_failed");
    }
    const int first = select.step();
    // No cursor row means no flag either: envelopes that wait without a stored cursor are not
    // reported here.
    if (first == SQLITE_DONE) {
        ResumeCursorResult none;
        none.status = RecordLoadStatus::none;
        return none;
    }
    if (first != SQLITE_ROW) {
        return cursorFailure("corrupt_resume_cursor");
    }
    // All columns are read before the second step below, which moves the statement off this row.
    std::string cursor = select.columnText(0);
    const bool wellFormed = select.columnType(0) == SQLITE_TEXT && isResumeCursorText(cursor);
    const bool waiting = select.columnInt(1) != 0;
    // The second step proves that the row is the only one. A second row, or an error on the way to
    // it, makes the cursor unusable, since nothing says which row is right.
    if (!wellFormed || select.step() != SQLITE_DONE) {
        return cursorFailure("corrupt_resume_cursor");
    }
    // Tested after the row's own checks, so a damaged cursor is reported as corrupt even while
    // envelopes wait. With any other value of pending the cursor is returned in spite of them.
    if (waiting && pending == PendingEnvelopes::withhold) {
        return cursorFailure("pending_inbound_recovery_required");
    }
    ResumeCursorResult found;
    found.status = RecordLoadStatus::found;
    found.cursor = std::move(cursor);
    return found;
}

// Compare-and-delete on the cursor, then the removal of decisions, removed conversations and
// reads, all in one transaction. If a later delete fails, the cursor row must come back too, or
// the stream would restart against state from the earlier run.
FullReplayReset SqliteRuntimeStore::resetForFullReplay(std::string_view recipientUserId,
                                                       std::string_view recipientDeviceId,
                                                       std::string_view expectedCursor) {
    if (recipientUserId.empty() || recipientDeviceId.empty() || !isResumeCursorText(expectedCursor)) {
        return FullReplayReset::failed;
    }
    // Carries the cause of a rollback out of the lambda. It stays failed unless a branch that
    // knows better sets it before returning false; the other writes below use the same pattern.
    FullReplayReset refusal = FullReplayReset::failed;
    const SelfContainedWrite outcome = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        {
            // The text as stored, not its number: the caller names the cursor it last loaded.
            sqlite::Statement remove(connection, kDeleteExpectedCursorSql);
            remove.bindText(1, recipientUserId);
            remove.bindText(2, recipientDeviceId);
            remove.bindText(3, expectedCursor);
            if (remove.step() != SQLITE_DONE) {
                return false;
            }
            // A delete that matches nothing still completes, so only the count shows a mismatch.
            // It covers a missing row as well as a different text, and must be read before the
            // next delete replaces the count.
            if (sqlite::changedRows(connection) == 0) {
                refusal = FullReplayReset::cursorMismatch;
                return false;
            }
        }
        return deleteForRecipient(connection, kDeleteRecipientDecisionsSql, recipientUserId, recipientDeviceId) &&
               executeFixed(connection, kDeleteRemovalsSql) && executeFixed(connection, kDeleteReadsSql);
    });
    switch (outcome) {
        case SelfContainedWrite::committed:
            return FullReplayReset::reset;
        case SelfContainedWrite::rolledBack:
            return refusal;
        case SelfContainedWrite::refused:
        case SelfContainedWrite::commitFailed:
            break;
    }
    return FullReplayReset::failed;
}

// Stores the record and moves the cursor past it in one transaction, so the cursor cannot pass a
// record that was not kept, and a kept record does not come back as still ahead.
ReplayQuarantine SqliteRuntimeStore::quarantineReplayRecord(const QuarantinedReplayRecord& record) {
    if (!isQuarantinable(record)) {
        return ReplayQuarantine::failed;
    }
    const std::string key = canonicalResumeCursor(record.resumeCursor);
    ReplayQuarantine refusal = ReplayQuarantine::failed;
    const SelfContainedWrite outcome = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        switch (checkResumeCursorAdvance(connection, record.recipientUserId, record.recipientDeviceId,
                                         record.resumeCursor)) {
            case ResumeCursorAdvanceCheck::ahead:
                break;
            case ResumeCursorAdvanceCheck::notAhead:
                refusal = ReplayQuarantine::cursorNotNewer;
                return false;
            // The refusal stays failed: a cursor that cannot be read is not overwritten.
            case ResumeCursorAdvanceCheck::unreadable:
                return false;
        }
        {
            sqlite::Statement insert(connection, kQuarantineSql);
            insert.bindText(1, record.recipientUserId);
            insert.bindText(2, record.recipientDeviceId);
            insert.bindText(3, key);
            insert.bindText(4, record.eventType);
            insert.bindInt64(5, record.reason);
            insert.bindBytes(6, record.payload);
            insert.bindInt64(7, record.payloadLength);
            insert.bindInt64(8, record.generation);
            if (insert.step() != SQLITE_DONE) {
                return false;
            }
        }
        {
            // Runs after the insert so that the new row counts towards the limit. With a limit of
            // 3 and rows 4, 5 and 6 stored, inserting row 7 deletes row 4. Rows of other
            // recipients are neither counted nor deleted.
            sqlite::Statement prune(connection, kKeepNewestQuarantinedSql);
            prune.bindText(1, record.recipientUserId);
            prune.bindText(2, record.recipientDeviceId);
            prune.bindInt64(3, kQuarantinedRecordsPerRecipient);
            if (prune.step() != SQLITE_DONE) {
                return false;
            }
        }
        // Takes the cursor as received, not the canonical key. A failure here also undoes the
        // insert and the prune.
        return upsertResumeCursor(connection, record.recipientUserId, record.recipientDeviceId,
                                  record.resumeCursor, record.generation);
    });
    switch (outcome) {
        case SelfContainedWrite::committed:
            return ReplayQuarantine::quarantined;
        case SelfContainedWrite::rolledBack:
            return refusal;
        case SelfContainedWrite::refused:
        case SelfContainedWrite::commitFailed:
            break;
    }
    return ReplayQuarantine::failed;
}

// Reads the stored cursor and writes the new one in the same transaction, so the comparison still
// holds when the write happens. Envelopes that wait for decryption are not looked at.
ResumeCursorSave SqliteRuntimeStore::saveResumeCursor(std::string_view recipientUserId,
                                                      std::string_view recipientDeviceId, std::string_view cursor,
                                                      std::int64_t generation) {
    if (recipientUserId.empty() || recipientDeviceId.empty() || !isResumeCursorText(cursor) || generation < 0) {
        return ResumeCursorSave::failed;
    }
    ResumeCursorSave refusal = ResumeCursorSave::failed;
    const SelfContainedWrite outcome = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        std::string stored;
        // Reads the text itself instead of calling checkResumeCursorAdvance, whose notAhead joins
        // the equal and the lower case that this method reports apart.
        switch (readStoredResumeCursor(connection, recipientUserId, recipientDeviceId, stored)) {
            case StoredResumeCursor::none:
                break;
            case StoredResumeCursor::found: {
                // With "99" stored, "100" gives 1 and is saved, "0099" gives 0 and "98" gives -1.
                // Compared as plain text, "100" would sort below "99" and be refused.
                const int order = compareResumeCursors(cursor, stored);
                if (order == 0) {
                    // The row is left wholly as it is: its text, its source envelope and its
                    // generation stay, even when the caller passes another generation.
                    refusal = ResumeCursorSave::alreadyStored;
                    return false;
                }
                if (order < 0) {
                    refusal = ResumeCursorSave::storedAhead;  // the cursor never moves back
                    return false;
                }
                break;
            }
            case StoredResumeCursor::unreadable:
                return false;
        }
        return upsertResumeCursor(connection, recipientUserId, recipientDeviceId, cursor, generation);
    });
    switch (outcome) {
        case SelfContainedWrite::committed:
            return ResumeCursorSave::saved;
        case SelfContainedWrite::rolledBack:
            return refusal;
        case SelfContainedWrite::refused:
        case SelfContainedWrite::commitFailed:
            break;
    }
    return ResumeCursorSave::failed;
}

// Removes the cursor whatever its value and leaves decisions, removed conversations and reads in
// place, unlike resetForFullReplay. Afterwards a load gives none and a save accepts any valid
// cursor, even one below the removed one.
ResumeCursorReset SqliteRuntimeStore::resetResumeCursor(std::string_view recipientUserId,
                                                        std::string_view recipientDeviceId) {
    if (recipientUserId.empty() || recipientDeviceId.empty()) {
        return ResumeCursorReset::failed;
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    // Inside an open transaction the delete would join it, and a later rollback could bring the
    // row back after deleted was reported.
    if (state.transactionOpen.load()) {
        return ResumeCursorReset::failed;
    }
    // One statement in autocommit.
    sqlite::Statement remove(state.connection,
                             "DELETE FROM runtime_resume_cursors WHERE recipient_user_id=?1 AND recipient_device_id=?2;");
    // The conditions run in order, so the delete is not stepped when a bind failed.
    if (!remove.bindText(1, recipientUserId) || !remove.bindText(2, recipientDeviceId) ||
        remove.step() != SQLITE_DONE) {
        return ResumeCursorReset::failed;
    }
    // The count belongs to the connection, so it is read while the lock is still held, before
    // another statement can change it.
    return sqlite::changedRows(state.connection) > 0 ? ResumeCursorReset::deleted : ResumeCursorReset::nothingStored;
}

}  // namespace vesk::runtime
