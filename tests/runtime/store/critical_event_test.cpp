// Removing a critical application event once applied: only the event of the caller's generation
// goes, with the relation decision it carried.
#include "shared_store_test.h"

#include <gtest/gtest.h>

#include <string>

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
                       "('user-1', 'device-1', '0042', 'chat.message_send_decision', X'01', 4);"
                       " INSERT INTO runtime_critical_relation_decisions VALUES"
                       "('user-1', 'device-1', '0042', 'conversation-1', 1, 1, 1);"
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

    EXPECT_EQ(remove("0042", 4), Removal::notStored);
    // The event is keyed by its cursor text as the server gave it.
    EXPECT_EQ(remove("043", 4), Removal::notStored);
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

}  // namespace
}  // namespace vesk::runtime::testing::inbound_store
