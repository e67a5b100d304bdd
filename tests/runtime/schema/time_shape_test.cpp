// The time shape's patterns, its rewrite expression and the UPDATE built from it.
#include "schema/time_shape.h"
#include "schema_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace vesk::runtime::testing {
namespace {

// One line of the rewrite table, which three tests share: the expression test feeds each stored
// text through the SQL expression, and the update test stores them as rows and runs the UPDATE
// twice. A case added to the table is therefore checked in both ways without touching the tests.
// Where both texts are equal, the case says that the value must be left alone.
struct RewriteCase {
    const char* stored;
    // Extra digits are cut, not rounded: .123456789 becomes .123456, although rounding would give
    // .123457. Missing digits are filled with zeros on the right, so .5 becomes .500000.
    const char* rewritten;
};

// Every case of the rewrite, in and out; a value that is not a time stays exactly as it was.
constexpr RewriteCase kRewrites[] = {
    {"2024-01-02T03:04:05Z", "2024-01-02T03:04:05.000000Z"},
    {"2024-01-02T03:04:05.5Z", "2024-01-02T03:04:05.500000Z"},
    {"2024-01-02T03:04:05.123Z", "2024-01-02T03:04:05.123000Z"},
    {"2024-01-02T03:04:05.123456789Z", "2024-01-02T03:04:05.123456Z"},
    {"2024-01-02T03:04:05.000000Z", "2024-01-02T03:04:05.000000Z"},
    {"2024-01-02T03:04:05+01:00", "2024-01-02T03:04:05+01:00"},
    {"2024-01-02T03:04:05.123+01:00", "2024-01-02T03:04:05.123+01:00"},
    {"2024-01-02T03:04:05.1a2Z", "2024-01-02T03:04:05.1a2Z"},
    {"2024-01-02T03:04:05.12 Z", "2024-01-02T03:04:05.12 Z"},
    {"2024-01-02T03:04:05.Z", "2024-01-02T03:04:05.Z"},
    {"2024-01-02t03:04:05Z", "2024-01-02t03:04:05Z"},
    {"2024-01-02 03:04:05Z", "2024-01-02 03:04:05Z"},
    {"time", "time"},
    {"", ""},
};

TEST(SchemaTimeShape, PatternsHaveTheirFixedLengthsAndMatchOnlyTheirForm) {
    // The lengths include the two SQL quotes, since the patterns are spliced straight into
    // statements. Twenty digits at five characters for each [0-9] make 100, the separators - - T :
    // : . Z add 7 and the quotes 2, which gives 109.
    EXPECT_EQ(utcMicrosGlob.size(), 109u);
    // Fourteen digits give 70 characters, the six separators and the two quotes bring it to 78.
    EXPECT_EQ(utcSecondsGlob.size(), 78u);
    // Seven more than the seconds pattern: a dot, one [0-9] and a star. The single [0-9] is why at
    // least one fraction digit is required, as the last two fraction checks below show.
    EXPECT_EQ(utcFractionGlob.size(), 85u);

    TempDatabase database;
    // The value is quoted here but the pattern is not, because it brings its own quotes. An empty
    // query result turns into -1, which is neither of GLOB's answers, so a statement that yields
    // nothing cannot pass for a mismatch.
    auto globs = [&](std::string_view value, std::string_view pattern) {
        return database.queryInt("SELECT '" + std::string(value) + "' GLOB " + std::string(pattern) + ";").value_or(-1);
    };
    EXPECT_EQ(globs("2024-01-02T03:04:05.000000Z", utcMicrosGlob), 1);
    // Seven digits must not match: the pattern has exactly six digit places and no star that could
    // absorb one more.
    EXPECT_EQ(globs("2024-01-02T03:04:05.0000000Z", utcMicrosGlob), 0);
    // GLOB compares case, unlike LIKE, so a lower case z is a different text.
    EXPECT_EQ(globs("2024-01-02T03:04:05.000000z", utcMicrosGlob), 0);
    EXPECT_EQ(globs("2024-01-02T03:04:05Z", utcSecondsGlob), 1);
    EXPECT_EQ(globs("2024-01-02T03:04:05.0Z", utcSecondsGlob), 0);
    EXPECT_EQ(globs("2024-01-02T03:04:05.0Z", utcFractionGlob), 1);
    EXPECT_EQ(globs("2024-01-02T03:04:05.Z", utcFractionGlob), 0);
    // SQLite's own current time in the shape.
    EXPECT_EQ(database.queryInt("SELECT " + std::string(utcNowSql) + " GLOB " + std::string(utcMicrosGlob) + ";"), 1);
}

// Runs the bare expression, without a table or a WHERE clause. It therefore has to hand back
// unsuitable values unchanged by itself and cannot count on a filter having removed them.
TEST(SchemaTimeShape, TheRewriteExpressionPadsOrCutsTheFractionAndLeavesEverythingElse) {
    TempDatabase database;
    // The expression refers to its column by name, so the subquery gives the bound parameter the
    // alias created_at. One SQL text then serves each case, with only the binding changing.
    const std::string sql =
        "SELECT " + normalizedTimeSql(TimeColumn::projectionCreatedAt) + " FROM (SELECT ?1 AS created_at);";
    for (const RewriteCase& rewrite : kRewrites) {
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(database.db(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
        // SQLITE_STATIC tells SQLite not to copy the text. That holds here because the table
        // consists of string literals, which outlive the statement.
        sqlite3_bind_text(statement, 1, rewrite.stored, -1, SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        // The returned pointer belongs to the statement, so the comparison has to come before the
        // finalize below.
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), rewrite.rewritten)
            << rewrite.stored;
        sqlite3_finalize(statement);
    }
}

// Stores the whole table as rows, runs the UPDATE once and compares both the number of rows
// touched and each resulting text, then runs it again. SQLite counts a row as changed even when it
// is set to the value it already had, so the counts show that the WHERE clause skips finished and
// unsuitable rows, which comparing texts alone could not.
TEST(SchemaTimeShape, TheUpdateRewritesOnlyShortFormsAndASecondRunChangesNothing) {
    RuntimeSchemaDatabase database;
    int shortForms = 0;
    for (std::size_t i = 0; i < std::size(kRewrites); ++i) {
        ProjectionRow row;
        // The id carries its own SQL quotes here, while the bound id further down is the plain p0,
        // p1 and so on, because a bound value is never parsed as SQL.
        row.id = "'p" + std::to_string(i) + "'";
        row.history = "'h" + std::to_string(i) + "'";
        ASSERT_EQ(database.exec(row.sql()), kAccepted) << database.lastError();
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(database.db(), "UPDATE runtime_projections SET created_at=?1 WHERE projection_id=?2;", -1,
                           &statement, nullptr);
        const std::string id = "p" + std::to_string(i);
        sqlite3_bind_text(statement, 1, kRewrites[i].stored, -1, SQLITE_STATIC);
        // SQLite takes its own copy of the id, so the binding does not depend on how long the
        // local string lives.
        sqlite3_bind_text(statement, 2, id.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
        // Comparing through string_view compares the characters; two const char pointers would
        // compare addresses. Four of the fourteen cases differ: no fraction, .5, .123 and
        // .123456789. The last is longer than the shape, yet counts as well.
        shortForms += std::string_view(kRewrites[i].stored) != kRewrites[i].rewritten ? 1 : 0;
    }

    const std::string update = timeNormalizeUpdateSql(TimeColumn::projectionCreatedAt);
    ASSERT_EQ(database.exec(update), kAccepted) << database.lastError();
    EXPECT_EQ(sqlite3_changes(database.db()), shortForms);
    for (std::size_t i = 0; i < std::size(kRewrites); ++i) {
        EXPECT_EQ(database.queryText("SELECT created_at FROM runtime_projections WHERE projection_id='p" +
                                     std::to_string(i) + "';"),
                  std::string(kRewrites[i].rewritten))
            << kRewrites[i].stored;
    }
    ASSERT_EQ(database.exec(update), kAccepted);
    // Zero changes means that each text the first run wrote no longer meets the update's
    // condition, so the statement can be repeated at will.
    EXPECT_EQ(sqlite3_changes(database.db()), 0);
}

// Checks the statement text itself for three columns, so that a wrong pairing of enumerator, table
// and column shows up even where no row is rewritten.
TEST(SchemaTimeShape, TheUpdateNamesOnlyItsOwnTableAndColumn) {
    EXPECT_TRUE(timeNormalizeUpdateSql(TimeColumn::inboundEnvelopeReceivedAt)
                    .starts_with("UPDATE inbound_envelopes SET received_at=CASE WHEN received_at GLOB "));
    EXPECT_TRUE(timeNormalizeUpdateSql(TimeColumn::accountInboundDescriptorCreatedAt)
                    .starts_with("UPDATE account_inbound_attachment_descriptors SET created_at=CASE "));
    // The final pattern matches text with a non-digit somewhere in it, as the 1a2 of a rewrite
    // case has. Checking the very end also pins the closing brackets and the semicolon.
    EXPECT_TRUE(timeNormalizeUpdateSql(TimeColumn::removedConversationUpToAt).ends_with("'*[^0-9]*'));"));
}

TEST(SchemaTimeShape, TimelineColumnsAreRewrittenTogether) {
    RuntimeSchemaDatabase database;
    ProjectionRow projection;
    ASSERT_EQ(database.exec(projection.sql()), kAccepted);
    ASSERT_EQ(database.exec(envelopeRow("e1")), kAccepted);
    ASSERT_EQ(database.exec(TransferRow::outgoing(5).sql()), kAccepted);
    // Without a column list the values go in by position, so this row has to follow the table's
    // column order and count. Its time has a two-digit fraction, .25, which is padded to .250000.
    ASSERT_EQ(database.exec("INSERT INTO runtime_attachment_descriptor_routes VALUES('t1', 'c1', '10042', 'd1',"
                            " '10043', 'd2', '2024-01-02T03:04:05.25Z', NULL);"),
              kAccepted);
    // Neither statement has a WHERE clause, since each table holds one row at this point. The
    // second time has seven digits, so one call has to both pad and cut.
    ASSERT_EQ(database.exec("UPDATE runtime_projections SET created_at='2024-01-02T03:04:05Z';"
                            "UPDATE inbound_envelopes SET received_at='2024-01-02T03:04:05.1234567Z';"),
              kAccepted);
    constexpr std::array kTimeline{TimeColumn::projectionCreatedAt, TimeColumn::descriptorRouteCreatedAt,
                                   TimeColumn::inboundEnvelopeReceivedAt};
    // A single call covers three columns in three different tables, and the queries below read
    // each of them back.
    ASSERT_TRUE(normalizeTimeColumns(database.db(), kTimeline)) << database.lastError();
    EXPECT_EQ(database.queryText("SELECT created_at FROM runtime_projections;"), "2024-01-02T03:04:05.000000Z");
    EXPECT_EQ(database.queryText("SELECT created_at FROM runtime_attachment_descriptor_routes;"),
              "2024-01-02T03:04:05.250000Z");
    EXPECT_EQ(database.queryText("SELECT received_at FROM inbound_envelopes;"), "2024-01-02T03:04:05.123456Z");
}

// Covers the function that reports through a reason text: a missing database handle and missing
// tables give the same reason, and success leaves the text as it was.
TEST(SchemaTimeShape, AccountAttachmentTimesAreRewrittenOrTheReasonIsSet) {
    TempDatabase database;
    std::string reason;
    EXPECT_FALSE(normalizeAccountAttachmentTimes(nullptr, reason));
    EXPECT_EQ(reason, "sqlite_attachment_timeline_time_normalize_failed");

    // Emptied so that the next check proves the second call set the reason, not the first.
    reason.clear();
    EXPECT_FALSE(normalizeAccountAttachmentTimes(database.db(), reason)) << "the account tables do not exist";
    EXPECT_EQ(reason, "sqlite_attachment_timeline_time_normalize_failed");

    // The account attachment tables belong to the account store; stand-ins with the one column
    // the rewrite reads and writes are enough here.
    ASSERT_EQ(database.exec("CREATE TABLE account_attachment_routes(transfer_id TEXT, created_at TEXT);"
                            "CREATE TABLE account_inbound_attachment_descriptors(transfer_id TEXT, created_at TEXT);"
                            "INSERT INTO account_attachment_routes VALUES('a', '2024-01-02T03:04:05Z'),"
                            " ('b', '2024-01-02T03:04:05.5Z'), ('c', 'later');"
                            "INSERT INTO account_inbound_attachment_descriptors VALUES('d', '2024-01-02T03:04:05.5Z');"),
              kAccepted);
    // A text the function would not write itself, so that finding it afterwards shows that success
    // does not touch the reason. Callers cannot take a filled reason as a sign of failure; the
    // returned bool decides.
    reason = "earlier";
    EXPECT_TRUE(normalizeAccountAttachmentTimes(database.db(), reason));
    EXPECT_EQ(reason, "earlier");
    // group_concat takes rows in the order it receives them, so the sorting sits in the subquery.
    // The value 'later' is no time and comes back unchanged between the two rewritten ones.
    EXPECT_EQ(database.queryText("SELECT group_concat(created_at, ' ') FROM"
                                 " (SELECT created_at FROM account_attachment_routes ORDER BY transfer_id);"),
              "2024-01-02T03:04:05.000000Z 2024-01-02T03:04:05.500000Z later");
    EXPECT_EQ(database.queryText("SELECT created_at FROM account_inbound_attachment_descriptors;"),
              "2024-01-02T03:04:05.500000Z");
}

}  // namespace
}  // namespace vesk::runtime::testing
