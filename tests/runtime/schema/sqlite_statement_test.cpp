// The statement layer: its binding and column rules, its sticky first failure, the storage failure
// a cached connection keeps, and the "BEGIN IMMEDIATE;" ... "COMMIT;" / "ROLLBACK;" transaction, on
// a scratch table of a plain database.
#include "runtime/support/fillable_disk.h"
#include "runtime/support/temp_database.h"
#include "schema/sqlite_statement.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime::testing {
namespace {

// Gives each test a fresh database with one scratch table, and helpers that read back what a bind
// stored and how many rows exist.
class SqliteStatement : public ::testing::Test {
protected:
    void SetUp() override {
        // The value column has no declared type, so SQLite applies no conversion and a row keeps
        // the storage class that was bound.
        ASSERT_EQ(database.exec("CREATE TABLE values_table(id INTEGER PRIMARY KEY, value);"), SQLITE_OK);
    }

    // Binds one value with `bind` into a new row; answers typeof(value) || ':' || quote(value).
    template <typename Bind>
    std::optional<std::string> stored(Bind bind) {
        sqlite::Statement insert(database.db(), "INSERT INTO values_table(value) VALUES(?1);");
        // A refused bind short-circuits, so the insert is not even stepped. Both kinds of failure
        // answer nullopt, and neither leaves a row.
        if (!bind(insert) || insert.step() != SQLITE_DONE) {
            return std::nullopt;
        }
        // last_insert_rowid() belongs to the connection, so the row read is the one just inserted.
        // The bytes 00 and FF, for example, come back as "blob:X'00FF'", which shows class and
        // content together.
        return database.queryText("SELECT typeof(value) || ':' || quote(value) FROM values_table "
                                  "WHERE id = last_insert_rowid();");
    }

    // A count that cannot be read becomes -1, which no expected number of rows can equal.
    std::int64_t rows() const { return database.queryInt("SELECT count(*) FROM values_table;").value_or(-1); }

    TempDatabase database;
};

// Checks the whole kept failure: the flag, the SQLite code and the fixed text naming the operation
// or rule that failed. The text is compared by content, not by pointer.
void expectFailure(const sqlite::Statement& statement, int code, const char* text, const std::string& name = {}) {
    EXPECT_FALSE(statement.ok()) << name;
    EXPECT_EQ(statement.failure().code, code) << name;
    ASSERT_NE(statement.failure().text, nullptr) << name;
    EXPECT_STREQ(statement.failure().text, text) << name;
}

TEST_F(SqliteStatement, ValuesAreBoundInTheirStorageClass) {
    const std::vector<std::uint8_t> bytes{0x00, 0xFF};
    // An empty byte range is stored as a zero-length BLOB, not as NULL.
    EXPECT_EQ(stored([](auto& s) { return s.bindBytes(1, {}); }), "blob:X''");
    EXPECT_EQ(stored([&](auto& s) { return s.bindBytes(1, bytes); }), "blob:X'00FF'");
    // Only an absent optional becomes NULL; a present but empty string, on the next line, stays
    // TEXT.
    EXPECT_EQ(stored([](auto& s) { return s.bindOptionalText(1, std::nullopt); }), "null:NULL");
    EXPECT_EQ(stored([](auto& s) { return s.bindOptionalText(1, std::string()); }), "text:''");
    // A text with no storage behind it is still an empty TEXT, never NULL.
    EXPECT_EQ(stored([](auto& s) { return s.bindText(1, std::string_view()); }), "text:''");
    EXPECT_EQ(stored([](auto& s) { return s.bindInt64(1, INT64_MAX); }), "integer:9223372036854775807");
    EXPECT_EQ(stored([](auto& s) { return s.bindInt32(1, -7); }), "integer:-7");
    EXPECT_EQ(stored([](auto& s) { return s.bindNull(1); }), "null:NULL");
    // An accepted time is stored with six fraction digits, so .7 becomes .700000. The form with a
    // space and no Z is refused rather than rewritten.
    EXPECT_EQ(stored([](auto& s) { return s.bindTimestamp(1, "2024-02-03T04:05:06.7Z"); }),
              "text:'2024-02-03T04:05:06.700000Z'");
    EXPECT_EQ(stored([](auto& s) { return s.bindTimestamp(1, "2024-02-03 04:05:06"); }), std::nullopt);
    // Nine of the ten binds succeed; the refused time adds no row.
    EXPECT_EQ(rows(), 9);
}

TEST_F(SqliteStatement, TextWithAnEmbeddedNulKeepsEveryByte) {
    sqlite::Statement insert(database.db(), "INSERT INTO values_table(value) VALUES(?1);");
    // The explicit length of 3 matters: built from the literal alone, the view would end at the
    // NUL and hold just "a".
    insert.bindText(1, std::string_view("a\0b", 3));
    ASSERT_EQ(insert.step(), SQLITE_DONE);
    // length() of a TEXT counts only up to the first NUL and would answer 1; the cast to BLOB
    // makes it count all three bytes.
    EXPECT_EQ(database.queryInt("SELECT length(CAST(value AS BLOB)) FROM values_table;"), 3);
}

TEST_F(SqliteStatement, ColumnsReadNullAndEmptyAsTheRulesSay) {
    sqlite::Statement row(database.db(), "SELECT NULL, '', 'x', X'', NULL, X'0102';");
    ASSERT_EQ(row.step(), SQLITE_ROW);
    // columnOptionalText keeps NULL and the empty string apart, whereas columnText below turns
    // NULL into an empty string.
    EXPECT_EQ(row.columnOptionalText(0), std::nullopt);
    EXPECT_EQ(row.columnOptionalText(1), std::string());
    EXPECT_EQ(row.columnOptionalText(2), "x");
    // Columns 3 and 4 are an empty BLOB and a NULL, and columnBytes answers an empty vector for
    // both. A caller that must tell them apart has to ask columnType.
    EXPECT_TRUE(row.columnBytes(3).empty());
    EXPECT_TRUE(row.columnBytes(4).empty());
    EXPECT_EQ(row.columnBytes(5), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(row.columnType(3), SQLITE_BLOB);
    EXPECT_EQ(row.columnText(0), "");
    EXPECT_EQ(row.columnView(3).size, 0u);
    EXPECT_EQ(row.columnView(5).size, 2u);
}

TEST_F(SqliteStatement, ExactlyOneChangedRowCountsMatchedRows) {
    ASSERT_EQ(database.exec("INSERT INTO values_table(id, value) VALUES(1, 'a'), (2, 'a');"), SQLITE_OK);
    struct Case {
        const char* sql;
        bool one;
    };
    // Row 1 already holds 'a', yet setting it again counts as one change. No row has id 3, so the
    // second update counts 0, and the third touches both rows and counts 2.
    for (const Case& c : {Case{"UPDATE values_table SET value = 'a' WHERE id = 1;", true},
                          Case{"UPDATE values_table SET value = 'b' WHERE id = 3;", false},
                          Case{"UPDATE values_table SET value = 'c';", false}}) {
        ASSERT_EQ(database.exec(c.sql), SQLITE_OK) << c.sql;
        EXPECT_EQ(sqlite::changedExactlyOneRow(database.db()), c.one) << c.sql;
    }
    // Still the count of the last UPDATE in the loop, as nothing has modified a row since.
    EXPECT_EQ(sqlite::changedRows(database.db()), 2);
    // Without a connection the helpers answer "no change" instead of passing null on to SQLite's
    // counter.
    EXPECT_FALSE(sqlite::changedExactlyOneRow(nullptr));
    EXPECT_EQ(sqlite::changedRows(nullptr), 0);
}

// The integer-column shape test: an INTEGER within the bounds, nothing for any other class or
// value, and never a failure of the statement.
TEST_F(SqliteStatement, IntegerColumnInTakesOnlyIntegersWithinTheBounds) {
    // By column: an integer, a text, a real, a NULL, a BLOB, a negative integer and the largest
    // 64-bit integer.
    sqlite::Statement row(database.db(), "SELECT 5, '5', 5.0, NULL, X'05', -1, 9223372036854775807;");
    ASSERT_EQ(row.step(), SQLITE_ROW);
    // Both bounds are inclusive, so the range 5 to 5 accepts 5.
    EXPECT_EQ(row.integerColumnIn(0, 5, 5), 5);
    EXPECT_EQ(row.integerColumnIn(0, 6, 9), std::nullopt);
    EXPECT_EQ(row.integerColumnIn(0, 0, 4), std::nullopt);
    // The widest possible bounds are used, so it must be the storage class that refuses these
    // columns. Neither '5' nor 5.0 is converted.
    for (int column : {1, 2, 3, 4}) {
        EXPECT_EQ(row.integerColumnIn(column, INT64_MIN, INT64_MAX), std::nullopt) << column;
        EXPECT_FALSE(row.columnIsInteger(column)) << column;
    }
    EXPECT_EQ(row.integerColumnIn(5, -1, 0), -1);
    EXPECT_EQ(row.integerColumnIn(6, 0, INT64_MAX), INT64_MAX);
    // The refusals above recorded nothing. That separates integerColumnIn from integer(), which
    // keeps a failure for the same kinds of value.
    EXPECT_TRUE(row.ok());
}

// One value and the checked read applied to it, with the failure expected to be kept.
struct CheckedRead {
    const char* name;
    const char* value;  // an SQL expression
    // The read takes a const statement, yet a broken rule is still recorded on it, so constness
    // does not mean that ok() stays unchanged.
    std::function<void(const sqlite::Statement&)> read;
    int code;            // SQLITE_OK: the read succeeds
    const char* text;
};

TEST_F(SqliteStatement, CheckedReadsKeepTheRuleAValueBreaks) {
    // The limit counts bytes and includes the bound: 'abc' fits in 3, 'abcd' does not.
    const auto text3 = [](const sqlite::Statement& s) { s.text(0, 3); };
    const auto digit = [](const sqlite::Statement& s) { s.integer(0, 0, 9); };
    const CheckedRead cases[] = {
        {"text within the bound", "'abc'", text3, SQLITE_OK, nullptr},
        {"empty text", "''", text3, SQLITE_OK, nullptr},
        {"text one byte too long", "'abcd'", text3, SQLITE_TOOBIG, "sqlite text size"},
        {"blob for a text", "X'61'", text3, SQLITE_MISMATCH, "sqlite text type"},
        {"integer for a text", "7", text3, SQLITE_MISMATCH, "sqlite text type"},
        {"NULL for a text", "NULL", text3, SQLITE_MISMATCH, "sqlite text type"},
        {"integer at the top bound", "9", digit, SQLITE_OK, nullptr},
        {"integer at the low bound", "0", digit, SQLITE_OK, nullptr},
        {"integer above the bound", "10", digit, SQLITE_MISMATCH, "sqlite integer range"},
        {"integer below the bound", "-1", digit, SQLITE_MISMATCH, "sqlite integer range"},
        {"real for an integer", "1.0", digit, SQLITE_MISMATCH, "sqlite integer type"},
        {"text for an integer", "'1'", digit, SQLITE_MISMATCH, "sqlite integer type"},
        {"NULL for an integer", "NULL", digit, SQLITE_MISMATCH, "sqlite integer type"},
    };
    for (const CheckedRead& c : cases) {
        // The first failure sticks to a statement, so each value needs a new one; a shared one
        // would report the first broken rule for all later cases.
        sqlite::Statement row(database.db(), std::string("SELECT ") + c.value + ";");
        ASSERT_EQ(row.step(), SQLITE_ROW) << c.name;
        c.read(row);
        if (c.code == SQLITE_OK) {
            EXPECT_TRUE(row.ok()) << c.name;
        } else {
            expectFailure(row, c.code, c.text, c.name);
        }
    }
}

TEST_F(SqliteStatement, CheckedReadsAnswerTheValueOrEmpty) {
    sqlite::Statement row(database.db(), "SELECT 'abc', 7, 'abcd';");
    ASSERT_EQ(row.step(), SQLITE_ROW);
    EXPECT_EQ(row.text(0, 3), "abc");
    EXPECT_EQ(row.integer(1, 7, 7), 7);
    // Four bytes against a limit of 3: the answer is an empty string, not a shortened "abc", and
    // the failure is kept.
    EXPECT_EQ(row.text(2, 3), "");
    // After the failure every read is a no-op, even of a value that fits.
    EXPECT_EQ(row.text(0, 3), "");
    // The 0 lies outside the requested range of 7 to 7. A result therefore means nothing until
    // ok() has been checked.
    EXPECT_EQ(row.integer(1, 7, 7), 0);
    // The row still holds 'abc' in this column, but after a failure even the unchecked accessors
    // answer as if it were NULL.
    EXPECT_EQ(row.columnType(0), SQLITE_NULL);
    EXPECT_EQ(row.columnText(0), "");
    EXPECT_EQ(row.integerColumnIn(1, 7, 7), std::nullopt);
    // None of the reads since has replaced the first failure.
    expectFailure(row, SQLITE_TOOBIG, "sqlite text size");
}

// A failed bind is kept; every later bind does nothing, the step answers the kept code without
// running the statement, and a later failure of another kind does not replace it.
TEST_F(SqliteStatement, FirstFailedBindIsKeptAndLaterCallsDoNothing) {
    sqlite::Statement insert(database.db(), "INSERT INTO values_table(value) VALUES(?1);");
    // The statement has only ?1, so index 2 is out of range for SQLite.
    EXPECT_FALSE(insert.bindText(2, "no such parameter"));
    expectFailure(insert, SQLITE_RANGE, "sqlite bind");
    // On a fresh statement this text would fail with a code of its own; here the earlier range
    // failure has to stand.
    EXPECT_FALSE(insert.bindTimestamp(1, "not a time"));
    EXPECT_FALSE(insert.bindInt64(1, 1));
    EXPECT_FALSE(insert.bindBytes(1, std::vector<std::uint8_t>{1}));
    EXPECT_FALSE(insert.bindNull(1));
    // Stepping twice shows that the kept code is not used up by being returned.
    EXPECT_EQ(insert.step(), SQLITE_RANGE);
    EXPECT_EQ(insert.step(), SQLITE_RANGE);
    expectFailure(insert, SQLITE_RANGE, "sqlite bind");
    // Had any step run, an unbound ?1 would have inserted a row with NULL.
    EXPECT_EQ(rows(), 0);
}

TEST_F(SqliteStatement, RefusedTimeIsKeptBeforeTheStep) {
    sqlite::Statement insert(database.db(), "INSERT INTO values_table(value) VALUES(?1);");
    EXPECT_FALSE(insert.bindTimestamp(1, "2024-02-03 04:05:06"));
    // A caller may ignore the result of the bind: the step reports the refused time and inserts
    // nothing.
    EXPECT_EQ(insert.step(), SQLITE_MISMATCH);
    expectFailure(insert, SQLITE_MISMATCH, "sqlite timeline time");
    EXPECT_EQ(rows(), 0);
}

// A failed step keeps its extended code, read from the connection even where the connection
// reports only primary codes, and a later step does not run the statement again.
TEST_F(SqliteStatement, FailedStepKeepsItsExtendedCodeAndIsNotRunAgain) {
    // The trigger fires before the CHECK is evaluated, so an attempted insert does some work that
    // SQLite must undo when the constraint fails.
    ASSERT_EQ(database.exec("CREATE TABLE checked(value INTEGER CHECK(value > 0));"
                            "CREATE TABLE counted(n INTEGER);"
                            "CREATE TRIGGER counting BEFORE INSERT ON checked BEGIN INSERT INTO counted VALUES(1); END;"),
              SQLITE_OK);
    sqlite::Statement insert(database.db(), "INSERT INTO checked(value) VALUES(?1);");
    // The bind itself succeeds, since -1 is a valid integer; the table's CHECK refuses it only
    // when the statement runs.
    EXPECT_TRUE(insert.bindInt64(1, -1));
    EXPECT_EQ(insert.step(), SQLITE_CONSTRAINT_CHECK);
    expectFailure(insert, SQLITE_CONSTRAINT_CHECK, "sqlite step");
    // The value 5 would satisfy the CHECK, but a statement with a kept failure accepts no new
    // binding. A retry needs a new Statement.
    EXPECT_FALSE(insert.bindInt64(1, 5));
    EXPECT_EQ(insert.step(), SQLITE_CONSTRAINT_CHECK);
    EXPECT_EQ(database.queryInt("SELECT count(*) FROM checked;"), 0);
    EXPECT_EQ(database.queryInt("SELECT count(*) FROM counted;"), 0);  // the failed insert was undone, not repeated
}

TEST_F(SqliteStatement, FailedPrepareIsKeptAndEveryCallAnswersIt) {
    struct Case {
        const char* name;
        sqlite3* db;
        std::string_view sql;
        int code;
    };
    // For a comment or an empty text SQLite itself reports success and hands back no statement.
    // The layer turns that into SQLITE_MISUSE, so ok() never holds without a statement behind it.
    const Case cases[] = {
        {"no connection", nullptr, "SELECT 1;", SQLITE_MISUSE},
        {"syntax error", database.db(), "SELEKT 1;", SQLITE_ERROR},
        {"no such table", database.db(), "SELECT * FROM missing;", SQLITE_ERROR},
        {"only a comment", database.db(), "  -- nothing\n", SQLITE_MISUSE},
        {"empty", database.db(), "", SQLITE_MISUSE},
    };
    for (const Case& c : cases) {
        sqlite::Statement statement(c.db, c.sql);
        expectFailure(statement, c.code, "sqlite prepare", c.name);
        // get() is null after a failed prepare, yet the bind, step and column calls below still
        // give defined answers.
        EXPECT_EQ(statement.get(), nullptr) << c.name;
        EXPECT_FALSE(statement.bindText(1, "x")) << c.name;
        EXPECT_EQ(statement.step(), c.code) << c.name;
        EXPECT_EQ(statement.columnType(0), SQLITE_NULL) << c.name;
    }
}

TEST_F(SqliteStatement, StatementRunsAgainAfterItsEnd) {
    ASSERT_EQ(database.exec("INSERT INTO values_table(value) VALUES(1);"), SQLITE_OK);
    sqlite::Statement select(database.db(), "SELECT value FROM values_table;");
    // The second round steps on after SQLITE_DONE with no explicit reset and starts again from the
    // first row.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(select.step(), SQLITE_ROW) << round;
        EXPECT_EQ(select.columnInt(0), 1) << round;
        EXPECT_EQ(select.step(), SQLITE_DONE) << round;
    }
    EXPECT_TRUE(select.ok());
}

TEST_F(SqliteStatement, ExecuteOutcomeReadsThePrimaryCode) {
    ASSERT_EQ(database.exec("CREATE TABLE unique_values(value UNIQUE); INSERT INTO unique_values VALUES(1);"),
              SQLITE_OK);
    // With extended codes on, the duplicate would otherwise read as SQLITE_CONSTRAINT_UNIQUE.
    // executeOutcome reduces it to the primary code, so callers can compare it with
    // SQLITE_CONSTRAINT on any connection.
    sqlite3_extended_result_codes(database.db(), 1);
    EXPECT_EQ(sqlite::executeOutcome(database.db(), "INSERT INTO unique_values VALUES(1);"), SQLITE_CONSTRAINT);
    EXPECT_EQ(sqlite::executeOutcome(database.db(), "INSERT INTO unique_values VALUES(2);"), SQLITE_OK);
    EXPECT_EQ(sqlite::executeOutcome(database.db(), "SELEKT;"), SQLITE_ERROR);
    EXPECT_EQ(sqlite::executeOutcome(nullptr, "SELECT 1;"), SQLITE_MISUSE);
    EXPECT_TRUE(sqlite::execute(database.db(), "INSERT INTO unique_values VALUES(3); INSERT INTO unique_values VALUES(4);"));
    // No transaction surrounds the script, so its first insert of 5 stays although the second one
    // fails.
    EXPECT_FALSE(sqlite::execute(database.db(), "INSERT INTO unique_values VALUES(5); INSERT INTO unique_values VALUES(5);"));
    // The five rows are 1, 2, 3, 4 and the first 5.
    EXPECT_EQ(database.queryInt("SELECT count(*) FROM unique_values;"), 5);  // the script stops at its failure
    EXPECT_FALSE(sqlite::executeFixed(nullptr, sqlite::kBeginImmediateSql));
}

// A connection with the statement cache parses each text once and gets every statement back
// reset, its bindings cleared and holding no lock; a text in use meanwhile gets its own statement.
TEST_F(SqliteStatement, CachedStatementsAreParsedOnceAndHandedBackClean) {
    ASSERT_EQ(database.exec("INSERT INTO values_table(value) VALUES(1), (2);"), SQLITE_OK);
    sqlite3* cached = nullptr;
    // A second connection to the same file, so that the fixture's own connection can later test
    // whether a lock was left behind.
    ASSERT_EQ(sqlite3_open_v2(database.file().c_str(), &cached, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite::enableStatementCache(cached);
    // An unbound ?1 selects every row and a bound one only its equals, so a binding left over from
    // an earlier use would show in the first row returned.
    constexpr std::string_view select = "SELECT value FROM values_table WHERE ?1 IS NULL OR value = ?1 ORDER BY id;";
    sqlite3_stmt* parsed = nullptr;
    {
        sqlite::Statement first(cached, select);
        // With ?1 set to 2 the first row is the one holding 2, not the one holding 1.
        ASSERT_TRUE(first.bindInt64(1, 2));
        ASSERT_EQ(first.step(), SQLITE_ROW);
        EXPECT_EQ(first.columnInt(0), 2);
        parsed = first.get();
        // The same text is requested while the first statement is in the middle of its rows.
        // Sharing it would reset the outer loop, so the pointers must differ. The nested ?1 is
        // unbound, so its first row is 1.
        sqlite::Statement nested(cached, select);
        EXPECT_NE(nested.get(), parsed);
        ASSERT_EQ(nested.step(), SQLITE_ROW);
        EXPECT_EQ(nested.columnInt(0), 1);
    }  // both left in the middle of their rows
    // The pointer remains valid after the scope because the cache keeps the statement; a busy
    // state of 0 shows that it was reset.
    EXPECT_EQ(sqlite3_stmt_busy(parsed), 0);
    EXPECT_EQ(database.exec("INSERT INTO values_table(value) VALUES(3);"), SQLITE_OK);  // no read lock left
    {
        sqlite::Statement again(cached, select);
        // The same pointer means that the text was not parsed again.
        EXPECT_EQ(again.get(), parsed);
        ASSERT_EQ(again.step(), SQLITE_ROW);
        EXPECT_EQ(again.columnInt(0), 1);  // ?1 is NULL again
    }
    // SQLite's plain sqlite3_close refuses with SQLITE_BUSY while prepared statements remain, and
    // the cache holds some, so cached connections are closed through this function.
    sqlite::closeConnection(cached);
}

// A cached connection keeps its latest storage failure, met by a step or by a COMMIT, until it is
// taken, once; a failure of a statement or a row is none.
TEST_F(SqliteStatement, ACachedConnectionKeepsItsStorageFailureUntilItIsTaken) {
    FillableDisk disk;
    sqlite3* cached = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database.file().c_str(), &cached, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite::enableStatementCache(cached);
    // In write-ahead logging a transaction's pages reach the disk at its COMMIT.
    ASSERT_TRUE(sqlite::executeFixed(cached, "PRAGMA journal_mode=WAL;"));
    {
        // Both rows claim id 1, so the primary key refuses the second, and SQLite undoes the whole
        // statement including the first.
        sqlite::Statement duplicate(cached, "INSERT INTO values_table(id, value) VALUES(1, 1), (1, 2);");
        // The step may answer an extended code; the low byte is the primary one.
        EXPECT_EQ(duplicate.step() & 0xFF, SQLITE_CONSTRAINT);
        EXPECT_FALSE(sqlite::execute(cached, "SELECT no_such_column FROM values_table;"));
    }
    EXPECT_EQ(sqlite::takeStorageFailure(cached), SQLITE_OK) << "the row's and the statement's failures are not kept";

    // The disk stays full until disk.empty() below, and every failure in between depends on that.
    disk.fill(database.file().parent_path());
    {
        sqlite::Statement insert(cached, "INSERT INTO values_table(value) VALUES(1);");
        // Outside a transaction the insert commits within its own step, so the full disk shows up
        // there.
        EXPECT_EQ(insert.step(), SQLITE_FULL);
    }
    const int kept = sqlite::takeStorageFailure(cached);
    EXPECT_EQ(kept, SQLITE_FULL);
    EXPECT_STREQ(sqlite::storageFailureText(kept), "database or disk is full");
    // Taking the failure clears it, so an old failure cannot be mistaken for the cause of a later
    // one.
    EXPECT_EQ(sqlite::takeStorageFailure(cached), SQLITE_OK) << "taken once";

    // Inside a transaction this step succeeds even on the full disk, because its page is not
    // written to the log before the COMMIT. The work therefore answers true, and the end is
    // commitFailed rather than rolledBack.
    const auto insertTwo = [&] {
        sqlite::Statement insert(cached, "INSERT INTO values_table(value) VALUES(2);");
        return insert.step() == SQLITE_DONE;
    };
    EXPECT_EQ(sqlite::runImmediateTransaction(cached, insertTwo), sqlite::TransactionEnd::commitFailed);
    EXPECT_EQ(sqlite::takeStorageFailure(cached), SQLITE_FULL) << "the COMMIT's failure";
    // Confirms that the simulated disk really refused writes, so the codes above have the intended
    // cause.
    EXPECT_GT(disk.refusedWrites(), 0);

    disk.empty();
    EXPECT_TRUE(sqlite::execute(cached, "INSERT INTO values_table(value) VALUES(3);"));
    EXPECT_EQ(sqlite::takeStorageFailure(cached), SQLITE_OK);
    // Only the value 3 is stored; the duplicate pair and the values 1 and 2 left nothing.
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(sqlite::takeStorageFailure(database.db()), SQLITE_OK) << "a connection without a cache keeps none";
    EXPECT_EQ(sqlite::takeStorageFailure(nullptr), SQLITE_OK);
    // An extended code gets the text of its primary code.
    EXPECT_STREQ(sqlite::storageFailureText(SQLITE_IOERR_WRITE), "disk I/O error");
    EXPECT_STREQ(sqlite::storageFailureText(SQLITE_OK), "");
    sqlite::closeConnection(cached);
}

// A full disk that the unix VFS meets while a write-ahead log's shared memory grows reads as an
// I/O error ("disk I/O error") with the system's ENOSPC: it is kept as, and named, a full disk.
TEST_F(SqliteStatement, AnIOErrorOfAFullDiskIsKeptAndNamedAsAFullDisk) {
    FillableDisk disk;
    const std::filesystem::path folder = database.file().parent_path();
    // A file of its own, so that the fixture's open connection does not count as one of its users
    // and closing the writer really is the last close.
    const std::string file = (folder / "logged.db").string();
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &writer, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    ASSERT_TRUE(sqlite::executeFixed(writer, "PRAGMA journal_mode=WAL;"));
    ASSERT_TRUE(sqlite::executeFixed(writer, "CREATE TABLE logged(value);"));
    sqlite::closeConnection(writer);
    // The next connection has to create the shared memory again, and only then can it run into the
    // full disk. If the file were still there, the read below might succeed.
    ASSERT_FALSE(std::filesystem::exists(file + "-shm")) << "the last close removes the shared memory";

    disk.fill(folder);
    sqlite3* cached = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &cached, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite::enableStatementCache(cached);
    {
        sqlite::Statement read(cached, "SELECT count(*) FROM logged;");
        // This is a plain SELECT: in write-ahead logging even a reader needs the shared memory, so
        // a read can fail for lack of space.
        EXPECT_EQ(read.step() & 0xFF, SQLITE_IOERR);
        EXPECT_EQ(sqlite3_extended_errcode(cached), SQLITE_IOERR_SHMSIZE);
        EXPECT_EQ(sqlite3_system_errno(cached), ENOSPC);
        // SQLite's own message names just the I/O error; connectionFailureText looks further and
        // names the full disk.
        EXPECT_STREQ(sqlite3_errmsg(cached), "disk I/O error");
        EXPECT_STREQ(sqlite::connectionFailureText(cached), "database or disk is full");
    }
    EXPECT_GT(disk.refusedWrites(), 0);
    // The step answered SQLITE_IOERR but SQLITE_FULL is kept, so code that takes the failure need
    // not look at errno itself.
    EXPECT_EQ(sqlite::takeStorageFailure(cached), SQLITE_FULL);

    disk.empty();
    {
        // A new Statement with the same text on the same connection works once there is room, so
        // the earlier failure does not stick to the connection.
        sqlite::Statement read(cached, "SELECT count(*) FROM logged;");
        ASSERT_EQ(read.step(), SQLITE_ROW);
        EXPECT_EQ(read.columnInt(0), 0);
    }
    EXPECT_EQ(sqlite::takeStorageFailure(cached), SQLITE_OK);
    sqlite::closeConnection(cached);
}

// On a cached connection the transaction texts run from statements prepared once, which come back
// idle after a refused BEGIN, a COMMIT with no transaction and a COMMIT a deferred key refuses.
TEST_F(SqliteStatement, TheTransactionTextsOfACachedConnectionArePreparedOnceAndComeBackAfterFailures) {
    // The key is deferred, so a child without a parent is accepted by its INSERT and refused only
    // by the COMMIT.
    ASSERT_EQ(database.exec("CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                            "CREATE TABLE child(parent_id INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"),
              SQLITE_OK);
    sqlite3* cached = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database.file().c_str(), &cached, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // Enforcement of foreign keys is set per connection and cannot be changed inside a
    // transaction. Without it the child row 9 below would commit.
    ASSERT_EQ(sqlite3_exec(cached, "PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite::enableStatementCache(cached);
    const auto execute = [&](std::string_view sql) { return sqlite::execute(cached, sql); };

    EXPECT_FALSE(sqlite::executeFixed(cached, sqlite::kCommitSql)) << "no transaction is open";
    ASSERT_TRUE(sqlite::executeFixed(cached, sqlite::kBeginImmediateSql));
    // The refused second BEGIN leaves the first transaction open and usable, as the insert and
    // COMMIT after it show.
    EXPECT_FALSE(sqlite::executeFixed(cached, sqlite::kBeginImmediateSql)) << "one is open already";
    ASSERT_TRUE(execute("INSERT INTO values_table(value) VALUES(1);"));
    EXPECT_TRUE(sqlite::executeFixed(cached, sqlite::kCommitSql));
    EXPECT_EQ(rows(), 1);

    // Both inserts succeed, so the work answers true; the missing parent 9 makes the COMMIT fail
    // and takes the value 2 away with it.
    EXPECT_EQ(sqlite::runImmediateTransaction(
                  cached, [&] { return execute("INSERT INTO values_table(value) VALUES(2);") &&
                                       execute("INSERT INTO child VALUES(9);"); }),
              sqlite::TransactionEnd::commitFailed);
    EXPECT_NE(sqlite3_get_autocommit(cached), 0) << "rolled back, not left open";
    EXPECT_EQ(sqlite::runImmediateTransaction(cached, [&] { return execute("INSERT INTO values_table(value) VALUES(3);"); }),
              sqlite::TransactionEnd::committed);
    // The rows are 1 and 3, which also shows that the cached BEGIN and COMMIT worked again after
    // their failures.
    EXPECT_EQ(rows(), 2);

    int prepared = 0;
    // Walks all statements still prepared on the connection, which includes those its cache holds.
    for (sqlite3_stmt* statement = sqlite3_next_stmt(cached, nullptr); statement != nullptr;
         statement = sqlite3_next_stmt(cached, statement)) {
        const std::string_view text = sqlite3_sql(statement);
        EXPECT_EQ(sqlite3_stmt_busy(statement), 0) << text;
        if (text == sqlite::kBeginImmediateSql || text == sqlite::kCommitSql || text == sqlite::kRollbackSql) {
            ++prepared;
            // The run counter, read here without resetting it, shows that the text was executed
            // from this statement and not from a temporary one beside it.
            EXPECT_GT(sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_RUN, 0), 0) << text << " ran from it";
        }
    }
    // One statement for each of BEGIN, COMMIT and ROLLBACK; a text prepared twice and kept would
    // raise the count.
    EXPECT_EQ(prepared, 3);
    sqlite::closeConnection(cached);
}

// Adds what the transaction tests share: an insert that can serve as the work, and a check for a
// transaction left open.
class SqliteImmediateTransaction : public SqliteStatement {
protected:
    bool insert(std::int64_t value) {
        sqlite::Statement statement(database.db(), "INSERT INTO values_table(value) VALUES(?1);");
        // The result of the bind can be ignored, since a failed bind makes the step answer
        // something other than SQLITE_DONE.
        statement.bindInt64(1, value);
        return statement.step() == SQLITE_DONE;
    }
    // SQLite turns autocommit off for the duration of an explicit transaction, so 0 means that one
    // is open.
    bool inTransaction() const { return sqlite3_get_autocommit(database.db()) == 0; }
};

TEST_F(SqliteImmediateTransaction, CommitsOrLeavesNothingBehind) {
    EXPECT_EQ(sqlite::runImmediateTransaction(database.db(), [&] { return insert(1); }),
              sqlite::TransactionEnd::committed);
    // The row is inserted first and the work then answers false, so there is something to undo.
    EXPECT_EQ(sqlite::runImmediateTransaction(database.db(), [&] { return insert(2) && false; }),
              sqlite::TransactionEnd::rolledBack);
    // An exception from the work reaches the caller unchanged, but only after the transaction has
    // been rolled back.
    EXPECT_THROW(sqlite::runImmediateTransaction(database.db(),
                                                 [&]() -> bool {
                                                     insert(3);
                                                     throw std::runtime_error("work failed");
                                                 }),
                 std::runtime_error);
    EXPECT_FALSE(inTransaction());
    // Of the values 1, 2 and 3 only the committed 1 remains.
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(database.queryInt("SELECT value FROM values_table;"), 1);
}

TEST_F(SqliteImmediateTransaction, BeginFailsInsideAnOpenTransactionWithoutRunningTheWork) {
    ASSERT_EQ(database.exec("BEGIN;"), SQLITE_OK);
    bool ran = false;
    // The work would answer true if it ran, so the flag and the result together prove that it was
    // skipped.
    EXPECT_EQ(sqlite::runImmediateTransaction(database.db(), [&] { return ran = true; }),
              sqlite::TransactionEnd::beginFailed);
    EXPECT_FALSE(ran);
    // A failed BEGIN must not lead to a ROLLBACK, which would throw away work the caller has not
    // yet committed.
    EXPECT_TRUE(inTransaction());  // the caller's transaction is left alone
    ASSERT_EQ(database.exec("ROLLBACK;"), SQLITE_OK);
    EXPECT_EQ(sqlite::runImmediateTransaction(nullptr, [&] { return ran = true; }), sqlite::TransactionEnd::beginFailed);
    EXPECT_FALSE(ran);
}

// A deferred foreign key refuses the COMMIT; the transaction is rolled back, not left open.
TEST_F(SqliteImmediateTransaction, FailedCommitRollsBack) {
    ASSERT_EQ(database.exec("CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                            "CREATE TABLE child(parent_id INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"),
              SQLITE_OK);
    EXPECT_EQ(sqlite::runImmediateTransaction(database.db(),
                                              [&] {
                                                  return insert(1) && sqlite::execute(database.db(),
                                                                                      "INSERT INTO child VALUES(9);");
                                              }),
              sqlite::TransactionEnd::commitFailed);
    EXPECT_FALSE(inTransaction());
    // The valid insert of 1 goes too: a refused COMMIT keeps no part of the work.
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(database.queryInt("SELECT count(*) FROM child;"), 0);
}

// The work may end the transaction itself; the ROLLBACK then fails and says so.
TEST_F(SqliteImmediateTransaction, FailedRollbackIsReported) {
    // The inner ROLLBACK succeeds, so the negation makes the work answer false. The ROLLBACK that
    // follows finds no open transaction and fails, giving rollbackFailed.
    EXPECT_EQ(sqlite::runImmediateTransaction(database.db(),
                                              [&] { return !sqlite::execute(database.db(), "ROLLBACK;"); }),
              sqlite::TransactionEnd::rollbackFailed);
    // Here rollbackFailed does not mean that a transaction is still open; the work had already
    // ended it.
    EXPECT_FALSE(inTransaction());
}

}  // namespace
}  // namespace vesk::runtime::testing
