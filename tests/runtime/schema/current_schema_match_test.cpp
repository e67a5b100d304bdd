// The check that lets an open of a current file skip the full proof: it holds for a file the
// migration made, in either journal mode, and fails for any other schema text or a connection
// that enforces constraints differently, which then goes through the full validators.
#include "runtime/support/temp_database.h"
#include "schema/current_schema_match.h"
#include "schema/runtime_migration.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::runtime::testing {
namespace {

class CurrentSchemaMatch : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        ASSERT_TRUE(migrateRuntimeSchema(database.db(), reason)) << reason;
    }

    TempDatabase database;
};

TEST_F(CurrentSchemaMatch, HoldsForAFileTheMigrationMade) {
    EXPECT_TRUE(storedSchemaIsCurrent(database.db()));
    ASSERT_EQ(database.exec("PRAGMA journal_mode=WAL;"), SQLITE_OK);
    database.reopen();
    EXPECT_TRUE(storedSchemaIsCurrent(database.db()));
}

TEST_F(CurrentSchemaMatch, AnyOtherTextOrEnforcementFailsIt) {
    struct Case {
        const char* name;
        const char* change;
        const char* undo;
    };
    const Case cases[] = {
        {"extra index", "CREATE INDEX extra_index ON runtime_outbox(state);", "DROP INDEX extra_index;"},
        {"extra table", "CREATE TABLE extra_table(x);", "DROP TABLE extra_table;"},
        {"foreign keys off", "PRAGMA foreign_keys=OFF;", "PRAGMA foreign_keys=ON;"},
        {"check constraints ignored", "PRAGMA ignore_check_constraints=ON;", "PRAGMA ignore_check_constraints=OFF;"},
        {"missing trigger", "DROP TRIGGER runtime_attachment_send_ended;", nullptr},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(database.exec(c.change), SQLITE_OK) << c.name;
        EXPECT_FALSE(storedSchemaIsCurrent(database.db())) << c.name;
        if (c.undo != nullptr) {
            ASSERT_EQ(database.exec(c.undo), SQLITE_OK) << c.name;
            EXPECT_TRUE(storedSchemaIsCurrent(database.db())) << c.name;
        }
    }
    std::string reason;
    EXPECT_FALSE(migrateRuntimeSchema(database.db(), reason));  // the full proof finds the trigger missing
    EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace vesk::runtime::testing
