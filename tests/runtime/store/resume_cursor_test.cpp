// Resume cursors: ordered by numeric value, set explicitly only forward, removed on demand.
#include "shared_store_test.h"
#include "store/resume_cursor.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::runtime::testing::inbound_store {
namespace {

using mutation_store::SharedStoreTest;
using Save = ResumeCursorSave;
using Reset = ResumeCursorReset;

TEST(ResumeCursorCompare, ByNumericValueNeverAsText) {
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
        EXPECT_EQ(compareResumeCursors(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

class ResumeCursorStore : public SharedStoreTest {
protected:
    void SetUp() override { ASSERT_EQ(exec("DELETE FROM runtime_resume_cursors;"), SQLITE_OK); }

    static ResumeCursorSave save(const std::string& cursor, std::int64_t generation = 5) {
        return store().saveResumeCursor("user-1", "device-1", cursor, generation);
    }
    static std::optional<std::string> stored() { return textOf("SELECT cursor FROM runtime_resume_cursors"); }
    static std::optional<std::string> source() {
        return textOf("SELECT source_envelope_id FROM runtime_resume_cursors");
    }
    static std::optional<std::int64_t> generation() { return intOf("SELECT generation FROM runtime_resume_cursors"); }
};

TEST_F(ResumeCursorStore, SavedCursorNeverMovesBack) {
    // As set by an admitted envelope.
    ASSERT_EQ(exec("INSERT INTO runtime_resume_cursors VALUES('user-1', 'device-1', '99', 'envelope-1', 2);"),
              SQLITE_OK);

    EXPECT_EQ(save("0099"), Save::alreadyStored);  // the same cursor: nothing written
    EXPECT_EQ(source(), "envelope-1");
    EXPECT_EQ(generation(), 2);

    EXPECT_EQ(save("98"), Save::storedAhead);
    EXPECT_EQ(stored(), "99");

    EXPECT_EQ(save("100", 6), Save::saved);  // above 99, though "100" < "99" as text
    EXPECT_EQ(stored(), "100");
    EXPECT_EQ(source(), std::nullopt);
    EXPECT_EQ(generation(), 6);

    // Another recipient keeps its own cursor.
    EXPECT_EQ(store().saveResumeCursor("user-1", "device-2", "1", 5), Save::saved);
    EXPECT_EQ(count("runtime_resume_cursors"), 2);
}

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
        EXPECT_EQ(store().saveResumeCursor(c.user, c.device, c.cursor, c.generation), Save::failed) << c.cursor;
    }
    EXPECT_EQ(save("1", 0), Save::saved);  // generation 0 is allowed

    // Never nested in the caller's explicit transaction.
    ASSERT_TRUE(store().beginTransaction("session"));
    EXPECT_EQ(save("2"), Save::failed);
    EXPECT_EQ(store().resetResumeCursor("user-1", "device-1"), Reset::failed);
    store().rollbackTransaction();
    EXPECT_EQ(stored(), "1");
}

TEST_F(ResumeCursorStore, ResetRemovesTheCursorOnce) {
    ASSERT_EQ(save("7"), Save::saved);
    EXPECT_EQ(store().resetResumeCursor("user-1", "device-1"), Reset::deleted);
    EXPECT_EQ(store().resetResumeCursor("user-1", "device-1"), Reset::nothingStored);
    EXPECT_EQ(count("runtime_resume_cursors"), 0);
    EXPECT_EQ(store().resetResumeCursor("", "device-1"), Reset::failed);
    // After a reset any cursor is accepted again.
    EXPECT_EQ(save("3"), Save::saved);
}

TEST_F(ResumeCursorStore, AdvanceTestAgainstTheStoredCursor) {
    sqlite3* db = connection();
    EXPECT_EQ(checkResumeCursorAdvance(db, "user-1", "device-1", "1"), ResumeCursorAdvance::ahead);
    ASSERT_EQ(save("41"), Save::saved);
    EXPECT_EQ(checkResumeCursorAdvance(db, "user-1", "device-1", "041"), ResumeCursorAdvance::notAhead);
    EXPECT_EQ(checkResumeCursorAdvance(db, "user-1", "device-1", "40"), ResumeCursorAdvance::notAhead);
    EXPECT_EQ(checkResumeCursorAdvance(db, "user-1", "device-1", "42"), ResumeCursorAdvance::ahead);
    ASSERT_EQ(exec("UPDATE runtime_resume_cursors SET cursor='';", true), SQLITE_OK);
    EXPECT_EQ(checkResumeCursorAdvance(db, "user-1", "device-1", "42"), ResumeCursorAdvance::unreadable);
    EXPECT_EQ(save("42"), Save::failed);  // an unreadable stored cursor is never overwritten
}

}  // namespace
}  // namespace vesk::runtime::testing::inbound_store
