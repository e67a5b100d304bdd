/*
 * Tests the logout journal's operations directly on its database, below the C entry points. The
 * centre is a table that pairs a seeded state with one operation and the expected answer; each row
 * runs in a new folder, and the stored intent is then read back and compared with what the
 * operation returned. Small builder functions fix an operation's arguments and leave out the
 * journal, which exists only once the row runs. Further tests feed in damaged records, profile
 * names and times, alter the schema under an open journal, and walk the stored profiles in order.
 */
#include "windows/logout_journal.h"
#include "windows/ordered_logout_answer.h"

#include "platform_test_support.h"

#include "schema/sqlite_statement.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

namespace vesk::windows_platform {
namespace {

using namespace testing;
using State = LogoutIntentState;

// The defaults match the seeded intent, so a row changes just the part it tests. The pieces are
// joined without escaping, which lets a test place malformed text inside an otherwise good body.
std::string answerBody(std::string_view logoutId = kLogoutId, std::string_view deviceId = kDeviceId,
                       std::string_view committedAt = "2026-03-01T10:00:00Z") {
    return std::string("{\"logoutId\":\"") + std::string(logoutId) + "\",\"userId\":\"" + kUserId +
           "\",\"deviceId\":\"" + std::string(deviceId) + "\",\"committedAt\":\"" + std::string(committedAt) + "\"}";
}

using Operation = std::function<LogoutIntent(LogoutJournalDatabase&)>;

// Filled by position. When `answer` is not a state that can be stored, such as refused, the last
// two fields are not looked at, because the row must then be unchanged.
struct Row {
    const char* name;
    State stored;       // seeded before the operation (none: no row)
    Operation operation;
    State answer;
    // For an answered state: whether the logout id is new (a fresh intent) and the device id stored.
    bool freshId = false;
    // The device expected in the stored row, which can differ from the seeded one: nil after an
    // upsert without a prior intent, or the replacement once that has taken over.
    const char* deviceId = kDeviceId;
};

// Repeating the call with the same user and device returns the intent as it stands, from admitted
// through cleared. A different user or device is refused, except that a replaced intent gives way
// to a new one for its replacement device. The lambda copies the pointers and not the characters,
// so the arguments must outlive the row.
Operation forDevice(const char* user, const char* device) {
    return [=](LogoutJournalDatabase& j) { return upsertLogoutIntentForDevice(j, kProfile, user, device); };
}
// Heads for clearing without asking for a device. An admitted, committed or replaced intent is
// superseded by one with a new logout id, while clearing, cleared and replacement pending stay as
// they are.
Operation upsert(const char* user) {
    return [=](LogoutJournalDatabase& j) { return upsertLogoutIntent(j, kProfile, user); };
}
// Moves admitted to committed. The same answer arriving again later changes nothing, and ids that
// differ from the stored ones are refused. The body is taken as a std::string so that the lambda
// owns a copy; rows pass temporaries.
Operation response(std::string body, std::uint32_t status = 200) {
    return [=](LogoutJournalDatabase& j) { return recordLogoutResponse(j, kProfile, status, body); };
}
// Each step moves one state: toClearing takes committed to clearing, and toCleared takes clearing
// to cleared. A cleared intent accepts both without change, and skipping a step, such as toCleared
// on committed, is refused.
Operation advance(LogoutAdvanceStep step) {
    return [=](LogoutJournalDatabase& j) { return advanceLogoutIntent(j, kProfile, step); };
}
// Moves replacement pending to clearing. Clearing and cleared are left as they are, committed is
// refused, and so is a logout id other than the stored one.
Operation update(const char* logoutId) {
    return [=](LogoutJournalDatabase& j) { return updateLogoutIntent(j, kProfile, logoutId, kUserId); };
}
// Starts a replacement from cleared alone; repeating it while the replacement is pending changes
// nothing.
Operation replace(const char* logoutId) {
    return [=](LogoutJournalDatabase& j) { return replaceLogoutIntent(j, kProfile, logoutId, kUserId); };
}
// Turns replacement pending into replaced by naming the new device. Repeating the same device is
// accepted, but another one is refused, as is the device that is being replaced.
Operation bind(const char* replacement) {
    return [=](LogoutJournalDatabase& j) { return bindReplacementDevice(j, kProfile, kLogoutId, kUserId, replacement); };
}

// Every row of the state table, and the argument refusals next to them.
TEST(LogoutJournal, StateTable) {
    const auto toClearing = LogoutAdvanceStep::toClearing;
    const auto toCleared = LogoutAdvanceStep::toCleared;
    // The fifth-member row cuts the closing brace off a good body and appends one more member with
    // a brace of its own, so the JSON stays well formed and the extra member is the sole fault.
    // The February 30 row likewise differs from a good answer just in its date.
    const Row rows[] = {
        {"device: none admits", State::none, forDevice(kUserId, kDeviceId), State::admitted, true},
        {"device: admitted same", State::admitted, forDevice(kUserId, kDeviceId), State::admitted},
        {"device: committed same", State::committed, forDevice(kUserId, kDeviceId), State::committed},
        {"device: clearing same", State::clearing, forDevice(kUserId, kDeviceId), State::clearing},
        {"device: cleared same", State::cleared, forDevice(kUserId, kDeviceId), State::cleared},
        {"device: admitted other device", State::admitted, forDevice(kUserId, kOtherDeviceId), State::refused},
        {"device: committed other user", State::committed, forDevice(kOtherUserId, kDeviceId), State::refused},
        {"device: replacement pending", State::replacementPending, forDevice(kUserId, kDeviceId), State::refused},
        {"device: replaced by it", State::replaced, forDevice(kUserId, kReplacementDeviceId), State::admitted, true,
         kReplacementDeviceId},
        {"device: replaced, old device", State::replaced, forDevice(kUserId, kDeviceId), State::refused},
        {"device: not canonical", State::none, forDevice(kUserId, "33333333-3333-4333-8333-33333333333A"),
         State::invalidArgument},

        {"upsert: none", State::none, upsert(kUserId), State::clearing, true, kNilUuidText},
        {"upsert: admitted", State::admitted, upsert(kUserId), State::clearing, true},
        {"upsert: committed", State::committed, upsert(kUserId), State::clearing, true},
        {"upsert: replaced", State::replaced, upsert(kUserId), State::clearing, true, kReplacementDeviceId},
        {"upsert: clearing", State::clearing, upsert(kUserId), State::clearing},
        {"upsert: cleared", State::cleared, upsert(kUserId), State::cleared},
        {"upsert: replacement pending", State::replacementPending, upsert(kUserId), State::replacementPending},
        {"upsert: other user", State::cleared, upsert(kOtherUserId), State::refused},
        {"upsert: nil user", State::none, upsert(kNilUuidText), State::invalidArgument},

        {"response: none", State::none, response(answerBody()), State::none},
        {"response: admitted commits", State::admitted, response(answerBody()), State::committed},
        {"response: committed", State::committed, response(answerBody()), State::committed},
        {"response: clearing", State::clearing, response(answerBody()), State::clearing},
        {"response: cleared", State::cleared, response(answerBody()), State::cleared},
        {"response: other logout", State::admitted, response(answerBody(kOtherLogoutId)), State::refused},
        {"response: other device", State::committed, response(answerBody(kLogoutId, kOtherDeviceId)), State::refused},
        {"response: replacement pending", State::replacementPending, response(answerBody()), State::refused},
        {"response: replaced", State::replaced, response(answerBody()), State::refused},
        {"response: status 201", State::admitted, response(answerBody(), 201), State::invalidArgument},
        {"response: fifth member", State::admitted,
         response(answerBody().substr(0, answerBody().size() - 1) + ",\"extra\":\"x\"}"), State::invalidArgument},
        {"response: February 30", State::admitted,
         response(answerBody(kLogoutId, kDeviceId, "2024-02-30T10:00:00Z")), State::invalidArgument},

        {"advance 0: none", State::none, advance(toClearing), State::none},
        {"advance 0: committed", State::committed, advance(toClearing), State::clearing},
        {"advance 0: clearing", State::clearing, advance(toClearing), State::clearing},
        {"advance 0: cleared", State::cleared, advance(toClearing), State::cleared},
        {"advance 0: admitted", State::admitted, advance(toClearing), State::refused},
        {"advance 0: replacement pending", State::replacementPending, advance(toClearing), State::refused},
        {"advance 0: replaced", State::replaced, advance(toClearing), State::refused},
        {"advance 1: none", State::none, advance(toCleared), State::none},
        {"advance 1: clearing", State::clearing, advance(toCleared), State::cleared},
        {"advance 1: cleared", State::cleared, advance(toCleared), State::cleared},
        {"advance 1: admitted", State::admitted, advance(toCleared), State::refused},
        {"advance 1: committed", State::committed, advance(toCleared), State::refused},
        {"advance 1: replacement pending", State::replacementPending, advance(toCleared), State::refused},
        {"advance 1: replaced", State::replaced, advance(toCleared), State::refused},

        {"update: replacement pending", State::replacementPending, update(kLogoutId), State::clearing},
        {"update: clearing", State::clearing, update(kLogoutId), State::clearing},
        {"update: cleared", State::cleared, update(kLogoutId), State::cleared},
        {"update: committed", State::committed, update(kLogoutId), State::refused},
        {"update: other logout", State::replacementPending, update(kOtherLogoutId), State::refused},
        {"update: none", State::none, update(kLogoutId), State::refused},

        {"replace: cleared", State::cleared, replace(kLogoutId), State::replacementPending},
        {"replace: replacement pending", State::replacementPending, replace(kLogoutId), State::replacementPending},
        {"replace: clearing", State::clearing, replace(kLogoutId), State::refused},
        {"replace: other logout", State::cleared, replace(kOtherLogoutId), State::refused},
        {"replace: none", State::none, replace(kLogoutId), State::refused},

        {"bind: replacement pending", State::replacementPending, bind(kReplacementDeviceId), State::replaced},
        {"bind: replaced, same", State::replaced, bind(kReplacementDeviceId), State::replaced},
        {"bind: replaced, another", State::replaced, bind(kOtherDeviceId), State::refused},
        {"bind: the old device", State::replacementPending, bind(kDeviceId), State::refused},
        {"bind: cleared", State::cleared, bind(kReplacementDeviceId), State::refused},
        {"bind: none", State::none, bind(kReplacementDeviceId), State::refused},
    };
    for (const Row& row : rows) {
        // A new folder for each row keeps an earlier operation from leaving anything behind for
        // the next.
        LogoutFolder folder;
        folder.seed(row.stored);
        const LogoutIntent answer = row.operation(folder.journal());
        // ASSERT and not EXPECT, because the checks below choose their path by the expected answer
        // and mean little when the real one differs.
        ASSERT_EQ(answer.state, row.answer) << row.name;
        // Read back from the database, so that an operation which returns the right intent without
        // storing it is caught.
        const LogoutIntent stored = readLogoutIntent(folder.journal(), kProfile);
        // Covers refused, invalidArgument and none. For example, an upsert by another user on a
        // cleared intent answers refused, and the row must still say cleared.
        if (!isLogoutState(row.answer)) {
            EXPECT_EQ(stored.state, row.stored) << row.name << ": the journal must be unchanged";
            continue;
        }
        EXPECT_EQ(stored.state, row.answer) << row.name;
        EXPECT_EQ(stored.logoutId, answer.logoutId) << row.name;
        EXPECT_EQ(stored.deviceId, row.deviceId) << row.name;
        EXPECT_EQ(stored.userId, kUserId) << row.name;
        EXPECT_EQ(stored.receiptSecret, answer.receiptSecret) << row.name;
        // Compared in both directions: a fresh intent must have an id other than the seeded one,
        // and any other row must have kept it.
        EXPECT_EQ(stored.logoutId != kLogoutId, row.freshId) << row.name;
        // The secret changes together with the id, so a superseded intent's secret is not carried
        // into the new one.
        EXPECT_EQ(stored.receiptSecret != seededIntent(row.stored).receiptSecret, row.freshId) << row.name;
        EXPECT_TRUE(isCanonicalUuidText(stored.logoutId)) << row.name;
        // The replacement is filled in for replaced only; in the other states the field must be
        // empty.
        EXPECT_EQ(stored.replacementDeviceId, row.answer == State::replaced ? kReplacementDeviceId : "") << row.name;
    }
}

// Encodes a good record, cuts it or pads it with zeros to `length`, and then overwrites the digit
// at index 3 that follows the letters VLJ. Digit, length and state can thus contradict each other
// in ways that the encoder would not produce.
std::vector<std::uint8_t> withMagic(State state, char digit, std::size_t length, std::string_view deviceId = kDeviceId) {
    const LogoutIntent intent = seededIntent(state, deviceId);
    std::vector<std::uint8_t> record = encodeLogoutRecord(intent, state, kReplacementDeviceId);
    record.resize(length, 0);
    record[3] = static_cast<std::uint8_t>(digit);
    return record;
}

TEST(LogoutJournal, BadInput) {
    // Records, as stored rows: undecodable ones make every operation on the profile answer 4.
    struct RecordCase {
        const char* name;
        std::vector<std::uint8_t> record;
        State read;
    };
    // The first three rows break the format: digit 6 belongs with 180 bytes and digit 1 with 144,
    // and 7 is not known. The others keep a matching digit and length and vary the devices:
    // admitted needs a real one, clearing may have the nil one, and a device cannot replace
    // itself.
    const RecordCase records[] = {
        {"VLJ6 of 144 bytes", withMagic(State::cleared, '6', 144), State::failure},
        {"VLJ1 of 180 bytes", withMagic(State::replaced, '1', 180), State::failure},
        {"VLJ7", withMagic(State::admitted, '7', 144), State::failure},
        {"admitted with nil device", withMagic(State::admitted, '1', 144, kNilUuidText), State::failure},
        {"clearing with nil device", withMagic(State::clearing, '3', 144, kNilUuidText), State::clearing},
        {"replaced by its own device", withMagic(State::replaced, '6', 180, kReplacementDeviceId), State::failure},
    };
    for (const RecordCase& c : records) {
        LogoutFolder folder;
        // Stored as raw bytes, so it is the reading side that has to notice the damage.
        folder.seedRaw(kProfile, c.record);
        EXPECT_EQ(readLogoutIntent(folder.journal(), kProfile).state, c.read) << c.name;
        if (c.read == State::failure) {
            EXPECT_EQ(advanceLogoutIntent(folder.journal(), kProfile, LogoutAdvanceStep::toCleared).state, State::failure);
            // The walk reports the damaged row as a failure instead of skipping it, which would
            // hide a pending logout from the caller.
            EXPECT_EQ(nextLogoutIntent(folder.journal(), "").state, State::failure) << c.name;
        }
    }

    LogoutFolder folder;
    // Names made of dots alone, an empty name, capitals and a path separator are refused before a
    // row is read or made.
    for (const char* name : {".", "..", "", "Alice", "a/b"}) {
        EXPECT_EQ(readLogoutIntent(folder.journal(), name).state, State::invalidArgument) << name;
        EXPECT_EQ(upsertLogoutIntent(folder.journal(), name, kUserId).state, State::invalidArgument) << name;
    }
    // A dot inside or at the end of a longer name is allowed, in contrast to the names above.
    EXPECT_EQ(upsertLogoutIntent(folder.journal(), "alice.", kUserId).state, State::clearing);

    // Rows whose names differ only in letter case, possible only through another writer.
    folder.seed(State::cleared, "bob");
    folder.seed(State::cleared, "BOB");
    // An exact match for `bob` exists, yet the lookup fails, because `BOB` beside it makes the
    // profile ambiguous; the advance must not pick one of them either.
    EXPECT_EQ(readLogoutIntent(folder.journal(), "bob").state, State::failure);
    EXPECT_EQ(advanceLogoutIntent(folder.journal(), "bob", LogoutAdvanceStep::toCleared).state, State::failure);
}

TEST(LogoutJournal, OrderedLogoutAnswerTimes) {
    struct Case {
        const char* time;
        bool accepted;
    };
    // Leap years follow the full rule: 2024 and 2000 have a February 29, while 2023 and 1900 do
    // not, 1900 being divisible by 100 but not by 400. A fraction has one to nine digits, so ten
    // are refused and so is a bare point. The zone is required, an offset hour of 24 is too large,
    // and nothing may follow the time.
    const Case cases[] = {
        {"2024-02-29T23:59:59.123456789+05:30", true}, {"2023-02-29T10:00:00Z", false},
        {"1900-02-29T10:00:00Z", false},               {"2000-02-29T10:00:00Z", true},
        {"2026-04-31T10:00:00Z", false},               {"2026-01-01T24:00:00Z", false},
        {"2026-01-01T10:00:00.1234567890Z", false},    {"2026-01-01T10:00:00.Z", false},
        {"2026-01-01T10:00:00+24:00", false},          {"2026-01-01T10:00:00", false},
        {"0000-01-01T10:00:00Z", false},               {"2026-01-01T10:00:00Zx", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isRfc3339Time(c.time), c.accepted) << c.time;
    }
    // The members may come in another order than answerBody writes them, with white space around
    // and between the parts.
    EXPECT_TRUE(parseOrderedLogoutAnswer(" \n{ \"committedAt\" : \"2026-03-01T10:00:00Z\", \"deviceId\":\"" +
                                         std::string(kDeviceId) + "\",\"userId\":\"" + kUserId +
                                         "\",\"logoutId\":\"" + kLogoutId + "\"}\t"));
    // A single character after the closing brace spoils the answer, unlike the trailing tab above.
    EXPECT_FALSE(parseOrderedLogoutAnswer(answerBody() + "x"));
    // The doubled backslash puts one backslash before the Z in the JSON text, and \Z is not an
    // escape that JSON knows.
    EXPECT_FALSE(parseOrderedLogoutAnswer(answerBody(kLogoutId, kDeviceId, "2026-03-01T10:00:00\\Z")));
}

TEST(LogoutJournal, OpenAndSchema) {
    LogoutFolder folder;
    // The fixture has already made the database, and `create` refuses an existing file instead of
    // opening it.
    EXPECT_FALSE(openLogoutDatabase(folder.journalPath(), LogoutDatabaseMode::create));  // exists already
    EXPECT_TRUE(openLogoutDatabase(folder.journalPath(), LogoutDatabaseMode::openExisting));
    EXPECT_FALSE(openLogoutDatabase(folder.directory() + "/missing.sqlite3", LogoutDatabaseMode::openExisting));
    // The path leads back to the same journal that was opened above, so the refusal is about its
    // `..` part and not about the file.
    EXPECT_FALSE(openLogoutDatabase(folder.directory() + "/../logout-v1/logout.sqlite3",
                                    LogoutDatabaseMode::openExisting));

    const std::string empty = folder.directory() + "/empty.sqlite3";
    // SQLite takes a file of zero bytes as a valid database without tables, so it is the missing
    // schema that makes this open fail.
    ASSERT_TRUE(createEmptyDatabaseFile(empty));
    EXPECT_FALSE(openLogoutDatabase(empty, LogoutDatabaseMode::openExisting));

    // An added index makes the journal unusable, at open and inside every operation.
    ASSERT_TRUE(runtime::sqlite::execute(folder.journal().connection(), "CREATE INDEX extra ON logout_intents(record)"));
    EXPECT_FALSE(openLogoutDatabase(folder.journalPath(), LogoutDatabaseMode::openExisting));
    // This connection was opened before the index was added. Its failure shows that the schema is
    // checked again within the operation and not just when the database is opened.
    EXPECT_EQ(readLogoutIntent(folder.journal(), kProfile).state, State::failure);
    EXPECT_EQ(upsertLogoutIntent(folder.journal(), kProfile, kUserId).state, State::failure);
}

// Seeds the names out of order and in mixed states, since the walk must sort by name and include
// each kind of intent.
TEST(LogoutJournal, NextInByteOrder) {
    LogoutFolder folder;
    folder.seed(State::cleared, "bob");
    folder.seed(State::admitted, "alice");
    folder.seed(State::replaced, "carol");
    std::vector<std::string> names;
    // The empty name sorts before the others and so starts the walk.
    NextLogoutIntent next = nextLogoutIntent(folder.journal(), "");
    while (isLogoutState(next.state)) {
        names.push_back(next.profile);
        // The name just found becomes the lower bound, and the result must lie strictly after it;
        // returning the same name again would keep this loop from ending.
        next = nextLogoutIntent(folder.journal(), names.back());
    }
    // The walk must end with none; a failure would leave the loop as well and could pass for the
    // end.
    EXPECT_EQ(next.state, State::none);
    EXPECT_EQ(names, (std::vector<std::string>{"alice", "bob", "carol"}));
    EXPECT_EQ(nextLogoutIntent(folder.journal(), "..").state, State::invalidArgument);
}

}  // namespace
}  // namespace vesk::windows_platform
