// Removing a critical application event once applied: only the event of the caller's generation
// goes, with the relation decision it carried.
#include "inbound_store_support.h"
#include "shared_store_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vesk::runtime::testing::inbound_store {
namespace {

using mutation_store::SharedStoreTest;
using Removal = CriticalEventRemoval;

class CriticalEventDelete : public SharedStoreTest {
protected:
    void SetUp() override {
        ASSERT_EQ(exec("DELETE FROM runtime_critical_relation_decisions;"
                       " DELETE FROM runtime_critical_application_events;"
                       " INSERT INTO runtime_critical_application_events VALUES"
                       "('user-1', 'device-1', '42', 'chat.message_send_decision', X'01', 4);"
                       " INSERT INTO runtime_critical_relation_decisions VALUES"
                       "('user-1', 'device-1', '42', 'conversation-1', 1, 1, 1);"
                       " INSERT INTO runtime_critical_application_events VALUES"
                       "('user-1', 'device-1', '43', 'chat.other', X'02', 4);"),
                  SQLITE_OK);
    }

    static CriticalEventRemoval remove(const std::string& cursor, std::int64_t generation) {
        return store().deleteCriticalApplicationEvent("user-1", "device-1", cursor, generation);
    }
};

TEST_F(CriticalEventDelete, OnlyTheEventOfTheCallersGenerationGoesWithItsDecision) {
    EXPECT_EQ(remove("0042", 5), Removal::otherGeneration);
    EXPECT_EQ(count("runtime_critical_application_events"), 2);

    EXPECT_EQ(remove("0042", 4), Removal::deleted);
    EXPECT_EQ(count("runtime_critical_relation_decisions"), 0);
    EXPECT_EQ(textOf("SELECT group_concat(resume_cursor) FROM runtime_critical_application_events"), "43");

    EXPECT_EQ(remove("42", 4), Removal::notStored);
    // Events are keyed by the canonical text of their cursor: any spelling of 43 finds its event.
    EXPECT_EQ(remove("043", 4), Removal::deleted);
    EXPECT_EQ(count("runtime_critical_application_events"), 0);
}

TEST_F(CriticalEventDelete, InvalidOrRefusedDeleteRemovesNothing) {
    EXPECT_EQ(remove("4x", 4), Removal::failed);
    EXPECT_EQ(remove("", 4), Removal::failed);
    EXPECT_EQ(remove("43", -1), Removal::failed);
    EXPECT_EQ(store().deleteCriticalApplicationEvent("", "device-1", "43", 4), Removal::failed);
    EXPECT_EQ(store().deleteCriticalApplicationEvent("user-1", "", "43", 4), Removal::failed);
    ASSERT_TRUE(store().beginTransaction("session"));
    EXPECT_EQ(remove("43", 4), Removal::failed);
    store().rollbackTransaction();
    EXPECT_EQ(count("runtime_critical_application_events"), 2);
}

class CriticalEventRecordTest : public SharedStoreTest {
protected:
    void SetUp() override {
        ASSERT_EQ(exec("DELETE FROM runtime_critical_relation_decisions; DELETE FROM runtime_critical_application_events;"
                       " DELETE FROM runtime_direct_relation_decisions; DELETE FROM runtime_resume_cursors;"),
                  SQLITE_OK);
    }
    static CriticalApplicationEvent event(const std::string& cursor, std::string_view payload = "payload") {
        CriticalApplicationEvent event;
        event.recipientUserId = "user-1";
        event.recipientDeviceId = "device-1";
        event.resumeCursor = cursor;
        event.eventType = "chat.contact_changed";
        event.payload.assign(payload.begin(), payload.end());
        event.generation = 4;
        return event;
    }
    static CriticalApplicationEvent decisionEvent(const std::string& cursor, std::int64_t version,
                                                  std::int32_t code = 1) {
        CriticalApplicationEvent e = event(cursor);
        e.eventType = kMessageSendDecisionEventType;
        e.relationDecision = DirectRelationDecision{"conversation-1", "user-1", "device-1", code, 2, version};
        return e;
    }
    static CriticalEventRecord record(const CriticalApplicationEvent& e) {
        return store().recordCriticalApplicationEvent(e);
    }
    static std::optional<std::int64_t> currentVersion() {
        return intOf("SELECT decision_version FROM runtime_direct_relation_decisions"
                     " WHERE conversation_id='conversation-1'");
    }
};

TEST_F(CriticalEventRecordTest, SameEventOnceAnotherAtTheCursorRefused) {
    EXPECT_EQ(record(event("0012")), CriticalEventRecord::stored);
    EXPECT_EQ(textOf("SELECT cursor FROM runtime_resume_cursors"), "0012");  // as received
    EXPECT_EQ(textOf("SELECT resume_cursor FROM runtime_critical_application_events"), "12");
    const std::string before = databaseDump(connection());
    EXPECT_EQ(record(event("12")), CriticalEventRecord::alreadyStored);
    EXPECT_EQ(record(event("012", "another")), CriticalEventRecord::otherEventStored);
    EXPECT_EQ(record(decisionEvent("12", 1)), CriticalEventRecord::otherEventStored);
    EXPECT_EQ(record(event("11")), CriticalEventRecord::cursorNotNewer);
    EXPECT_EQ(databaseDump(connection()), before);
}

TEST_F(CriticalEventRecordTest, DecisionsAreStoredWithTheirEventAndAppliedUnlessOlder) {
    EXPECT_EQ(record(decisionEvent("1", 5)), CriticalEventRecord::stored);
    EXPECT_EQ(currentVersion(), 5);
    EXPECT_EQ(record(decisionEvent("2", 3)), CriticalEventRecord::storedDecisionOlder);
    EXPECT_EQ(record(decisionEvent("3", 5, 2)), CriticalEventRecord::storedDecisionConflicting);
    EXPECT_EQ(record(decisionEvent("4", 5)), CriticalEventRecord::stored);  // already current
    EXPECT_EQ(currentVersion(), 5);
    EXPECT_EQ(record(decisionEvent("5", 6, 3)), CriticalEventRecord::stored);
    EXPECT_EQ(intOf("SELECT decision_code FROM runtime_direct_relation_decisions"), 3);
    EXPECT_EQ(count("runtime_critical_relation_decisions"), 5);
    EXPECT_EQ(count("runtime_critical_application_events"), 5);
    EXPECT_EQ(textOf("SELECT cursor FROM runtime_resume_cursors"), "5");
}

TEST_F(CriticalEventRecordTest, InvalidEventsAreRefused) {
    CriticalApplicationEvent otherDevice = decisionEvent("1", 1);
    otherDevice.relationDecision->recipientDeviceId = "device-2";
    CriticalApplicationEvent otherType = decisionEvent("1", 1);
    otherType.eventType = "chat.other";
    CriticalApplicationEvent badCode = decisionEvent("1", 1, 6);
    CriticalApplicationEvent noPayload = event("1", "");
    CriticalApplicationEvent generationZero = event("1");
    generationZero.generation = 0;
    CriticalApplicationEvent badCursor = event("1a");
    for (const CriticalApplicationEvent& e : {otherDevice, otherType, badCode, noPayload, generationZero, badCursor}) {
        EXPECT_EQ(record(e), CriticalEventRecord::failed);
    }
    ASSERT_TRUE(store().beginTransaction("session"));
    EXPECT_EQ(record(event("1")), CriticalEventRecord::failed);
    store().rollbackTransaction();
    EXPECT_EQ(count("runtime_critical_application_events"), 0);
    EXPECT_EQ(count("runtime_resume_cursors"), 0);
}

TEST_F(CriticalEventRecordTest, NextEventInNumericCursorOrder) {
    // Recorded in rising order, "0010" spelled with zeros: as text it would sort first, and after "99".
    for (const char* cursor : {"9", "0010", "99"}) {
        ASSERT_EQ(record(event(cursor, cursor)), CriticalEventRecord::stored) << cursor;
    }
    const struct {
        const char* cursor;
        const char* payload;
    } order[] = {{"9", "9"}, {"10", "0010"}, {"99", "99"}};
    for (const auto& expected : order) {
        const CriticalApplicationEventResult next = store().nextCriticalApplicationEvent("user-1", "device-1");
        ASSERT_EQ(next.status, RecordLoadStatus::found);
        EXPECT_EQ(next.event->resumeCursor, expected.cursor);
        EXPECT_EQ(next.event->payload, std::vector<std::uint8_t>(expected.payload,
                                                                 expected.payload + std::strlen(expected.payload)));
        EXPECT_EQ(next.event->generation, 4u);
        EXPECT_FALSE(next.event->relationDecision.has_value());
        // Until deleted, the same event again.
        EXPECT_EQ(store().nextCriticalApplicationEvent("user-1", "device-1").event->resumeCursor, expected.cursor);
        ASSERT_EQ(store().deleteCriticalApplicationEvent("user-1", "device-1", expected.cursor, 4),
                  CriticalEventRemoval::deleted);
    }
    EXPECT_EQ(store().nextCriticalApplicationEvent("user-1", "device-1").status, RecordLoadStatus::none);
}

TEST_F(CriticalEventRecordTest, NextEventRefusalsAndRowsOutOfShape) {
    EXPECT_EQ(store().nextCriticalApplicationEvent("", "device-1").reason, "invalid_critical_application_event_scope");
    ASSERT_TRUE(store().beginTransaction("session"));
    EXPECT_EQ(store().nextCriticalApplicationEvent("user-1", "device-1").reason,
              "critical_application_event_load_transaction_open");
    store().rollbackTransaction();
    for (const char* row : {"'4x', 'type', X'01', 4", "'4', 'type', 'text payload', 4", "'4', 'type', X'01', -1",
                            "'4', '', X'01', 4"}) {
        SCOPED_TRACE(row);
        ASSERT_EQ(exec("DELETE FROM runtime_critical_application_events;"
                       " INSERT INTO runtime_critical_application_events VALUES('user-1', 'device-1', " +
                           std::string(row) + ");",
                       true),
                  SQLITE_OK);
        const CriticalApplicationEventResult next = store().nextCriticalApplicationEvent("user-1", "device-1");
        EXPECT_EQ(next.status, RecordLoadStatus::failed);
        EXPECT_FALSE(next.event.has_value());
        EXPECT_EQ(next.reason, "critical_application_event_record_invalid");
    }
}

}  // namespace
}  // namespace vesk::runtime::testing::inbound_store
