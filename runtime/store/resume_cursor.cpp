/*
 * Keeps one resume cursor per recipient user and device and tells whether a new cursor is ahead of
 * the stored one. Cursors are decimal numbers held as text and compared as text, so their length
 * is not bound by an integer type. checkResumeCursorAdvance only reads and compares, while the two
 * upserts write without comparing; a caller that must not move a cursor back has to check first.
 * No function here opens a transaction, so keeping the check and the write together is up to the
 * caller.
 */
#include "store/resume_cursor.h"

#include "schema/sqlite_statement.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace vesk::runtime {

namespace {

// The result points into the caller's text, or to a literal when no other digit is left: "007"
// gives "7", and "000" and an empty text both give "0".
std::string_view withoutLeadingZeros(std::string_view text) noexcept {
    const std::size_t first = text.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view("0") : text.substr(first);
}

}  // namespace

// Sets no limit on the length. The other functions here do not repeat this test, and their number
// order holds only for texts that pass it.
bool isResumeCursorText(std::string_view text) noexcept {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string canonicalResumeCursor(std::string_view cursor) {
    return std::string(withoutLeadingZeros(cursor));
}

// Without leading zeros the longer number is the larger, and at equal length text order is number
// order. "9" against "10" is decided by length and gives -1; "0010" against "9" becomes "10"
// against "9" and gives 1.
int compareResumeCursors(std::string_view a, std::string_view b) noexcept {
    a = withoutLeadingZeros(a);
    b = withoutLeadingZeros(b);
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    const int order = a.compare(b);  // char_traits<char> compares as unsigned char
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

StoredResumeCursor readStoredResumeCursor(sqlite3* connection, std::string_view recipientUserId,
                                          std::string_view recipientDeviceId, std::string& cursor) {
    // Cleared first, so the caller's string holds a value only when the answer is found.
    cursor.clear();
    sqlite::Statement select(connection,
                             "SELECT cursor FROM runtime_resume_cursors"
                             " WHERE recipient_user_id=?1 AND recipient_device_id=?2;");
    if (!select.bindText(1, recipientUserId) || !select.bindText(2, recipientDeviceId)) {
        return StoredResumeCursor::unreadable;
    }
    const int first = select.step();
    if (first == SQLITE_DONE) {
        return StoredResumeCursor::none;
    }
    if (first != SQLITE_ROW) {
        return StoredResumeCursor::unreadable;
    }
    std::string stored = select.columnText(0);
    // The text was copied out before this second step, which ends the life of the row's column
    // data. An empty cursor or a second row for the same device counts as unreadable.
    if (stored.empty() || select.step() != SQLITE_DONE) {
        return StoredResumeCursor::unreadable;
    }
    cursor = std::move(stored);
    return StoredResumeCursor::found;
}

ResumeCursorAdvanceCheck checkResumeCursorAdvance(sqlite3* connection, std::string_view recipientUserId,
                                                  std::string_view recipientDeviceId, std::string_view cursor) {
    std::string stored;
    switch (readStoredResumeCursor(connection, recipientUserId, recipientDeviceId, stored)) {
        case StoredResumeCursor::none:
            // With nothing stored, any cursor is ahead, so the first one for a device is accepted.
            return ResumeCursorAdvanceCheck::ahead;
        case StoredResumeCursor::found:
            // An equal cursor is not ahead, also when it is written differently: "007" against a
            // stored "7" gives notAhead.
            return compareResumeCursors(cursor, stored) > 0 ? ResumeCursorAdvanceCheck::ahead
                                                            : ResumeCursorAdvanceCheck::notAhead;
        case StoredResumeCursor::unreadable:
            break;
    }
    return ResumeCursorAdvanceCheck::unreadable;
}

namespace {

// The cursor row with its source envelope (NULL when absent), inserted or replacing the stored one.
bool writeResumeCursor(sqlite3* connection, std::string_view recipientUserId, std::string_view recipientDeviceId,
                       std::string_view cursor, std::optional<std::string_view> sourceEnvelopeId,
                       std::int64_t generation) {
    // On a conflict all three values are replaced together, so the envelope and generation belong
    // to the cursor beside them.
    sqlite::Statement upsert(connection,
                             "INSERT INTO runtime_resume_cursors"
                             "(recipient_user_id, recipient_device_id, cursor, source_envelope_id, generation)"
                             " VALUES(?1, ?2, ?3, ?4, ?5)"
                             " ON CONFLICT(recipient_user_id, recipient_device_id) DO UPDATE SET"
                             " cursor=excluded.cursor, source_envelope_id=excluded.source_envelope_id,"
                             " generation=excluded.generation;");
    upsert.bindText(1, recipientUserId);
    upsert.bindText(2, recipientDeviceId);
    upsert.bindText(3, cursor);
    if (sourceEnvelopeId.has_value()) {
        upsert.bindText(4, *sourceEnvelopeId);
    } else {
        upsert.bindNull(4);
    }
    upsert.bindInt64(5, generation);
    return upsert.step() == SQLITE_DONE;
}

}  // namespace

// Passing no envelope stores NULL, which also removes the envelope id left by an earlier
// upsertEnvelopeResumeCursor.
bool upsertResumeCursor(sqlite3* connection, std::string_view recipientUserId, std::string_view recipientDeviceId,
                        std::string_view cursor, std::int64_t generation) {
    return writeResumeCursor(connection, recipientUserId, recipientDeviceId, cursor, std::nullopt, generation);
}

bool upsertEnvelopeResumeCursor(sqlite3* connection, std::string_view recipientUserId,
                                std::string_view recipientDeviceId, std::string_view cursor,
                                std::string_view envelopeId, std::int64_t generation) {
    return writeResumeCursor(connection, recipientUserId, recipientDeviceId, cursor, envelopeId, generation);
}

}  // namespace vesk::runtime
