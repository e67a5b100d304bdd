// Resume cursors: the server's position in a recipient's stream of records, handed out as a text
// of decimal digits of any length. Cursors are ordered by numeric value, never as plain text, and
// a recipient's stored cursor only ever moves forward.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::runtime {

// A non-empty text of ASCII digits, leading zeros allowed. No length limit.
bool isResumeCursorText(std::string_view text) noexcept;

// The one text of a cursor's number: leading zeros removed, "0" for zero ("0012" gives "12").
// The critical-event and quarantine tables key and order their rows by this text, so that one
// number has one key and SQL's (length, text) order is numeric order.
std::string canonicalResumeCursor(std::string_view cursor);

// -1, 0 or 1 as `a` is numerically below, equal to or above `b`. Leading zeros are ignored (an
// empty or all-zero text is "0"); the shorter remaining text is the smaller, texts of equal
// length compare byte by byte. Meant for cursor texts; any other bytes compare by that rule.
int compareResumeCursors(std::string_view a, std::string_view b) noexcept;

enum class StoredResumeCursor {
    none,        // the recipient has no cursor
    found,       // one row with a non-empty cursor
    unreadable,  // the read failed, the stored text is empty, or a second row exists
};

// Reads the recipient's stored cursor into `cursor` (left empty unless found), under the caller's
// lock; runs without a transaction of its own.
StoredResumeCursor readStoredResumeCursor(sqlite3* connection, std::string_view recipientUserId,
                                          std::string_view recipientDeviceId, std::string& cursor);

enum class ResumeCursorAdvanceCheck {
    ahead = 0,       // no cursor is stored, or `cursor` is numerically above the stored one
    notAhead = 1,    // the stored cursor is equal or ahead
    unreadable = 2,  // the read failed, the stored text is empty, or a second row exists
};

// Tests `cursor` against the recipient's stored cursor, inside the caller's transaction and
// under the caller's lock.
ResumeCursorAdvanceCheck checkResumeCursorAdvance(sqlite3* connection, std::string_view recipientUserId,
                                                  std::string_view recipientDeviceId, std::string_view cursor);

// Sets the recipient's cursor, with no source envelope and the given generation, inserting the row
// or replacing the stored one, inside the caller's transaction. True when the statement completed.
bool upsertResumeCursor(sqlite3* connection, std::string_view recipientUserId, std::string_view recipientDeviceId,
                        std::string_view cursor, std::int64_t generation);

// As upsertResumeCursor, naming the admitted envelope that carried the cursor as its source.
bool upsertEnvelopeResumeCursor(sqlite3* connection, std::string_view recipientUserId,
                                std::string_view recipientDeviceId, std::string_view cursor,
                                std::string_view envelopeId, std::int64_t generation);

}  // namespace vesk::runtime
