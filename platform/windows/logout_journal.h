// The logout journal: its own small SQLite database ("logout.sqlite3" in the logout folder) that
// holds at most one logout intent per profile and records, durably and across restarts, how far
// the ordered logout of that profile has come.
//
// Format: one table, exactly "CREATE TABLE logout_intents(profile TEXT PRIMARY KEY NOT NULL,
// record BLOB NOT NULL)", user_version 1, application_id "VLJ1" read big-endian, SQLite's default
// rollback journal with synchronous=FULL. Any other schema object, version or id makes the journal
// unusable: the check runs at open and again inside every transaction, and a journal that fails
// it, like an undecodable record or two names equal but for letter case, answers failure (4) and is
// never rewritten.
//
// State machine (no other change exists, and no row is ever deleted):
//   none, or replaced with matching replacement device -> admitted   upsertLogoutIntentForDevice
//   admitted -> committed                                            recordLogoutResponse
//   committed -> clearing                                            advanceLogoutIntent step 0
//   none, admitted, committed, replaced (same user) -> clearing      upsertLogoutIntent (new id)
//   clearing -> cleared                                              advanceLogoutIntent step 1
//   cleared -> replacementPending                                    replaceLogoutIntent
//   replacementPending -> clearing                                   updateLogoutIntent
//   replacementPending -> replaced                                   bindReplacementDevice
// A rewrite keeps logoutId, userId, deviceId and receiptSecret; a new intent always gets a fresh
// logoutId and receiptSecret.
//
// Every operation checks its arguments first (3, nothing touched), then holds the journal's mutex
// for its whole transaction: writers "BEGIN IMMEDIATE", readers "BEGIN", each ended by "COMMIT" or
// rolled back on every other way out, so a record is never half written. Several connections to
// one file may exist at once; SQLite's file locks and a 100 ms busy timeout arbitrate them. SQL is
// fixed text with bound parameters; every value and statement is capped at 4096 bytes.
#pragma once

#include "windows/logout_record.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct sqlite3;

namespace vesk::windows_platform {

enum class LogoutDatabaseMode : std::uint32_t {
    create = 0,        // the file must not exist; it is created with the schema
    openExisting = 1,  // the file must exist and pass the check
};

enum class LogoutAdvanceStep : std::uint32_t {
    toClearing = 0,  // committed -> clearing
    toCleared = 1,   // clearing -> cleared
};

// One open connection and the mutex every operation holds; closing releases the connection.
class LogoutJournalDatabase {
public:
    explicit LogoutJournalDatabase(sqlite3* connection) noexcept : connection_(connection) {}
    ~LogoutJournalDatabase();
    LogoutJournalDatabase(const LogoutJournalDatabase&) = delete;
    LogoutJournalDatabase& operator=(const LogoutJournalDatabase&) = delete;

    sqlite3* connection() const noexcept { return connection_; }
    std::mutex& mutex() noexcept { return mutex_; }

private:
    sqlite3* connection_;
    std::mutex mutex_;
};

// The path must be a normal absolute storage path of 1 to 4096 bytes. Create makes the file
// first (create-new, 0600, in an existing folder reached without links). Both modes then need an
// existing regular file, open it read-write without following a link, and check the schema
// (written first in create mode). Nothing when any step fails.
std::unique_ptr<LogoutJournalDatabase> openLogoutDatabase(std::string_view path, LogoutDatabaseMode mode);

// user_version 1, application_id "VLJ1", and exactly the one table's text as the only schema SQL.
bool checkLogoutSchema(sqlite3* connection);

// The profile's intent, or 0 (none), 3 or 4.
LogoutIntent readLogoutIntent(LogoutJournalDatabase& journal, std::string_view profile);

struct NextLogoutIntent {
    LogoutIntentState state = LogoutIntentState::none;  // a state, or 0 (end), 3 or 4
    std::string profile;                                // set with a state
};

// The first row after `cursor` in byte order (the first row for an empty cursor).
NextLogoutIntent nextLogoutIntent(LogoutJournalDatabase& journal, std::string_view cursor);

// The writing operations answer the intent as it is after the operation, or 0, 2, 3 or 4.
LogoutIntent upsertLogoutIntentForDevice(LogoutJournalDatabase& journal, std::string_view profile,
                                         std::string_view userId, std::string_view deviceId);
LogoutIntent upsertLogoutIntent(LogoutJournalDatabase& journal, std::string_view profile, std::string_view userId);
// Only statusCode 200 with a body parseOrderedLogoutAnswer accepts goes on (else 3).
LogoutIntent recordLogoutResponse(LogoutJournalDatabase& journal, std::string_view profile, std::uint32_t statusCode,
                                  std::string_view body);
LogoutIntent advanceLogoutIntent(LogoutJournalDatabase& journal, std::string_view profile, LogoutAdvanceStep step);
LogoutIntent updateLogoutIntent(LogoutJournalDatabase& journal, std::string_view profile, std::string_view logoutId,
                                std::string_view userId);
LogoutIntent replaceLogoutIntent(LogoutJournalDatabase& journal, std::string_view profile, std::string_view logoutId,
                                 std::string_view userId);
LogoutIntent bindReplacementDevice(LogoutJournalDatabase& journal, std::string_view profile, std::string_view logoutId,
                                   std::string_view userId, std::string_view replacementDeviceId);

// Creates the empty file (create-new, 0600, never through a link), flushes it and its folder.
bool createEmptyDatabaseFile(std::string_view path);

// The path names a regular file (not a link) in a folder reached without links. Looks with
// fstatat only: the file may be a live database.
bool isExistingRegularFile(std::string_view path);

}  // namespace vesk::windows_platform
