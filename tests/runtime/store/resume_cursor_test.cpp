// Resume cursors: ordered by numeric value, set explicitly only forward, removed on demand.
#include "shared_store_test.h"
#include "store/resume_cursor.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::runtime::testing::inbound_store {
namespace {

using mutation_store::SharedStoreTest;
using CursorSave = ResumeCursorSave;
using Reset = ResumeCursorReset;

// Each pair is checked in both orders. Leading zeros carry no weight, so "0010" is ten and beats
// "9", while "12" and "012" are equal.
TEST(ResumeCursorCompare, ByNumericValueNeverAsText) {
    // Both values are far longer than a 64-bit integer can hold, so the comparison cannot go
    // through one. The 41-digit power is larger by one, although its first character '1' sorts
    // before '9'.
    const std::string nines(40, '9');             // 40 digits
    const std::string power = "1" + std::string(40, '0');  // 41 digits
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"0010", "9", 1},
        {"000", "0", 0},
        {"12", "012", 0},
        {"", "0", 0},
        {"9", "10", -1},
        {"100", "0099", 1},
        {"123456789012345678901234567890", "123456789012345678901234567891", -1},
        {nines.c_str(), power.c_str(), -1},
        {"5", "5", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareResumeCursors(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign. For equal pairs the expected 0 stays 0 when
        // negated, so one table serves both directions.
        EXPECT_EQ(compareResumeCursors(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

// Fixture for one recipient, user-1 on device-1. Its readers select from the cursor table without
// a WHERE clause, so their answer is only meaningful while the table holds a single row; tests
// that add a second recipient use count() instead.
class ResumeCursorStore : public SharedStoreTest {
protected:
    // Rows left in the table would be picked up by the unfiltered readers below, so each test
    // starts with none.
    void SetUp() override { ASSERT_EQ(exec("DELETE FROM runtime_resume_cursors;"), SQLITE_OK); }

    // The default generation 5 differs from the 2 in the hand-inserted row, so a write by this
    // helper shows up in generation().
    static ResumeCursorSave save(const std::string& cursor, std::int64_t generation = 5) {
        return store().saveResumeCursor("user-1", "device-1", cursor, generation);
    }
    static std::optional<std::string> stored() { return textOf("SELECT cursor FROM runtime_resume_cursors"); }
    static std::optional<std::string> source() {
        return textOf("SELECT source_envelope_id FROM runtime_resume_cursors");
    }
    static std::optional<std::int64_t> generation() { return intOf("SELECT generation FROM runtime_resume_cursors"); }
};

// Walks one stored cursor through an equal, a lower and a higher save. The row is inserted by SQL
// because it needs a source envelope id, which saveResumeCursor does not take.
TEST_F(ResumeCursorStore, SavedCursorNeverMovesBack) {
    // As set by an admitted envelope.
    ASSERT_EQ(exec("INSERT INTO runtime_resume_cursors VALUES('user-1', 'device-1', '99', 'envelope-1', 2);"),
              SQLITE_OK);

    // "0099" and "99" are the same number. The envelope id and generation checked next would
    // change if the row were rewritten, as they do for the save of "100" below.
    EXPECT_EQ(save("0099"), CursorSave::alreadyStored);  // the same cursor: nothing written
    EXPECT_EQ(source(), "envelope-1");
    EXPECT_EQ(generation(), 2);

    // A lower cursor gets a result of its own, so a caller can tell being behind from repeating
    // the stored value.
    EXPECT_EQ(save("98"), CursorSave::storedAhead);
    EXPECT_EQ(stored(), "99");

    EXPECT_EQ(save("100", 6), CursorSave::saved);  // above 99, though "100" < "99" as text
    EXPECT_EQ(stored(), "100");
    // An explicit save has no envelope behind it, so the id of the one that set 99 must not stay
    // attached to 100.
    EXPECT_EQ(source(), std::nullopt);
    EXPECT_EQ(generation(), 6);

    // Another recipient keeps its own cursor.
    EXPECT_EQ(store().saveResumeCursor("user-1", "device-2", "1", 5), CursorSave::saved);
    EXPECT_EQ(count("runtime_resume_cursors"), 2);
}

// The loop covers bad arguments; the part after it covers valid calls refused because a
// transaction is open.
TEST_F(ResumeCursorStore, InvalidOrRefusedSaveWritesNothing) {
    const struct {
        const char* user;
        const char* device;
        const char* cursor;
        std::int64_t generation;
    } cases[] = {
        {"user-1", "device-1", "12a", 1}, {"user-1", "device-1", "", 1},  {"user-1", "device-1", "-1", 1},
        {"", "device-1", "1", 1},         {"user-1", "", "1", 1},         {"user-1", "device-1", "1", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store().saveResumeCursor(c.user, c.device, c.cursor, c.generation), CursorSave::failed) << c.cursor;
    }
    // This is the lower bound for an explicit save, as -1 was refused above. It also stores the
    // row that the transaction checks must leave alone.
    EXPECT_EQ(save("1", 0), CursorSave::saved);  // generation 0 is allowed

    // Never nested in the caller's explicit transaction.
    ASSERT_TRUE(store().beginTransaction("session"));
    // "2" is ahead of the stored "1" and would otherwise be saved, so the open transaction is the
    // only reason for the failure.
    EXPECT_EQ(save("2"), CursorSave::failed);
    EXPECT_EQ(store().resetResumeCursor("user-1", "device-1"), Reset::failed);
    store().rollbackTransaction();
    // Still "1" after the rollback: neither the save of "2" nor the reset took effect.
    EXPECT_EQ(stored(), "1");
}

// A reset tells three outcomes apart: a row removed, no row to remove, and arguments it refuses.
// The save at the end uses 3, below the earlier 7, which the forward-only rule would reject if the
// old cursor still counted.
TEST_F(ResumeCursorStore, ResetRemovesTheCursorOnce) {
    ASSERT_EQ(save("7"), CursorSave::saved);
    EXPECT_EQ(store().resetResumeCursor("user-1", "device-1"), Reset::deleted);
    EXPECT_EQ(store().resetResumeCursor("user-1", "device-1"), Reset::nothingStored);
    EXPECT_EQ(count("runtime_resume_cursors"), 0);
    EXPECT_EQ(store().resetResumeCursor("", "device-1"), Reset::failed);
    // After a reset any cursor is accepted again.
    EXPECT_EQ(save("3"), CursorSave::saved);
}

TEST_F(ResumeCursorStore, AdvanceTestAgainstTheStoredCursor) {
    sqlite3* db = connection();
    // With no row stored there is nothing to be behind, so the cursor counts as ahead.
    EXPECT_EQ(checkResumeCursorAdvance(db, "user-1", "device-1", "1"), ResumeCursorAdvanceCheck::ahead);
    ASSERT_EQ(save("41"), CursorSave::saved);
    // Equal is not ahead, and equality is by number: "041" matches the stored "41".
    EXPECT_EQ(checkResumeCursorAdvance(db, "user-1", "device-1", "041"), ResumeCursorAdvanceCheck::notAhead);
    EXPECT_EQ(checkResumeCursorAdvance(db, "user-1", "device-1", "40"), ResumeCursorAdvanceCheck::notAhead);
    EXPECT_EQ(checkResumeCursorAdvance(db, "user-1", "device-1", "42"), ResumeCursorAdvanceCheck::ahead);
    // The true argument sends the statement through execUnchecked, which plants a cursor text that
    // the checks below treat as unreadable.
    ASSERT_EQ(exec("UPDATE runtime_resume_cursors SET cursor='';", true), SQLITE_OK);
    EXPECT_EQ(checkResumeCursorAdvance(db, "user-1", "device-1", "42"), ResumeCursorAdvanceCheck::unreadable);
    EXPECT_EQ(save("42"), CursorSave::failed);  // an unreadable stored cursor is never overwritten
}

}  // namespace
}  // namespace vesk::runtime::testing::inbound_store

namespace vesk::runtime::testing::inbound_store {
namespace {

using mutation_store::SharedStoreTest;

// Fixture for records set aside during replay. record() yields one the store accepts, and tests
// alter single fields of it; the cursor table is cleared too, because quarantining a record also
// moves the recipient's cursor.
class ReplayQuarantineTest : public SharedStoreTest {
protected:
    void SetUp() override {
        ASSERT_EQ(exec("DELETE FROM runtime_quarantined_replay_records; DELETE FROM runtime_resume_cursors;"),
                  SQLITE_OK);
    }
    static QuarantinedReplayRecord record(const std::string& cursor, std::string_view payload = "payload") {
        QuarantinedReplayRecord record;
        record.recipientUserId = "user-1";
        record.recipientDeviceId = "device-1";
        record.resumeCursor = cursor;
        record.eventType = "chat.unknown";
        record.reason = 2;
        record.payload.assign(payload.begin(), payload.end());
        // Matches the payload by default, so a test that changes one of the two must decide about
        // the other.
        record.payloadLength = static_cast<std::int64_t>(payload.size());
        record.generation = 4;
        return record;
    }
    static std::optional<std::string> cursorRow() {
        // In SQLite, joining with NULL gives NULL, so without coalesce a missing envelope id would
        // blank out the whole row text.
        return textOf("SELECT cursor||'|'||coalesce(source_envelope_id,'NULL')||'|'||generation"
                      " FROM runtime_resume_cursors");
    }
};

TEST_F(ReplayQuarantineTest, QuarantineMovesTheCursorOnlyForward) {
    ASSERT_EQ(exec("INSERT INTO runtime_resume_cursors VALUES('user-1','device-1','41','envelope-9',2);"), SQLITE_OK);
    EXPECT_EQ(store().quarantineReplayRecord(record("41")), ReplayQuarantine::cursorNotNewer);
    EXPECT_EQ(store().quarantineReplayRecord(record("041")), ReplayQuarantine::cursorNotNewer);
    // A refused record is not kept either: the record and the cursor move go together.
    EXPECT_EQ(count("runtime_quarantined_replay_records"), 0);
    EXPECT_EQ(store().quarantineReplayRecord(record("0042")), ReplayQuarantine::quarantined);
    // The cursor as received; the record under the canonical text of its number.
    EXPECT_EQ(cursorRow(), "0042|NULL|4");
    EXPECT_EQ(textOf("SELECT resume_cursor FROM runtime_quarantined_replay_records"), "42");
}

// Covers the limit of 256 records per recipient and what happens when a cursor is quarantined
// twice.
TEST_F(ReplayQuarantineTest, KeepsTheNewest256AndReplacesAtTheSameCursor) {
    // The cursors must rise, since each record has to be ahead of the cursor the previous one
    // stored.
    for (int cursor = 1; cursor <= 300; ++cursor) {
        ASSERT_EQ(store().quarantineReplayRecord(record(std::to_string(cursor))), ReplayQuarantine::quarantined);
    }
    EXPECT_EQ(count("runtime_quarantined_replay_records"), 256);
    // Of 1 to 300 the newest 256 remain, so the lowest is 300 - 256 + 1 = 45. The cast matters: as
    // text, "100" would sort before "45".
    EXPECT_EQ(intOf("SELECT min(CAST(resume_cursor AS INTEGER)) FROM runtime_quarantined_replay_records"), 45);
    // Another recipient keeps its own records.
    QuarantinedReplayRecord other = record("1");
    other.recipientDeviceId = "device-2";
    EXPECT_EQ(store().quarantineReplayRecord(other), ReplayQuarantine::quarantined);
    EXPECT_EQ(count("runtime_quarantined_replay_records"), 257);

    // The stored cursor is 300, so a second record at that number would be refused as not newer.
    // Resetting the cursor lets it in and leaves the quarantined records in place.
    ASSERT_EQ(store().resetResumeCursor("user-1", "device-1"), ResumeCursorReset::deleted);
    EXPECT_EQ(store().quarantineReplayRecord(record("0300", "replaced")), ReplayQuarantine::quarantined);
    // Still 256 + 1: the new record took the place of the one at 300, without adding a row or
    // pushing out an older one.
    EXPECT_EQ(count("runtime_quarantined_replay_records"), 257);
    EXPECT_EQ(textOf("SELECT CAST(payload AS TEXT) FROM runtime_quarantined_replay_records"
                     " WHERE recipient_device_id='device-1' AND resume_cursor='300'"),
              "replaced");
}

TEST_F(ReplayQuarantineTest, InvalidRecordsAreRefused) {
    using Change = void (*)(QuarantinedReplayRecord&);
    const struct {
        const char* name;
        Change change;
    } cases[] = {
        {"payload of 65537 bytes",
         [](QuarantinedReplayRecord& r) {
             // One byte over the limit. The length is set to match on the next line, so size is
             // the only fault.
             r.payload.assign(kQuarantinedPayloadMaxBytes + 1, 0x01);
             r.payloadLength = static_cast<std::int64_t>(r.payload.size());
         }},
        {"length below the payload", [](QuarantinedReplayRecord& r) { r.payloadLength = 3; }},
        {"reason 0", [](QuarantinedReplayRecord& r) { r.reason = 0; }},
        {"reason 4", [](QuarantinedReplayRecord& r) { r.reason = 4; }},
        {"generation 0", [](QuarantinedReplayRecord& r) { r.generation = 0; }},
        {"cursor with a letter", [](QuarantinedReplayRecord& r) { r.resumeCursor = "4a"; }},
        {"empty device", [](QuarantinedReplayRecord& r) { r.recipientDeviceId.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh valid record per case keeps faults from adding up. All use cursor 7, which is
        // still accepted after the loop, so the failures did not advance the cursor.
        QuarantinedReplayRecord r = record("7");
        c.change(r);
        EXPECT_EQ(store().quarantineReplayRecord(r), ReplayQuarantine::failed);
    }
    QuarantinedReplayRecord full = record("7");
    full.payload.assign(kQuarantinedPayloadMaxBytes, 0x01);
    // The stated length, 1048576, may exceed the bytes kept; only a length below the payload is
    // refused. The payload itself sits exactly at the limit.
    full.payloadLength = 1 << 20;
    full.eventType.clear();
    EXPECT_EQ(store().quarantineReplayRecord(full), ReplayQuarantine::quarantined);
    EXPECT_EQ(count("runtime_quarantined_replay_records"), 1);
}

// Seeds two devices of one user, each with a cursor and a relation decision, plus one removed
// conversation and one read mark, so a reset for device-1 shows what it clears per recipient and
// what it clears as a whole.
class FullReplayTest : public SharedStoreTest {
protected:
    void SetUp() override {
        ASSERT_EQ(exec("DELETE FROM runtime_resume_cursors; DELETE FROM runtime_direct_relation_decisions;"
                       " DELETE FROM runtime_removed_conversations; DELETE FROM runtime_conversation_reads;"
                       " INSERT INTO runtime_resume_cursors VALUES('user-1','device-1','7',NULL,2);"
                       " INSERT INTO runtime_resume_cursors VALUES('user-1','device-2','9',NULL,2);"
                       " INSERT INTO runtime_direct_relation_decisions VALUES('conv-1','user-1','device-1',1,1,1);"
                       " INSERT INTO runtime_direct_relation_decisions VALUES('conv-2','user-1','device-2',1,1,1);"
                       " INSERT INTO runtime_removed_conversations"
                       " VALUES('conv-1','2024-01-01T00:00:00.000000Z',NULL,1,2);"
                       " INSERT INTO runtime_conversation_reads"
                       " VALUES('conv-2','2024-01-01T00:00:00.000000Z','m1',2,0);"),
                  SQLITE_OK);
    }
};

TEST_F(FullReplayTest, ResetNeedsTheExpectedCursorText) {
    // The expected cursor must match as text: "007" equals 7 as a number but is still a mismatch,
    // unlike in saveResumeCursor.
    EXPECT_EQ(store().resetForFullReplay("user-1", "device-1", "007"), FullReplayReset::cursorMismatch);
    EXPECT_EQ(store().resetForFullReplay("user-1", "device-1", "8"), FullReplayReset::cursorMismatch);
    EXPECT_EQ(count("runtime_resume_cursors"), 2);
    EXPECT_EQ(count("runtime_conversation_reads"), 1);

    EXPECT_EQ(store().resetForFullReplay("user-1", "device-1", "7"), FullReplayReset::reset);
    // group_concat lists every remaining row, so a lone "device-2" shows both that device-1's row
    // went and that the other stayed.
    EXPECT_EQ(textOf("SELECT group_concat(recipient_device_id) FROM runtime_resume_cursors"), "device-2");
    EXPECT_EQ(textOf("SELECT group_concat(conversation_id) FROM runtime_direct_relation_decisions"), "conv-2");
    EXPECT_EQ(count("runtime_removed_conversations"), 0);
    // The read mark was for conv-2, whose relation decision belongs to device-2 and survives, so
    // this table is not cleared by recipient.
    EXPECT_EQ(count("runtime_conversation_reads"), 0);

    // Text that is not a number is a failure, not a mismatch.
    EXPECT_EQ(store().resetForFullReplay("user-1", "device-2", "9x"), FullReplayReset::failed);
    EXPECT_EQ(store().resetForFullReplay("", "device-2", "9"), FullReplayReset::failed);
    ASSERT_TRUE(store().beginTransaction("session"));
    // The expected cursor is right this time, so the open transaction alone causes the refusal.
    EXPECT_EQ(store().resetForFullReplay("user-1", "device-2", "9"), FullReplayReset::failed);
    store().rollbackTransaction();
    EXPECT_EQ(count("runtime_resume_cursors"), 1);
}

}  // namespace
}  // namespace vesk::runtime::testing::inbound_store
