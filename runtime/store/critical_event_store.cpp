// Critical application events: recorded from the recipient's stream with the send decision they
// may carry (applied to the conversation unless a newer one is there) while the cursor moves past
// them, handed to the application lowest cursor first, and deleted once applied, with their
// decision (removed by the foreign key's cascade).
//
// Invariant: an event's row and its decision's row are keyed by the canonical text of the cursor
// (canonicalResumeCursor), so one number is one key and "ORDER BY length, text" is numeric order;
// every operation turns the cursor it is given into that text. The recipient's cursor row keeps
// the text as received.
#include "ports/critical_application_event.h"
#include "schema/sqlite_statement.h"
#include "store/direct_relation_decision_writer.h"
#include "store/resume_cursor.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <limits>
#include <mutex>
#include <string>
#include <utility>

namespace vesk::runtime {
namespace {

// The generation is stored as a signed 64-bit INTEGER, so this is the largest value that survives
// the cast in insertEvent and in the cursor upsert. One more would wrap to a negative number.
constexpr std::uint64_t kMaxEventGeneration = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The LEFT JOIN keeps the event's row when it has no decision; the four decision columns are then
// NULL, which is how compareStoredEvent tells the two cases apart. It reads by position: 0 and 1
// are the event, 2 to 5 the decision.
constexpr char kStoredEventSql[] =
    "SELECT e.event_type, e.payload, d.conversation_id, d.decision_code, d.relation_revision, d.decision_version"
    " FROM runtime_critical_application_events AS e"
    " LEFT JOIN runtime_critical_relation_decisions AS d ON d.recipient_user_id=e.recipient_user_id"
    " AND d.recipient_device_id=e.recipient_device_id AND d.resume_cursor=e.resume_cursor"
    " WHERE e.recipient_user_id=?1 AND e.recipient_device_id=?2 AND e.resume_cursor=?3;";

constexpr char kInsertEventSql[] =
    "INSERT INTO runtime_critical_application_events(recipient_user_id, recipient_device_id, resume_cursor,"
    " event_type, payload, generation) VALUES(?1, ?2, ?3, ?4, ?5, ?6);";

// The recipient and cursor columns repeat the event's key, since kStoredEventSql joins the two
// tables on all three.
constexpr char kInsertDecisionSql[] =
    "INSERT INTO runtime_critical_relation_decisions(recipient_user_id, recipient_device_id, resume_cursor,"
    " conversation_id, decision_code, relation_revision, decision_version) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7);";

// Length comes first because the cursor is text: "9" is shorter than "10" and so comes before it,
// while a plain text sort would put "10" ahead of "9". This holds only for canonical text, where a
// number has one spelling.
constexpr char kNextEventSql[] =
    "SELECT resume_cursor, event_type, payload, generation FROM runtime_critical_application_events"
    " WHERE recipient_user_id=?1 AND recipient_device_id=?2"
    " ORDER BY length(resume_cursor) ASC, resume_cursor ASC LIMIT 1;";

// Decides whether an event may be recorded at all, before a transaction is begun. The later casts
// and the dereference of the decision rely on what is checked here.
bool isRecordableEvent(const CriticalApplicationEvent& event) {
    // Generation 0 is refused along with empty fields; the largest accepted value is
    // kMaxEventGeneration itself.
    if (event.recipientUserId.empty() || event.recipientDeviceId.empty() || !isResumeCursorText(event.resumeCursor) ||
        event.eventType.empty() || event.payload.empty() || event.generation == 0 ||
        event.generation > kMaxEventGeneration) {
        return false;
    }
    // A decision is optional for every event type, including the send decision type.
    if (!event.relationDecision.has_value()) {
        return true;
    }
    const DirectRelationDecision& decision = *event.relationDecision;
    // The recipient must be the same on both sides: insertEventDecision writes the event's
    // recipient, while writeDirectRelationDecision is handed the decision alone. A mismatch would
    // file one decision under two recipients.
    return event.eventType == kMessageSendDecisionEventType && isValidDirectRelationDecision(decision) &&
           decision.recipientUserId == event.recipientUserId && decision.recipientDeviceId == event.recipientDeviceId;
}

// Only `none` lets recording go on. `same` and `other` are answers in their own right, and
// `failed` means the comparison could not be completed.
enum class StoredEvent { none, same, other, failed };

// The event stored at the recipient's canonical cursor compared with `event`.
StoredEvent compareStoredEvent(sqlite3* connection, const CriticalApplicationEvent& event, std::string_view key) {
    sqlite::Statement select(connection, kStoredEventSql);
    select.bindText(1, event.recipientUserId);
    select.bindText(2, event.recipientDeviceId);
    select.bindText(3, key);
    const int first = select.step();
    if (first == SQLITE_DONE) {
        return StoredEvent::none;
    }
    if (first != SQLITE_ROW) {
        return StoredEvent::failed;
    }
    // The column types are part of the comparison, because SQLite would convert a value of another
    // type on reading and could make it look equal. The generation is not compared, so the same
    // event arriving under a new generation still counts as the same.
    bool same = select.columnType(0) == SQLITE_TEXT && select.columnText(0) == event.eventType &&
                select.columnType(1) == SQLITE_BLOB && select.columnBytes(1) == event.payload;
    // The conversation id stands for the whole decision row: NULL here is taken as no decision
    // stored.
    const bool storedDecision = !select.columnIsNull(2);
    // A decision on one side only makes the events differ. Past this test both sides agree, so the
    // next branch can dereference the event's decision.
    if (storedDecision != event.relationDecision.has_value()) {
        same = false;
    } else if (storedDecision) {
        const DirectRelationDecision& decision = *event.relationDecision;
        // Requires a stored integer as well as an equal value, so text that SQLite would convert
        // to the same number does not match.
        const auto integerIs = [&select](int column, std::int64_t value) {
            return select.columnIsInteger(column) && select.columnInt(column) == value;
        };
        same = same && select.columnText(2) == decision.conversationId && integerIs(3, decision.decisionCode) &&
               integerIs(4, decision.relationRevision) && integerIs(5, decision.decisionVersion);
    }
    // The columns have been compared by now, as this step leaves the row. It must reach the end:
    // an error here outweighs a match already found, and a second row turns the match into
    // `other`.
    const int next = select.step();
    if (next != SQLITE_ROW && next != SQLITE_DONE) {
        return StoredEvent::failed;
    }
    return same && next == SQLITE_DONE ? StoredEvent::same : StoredEvent::other;
}

// Stores the event under the canonical `key`, not under the cursor text it carries; a row written
// with the raw text could be missed by the lookups and sorted wrongly.
bool insertEvent(sqlite3* connection, const CriticalApplicationEvent& event, std::string_view key) {
    sqlite::Statement insert(connection, kInsertEventSql);
    insert.bindText(1, event.recipientUserId);
    insert.bindText(2, event.recipientDeviceId);
    insert.bindText(3, key);
    insert.bindText(4, event.eventType);
    insert.bindBytes(5, event.payload);
    // The cast cannot change the value, since isRecordableEvent has already limited the generation
    // to the signed range.
    insert.bindInt64(6, static_cast<std::int64_t>(event.generation));
    return insert.step() == SQLITE_DONE;
}

// Call it only for an event that has a decision, and after insertEvent, so that the row its
// foreign key points to is there.
bool insertEventDecision(sqlite3* connection, const CriticalApplicationEvent& event, std::string_view key) {
    const DirectRelationDecision& decision = *event.relationDecision;
    sqlite::Statement insert(connection, kInsertDecisionSql);
    insert.bindText(1, event.recipientUserId);
    insert.bindText(2, event.recipientDeviceId);
    insert.bindText(3, key);
    insert.bindText(4, decision.conversationId);
    insert.bindInt32(5, decision.decisionCode);
    insert.bindInt64(6, decision.relationRevision);
    insert.bindInt64(7, decision.decisionVersion);
    return insert.step() == SQLITE_DONE;
}

// Builds the failed answer for nextCriticalApplicationEvent; the reason tells apart causes that
// share the one status.
CriticalApplicationEventResult eventFailure(std::string reason) {
    CriticalApplicationEventResult result;
    result.status = RecordLoadStatus::failed;
    result.reason = std::move(reason);
    return result;
}

}  // namespace

// Stores the event, its decision and the new cursor in one transaction, so either all of them are
// kept or none. The work returns true to commit and false to roll back, and leaves its answer in
// `answer`.
CriticalEventRecord SqliteRuntimeStore::recordCriticalApplicationEvent(const CriticalApplicationEvent& event) {
    if (!isRecordableEvent(event)) {
        return CriticalEventRecord::failed;
    }
    const std::string key = canonicalResumeCursor(event.resumeCursor);
    // Starts as failed, so a step that simply returns false reports a failure without setting
    // anything.
    CriticalEventRecord answer = CriticalEventRecord::failed;
    const SelfContainedWrite outcome = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        // This comparison has to come before the cursor check. If the event at cursor 12 arrives
        // twice, the cursor row already stands at 12 the second time; checking the cursor first
        // would answer cursorNotNewer instead of alreadyStored.
        switch (compareStoredEvent(connection, event, key)) {
            case StoredEvent::none:
                break;
            case StoredEvent::same:
                answer = CriticalEventRecord::alreadyStored;
                return false;
            case StoredEvent::other:
                answer = CriticalEventRecord::otherEventStored;
                return false;
            case StoredEvent::failed:
                return false;
        }
        // Reached only when no event is stored at this cursor. An event already applied and
        // deleted ends here as cursorNotNewer when it arrives again, so it is not recorded a
        // second time.
        switch (checkResumeCursorAdvance(connection, event.recipientUserId, event.recipientDeviceId,
                                         event.resumeCursor)) {
            case ResumeCursorAdvanceCheck::ahead:
                break;
            case ResumeCursorAdvanceCheck::notAhead:
                answer = CriticalEventRecord::cursorNotNewer;
                return false;
            case ResumeCursorAdvanceCheck::unreadable:
                return false;
        }
        if (!insertEvent(connection, event, key)) {
            return false;
        }
        // Kept apart from `answer` until the last write has succeeded; a failing cursor update
        // therefore cannot leave a stored answer behind.
        CriticalEventRecord stored = CriticalEventRecord::stored;
        if (event.relationDecision.has_value()) {
            if (!insertEventDecision(connection, event, key)) {
                return false;
            }
            // Applies the decision to the conversation. An older or conflicting one does not undo
            // the event: its row and its decision row stay, the cursor still moves, and only the
            // answer differs. A failed write alone rolls everything back.
            switch (writeDirectRelationDecision(connection, *event.relationDecision)) {
                case RelationDecisionSave::stored:
                case RelationDecisionSave::current:
                    break;
                case RelationDecisionSave::older:
                    stored = CriticalEventRecord::storedDecisionOlder;
                    break;
                case RelationDecisionSave::conflicting:
                    stored = CriticalEventRecord::storedDecisionConflicting;
                    break;
                case RelationDecisionSave::failed:
                    return false;
            }
        }
        // Moving the cursor in the same transaction keeps it from passing an event that was not
        // saved. It takes the text as received, not `key`.
        if (!upsertResumeCursor(connection, event.recipientUserId, event.recipientDeviceId, event.resumeCursor,
                                static_cast<std::int64_t>(event.generation))) {
            return false;
        }
        answer = stored;
        return true;
    });
    switch (outcome) {
        case SelfContainedWrite::committed:
            return answer;
        case SelfContainedWrite::rolledBack:
            // After a rollback only the three answers that mean nothing needed writing may pass.
            // Anything else becomes failed, so a stored answer is never given for rows that were
            // undone.
            return answer == CriticalEventRecord::alreadyStored || answer == CriticalEventRecord::otherEventStored ||
                           answer == CriticalEventRecord::cursorNotNewer
                       ? answer
                       : CriticalEventRecord::failed;
        case SelfContainedWrite::refused:
        // A failed commit can leave `answer` at a stored value, which is why it is ignored here.
        case SelfContainedWrite::commitFailed:
            break;
    }
    return CriticalEventRecord::failed;
}

// Reads the recipient's lowest event without removing it. The same event comes back on each call
// until deleteCriticalApplicationEvent takes it away, so an application that stops halfway is
// handed it again.
CriticalApplicationEventResult SqliteRuntimeStore::nextCriticalApplicationEvent(std::string_view recipientUserId,
                                                                                std::string_view recipientDeviceId) {
    if (recipientUserId.empty() || recipientDeviceId.empty()) {
        return eventFailure("invalid_critical_application_event_scope");
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    // The read uses the shared connection, which would also see the uncommitted rows of an open
    // transaction; an event handed out from there might yet be rolled back.
    if (state.transactionOpen.load()) {
        return eventFailure("critical_application_event_load_transaction_open");
    }
    sqlite::Statement select(state.connection, kNextEventSql);
    select.bindText(1, recipientUserId);
    select.bindText(2, recipientDeviceId);
    const int first = select.step();
    if (first == SQLITE_DONE) {
        CriticalApplicationEventResult none;
        none.status = RecordLoadStatus::none;
        return none;
    }
    if (first != SQLITE_ROW) {
        return eventFailure("critical_application_event_read_failed");
    }
    CriticalApplicationEvent event;
    event.recipientUserId = std::string(recipientUserId);
    event.recipientDeviceId = std::string(recipientDeviceId);
    // The columns are copied out and checked before the next step, which leaves the row.
    event.resumeCursor = select.columnText(0);
    event.eventType = select.columnText(1);
    event.payload = select.columnBytes(2);
    const std::optional<std::int64_t> generation =
        select.integerColumnIn(3, 0, std::numeric_limits<std::int64_t>::max());
    // Types are tested beside the values because SQLite converts on reading: a number in a text
    // column would otherwise come back as plausible text.
    const bool wellFormed = select.columnType(0) == SQLITE_TEXT && isResumeCursorText(event.resumeCursor) &&
                            select.columnType(1) == SQLITE_TEXT && !event.eventType.empty() &&
                            select.columnType(2) == SQLITE_BLOB && !event.payload.empty() && generation.has_value();
    // LIMIT 1 allows no second row, so this step serves to bring out a read error that came after
    // the first one.
    const int next = select.step();
    if (next != SQLITE_ROW && next != SQLITE_DONE) {
        return eventFailure("critical_application_event_read_failed");
    }
    // A malformed row is reported, not skipped. As it has the lowest cursor, the events behind it
    // are not handed out while it remains.
    if (!wellFormed || next != SQLITE_DONE) {
        return eventFailure("critical_application_event_record_invalid");
    }
    event.generation = static_cast<std::uint64_t>(*generation);
    CriticalApplicationEventResult found;
    found.status = RecordLoadStatus::found;
    found.event = std::move(event);
    return found;
}

// Removes an applied event only if its stored generation is the one given. With generation 5
// stored and 4 given, the row stays and the answer is otherGeneration.
CriticalEventRemoval SqliteRuntimeStore::deleteCriticalApplicationEvent(std::string_view recipientUserId,
                                                                        std::string_view recipientDeviceId,
                                                                        std::string_view resumeCursor,
                                                                        std::int64_t generation) {
    if (recipientUserId.empty() || recipientDeviceId.empty() || !isResumeCursorText(resumeCursor) ||
        generation < 0) {
        return CriticalEventRemoval::failed;
    }
    const std::string key = canonicalResumeCursor(resumeCursor);
    StoreState& state = *state_;
    // The read and the delete stay together under the lock; no SQL transaction is needed for
    // them, and the delete names the generation it read, so it never removes another event.
    std::lock_guard lock(state.storeLock);
    if (state.transactionOpen.load()) {
        return CriticalEventRemoval::failed;
    }
    {
        // The block ends this statement before the delete begins on the same connection.
        sqlite::Statement select(state.connection,
                                 "SELECT generation FROM runtime_critical_application_events"
                                 " WHERE recipient_user_id=?1 AND recipient_device_id=?2 AND resume_cursor=?3;");
        if (!select.bindText(1, recipientUserId) || !select.bindText(2, recipientDeviceId) ||
            !select.bindText(3, key)) {
            return CriticalEventRemoval::failed;
        }
        const int first = select.step();
        if (first == SQLITE_DONE) {
            return CriticalEventRemoval::notStored;
        }
        if (first != SQLITE_ROW) {
            return CriticalEventRemoval::failed;
        }
        // Taken before the next step, while the row can still be read; a generation that is not an
        // integer counts as different.
        const bool sameGeneration =
            select.columnIsInteger(0) && select.columnInt(0) == generation;
        const int next = select.step();
        if (next == SQLITE_ROW) {
            return CriticalEventRemoval::otherGeneration;  // a second row: not the one event asked for
        }
        if (next != SQLITE_DONE) {
            return CriticalEventRemoval::failed;
        }
        if (!sameGeneration) {
            return CriticalEventRemoval::otherGeneration;
        }
    }
    sqlite::Statement remove(state.connection,
                             "DELETE FROM runtime_critical_application_events"
                             " WHERE recipient_user_id=?1 AND recipient_device_id=?2 AND resume_cursor=?3"
                             " AND generation=?4;");
    if (!remove.bindText(1, recipientUserId) || !remove.bindText(2, recipientDeviceId) ||
        !remove.bindText(3, key) || !remove.bindInt64(4, generation) ||
        remove.step() != SQLITE_DONE) {
        return CriticalEventRemoval::failed;
    }
    // A delete that ran but did not change exactly one row is answered as otherGeneration, not as
    // deleted.
    return sqlite::changedExactlyOneRow(state.connection) ? CriticalEventRemoval::deleted
                                                          : CriticalEventRemoval::otherGeneration;
}

}  // namespace vesk::runtime
