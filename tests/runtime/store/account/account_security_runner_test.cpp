// The runner: profile scope, commit, rollback on a false answer, a raised failure or a failed
// commit, and refusal before any SQL for a bad profile.
#include "account_store_fixture.h"

#include "ports/account_bootstrap.h"

#include <stdexcept>
#include <string>

namespace vesk::runtime::testing {
namespace {

using namespace std::string_literals;
using SecurityStatus = AccountSecurityStatus;

// Valid input for saveBootstrap, which the tests below use as a visible write: its row shows
// whether a transaction's work was kept or undone.
const AccountBootstrap kBootstrap{kUserA, "42", AccountBootstrapMode::registering};

// Adds a direct read of the scope table, so a test can compare what is stored with the status the
// runner returned.
class AccountSecurityRunner : public AccountStoreTest {
protected:
    // The query names no profile because the table should hold one binding at most;
    // CommitKeepsTheWorkAndBindsTheProfile checks that a second commit leaves the count at 1.
    std::optional<std::string> boundProfile() const {
        return database_.queryText("SELECT profile FROM account_security_scope");
    }
};

TEST_F(AccountSecurityRunner, ProfileBoundsAreCheckedBeforeAnySql) {
    struct Case {
        std::string name;
        std::string profile;
    };
    // 129 is one past the longest accepted profile, the 128 characters used at the end of this
    // test. The s suffix keeps the NUL inside the string: "prof\0ile"s has 8 characters, while a
    // plain literal would be cut to the 4 of "prof" on conversion.
    const Case refused[] = {
        {"129 bytes", std::string(129, 'p')},
        {"empty", ""},
        {"embedded NUL", "prof\0ile"s},
    };
    // An outer transaction makes any BEGIN the runner tried fail with 7, so 2 proves that no
    // statement ran.
    ASSERT_EQ(database_.exec("BEGIN"), SQLITE_OK);
    for (const Case& c : refused) {
        bool called = false;
        EXPECT_EQ(run(c.profile,
                      [&](AccountSecurityTransaction&) {
                          called = true;
                          return true;
                      }),
                  SecurityStatus::invalid)
            << c.name;
        EXPECT_FALSE(called) << c.name;
    }
    // The profile is good here, so the empty callback alone causes the refusal, still inside the
    // outer transaction.
    EXPECT_EQ(run(kProfile, AccountSecurityCallback{}), SecurityStatus::invalid) << "no callback";
    // SQLite refuses ROLLBACK when no transaction is open, so this also shows that the refused
    // runs left the outer one alone. It has to end here because the next run needs its own BEGIN.
    ASSERT_EQ(database_.exec("ROLLBACK"), SQLITE_OK);

    const std::string longest(128, 'p');
    EXPECT_EQ(run(longest, [](AccountSecurityTransaction&) { return true; }), SecurityStatus::ok);
    EXPECT_EQ(boundProfile(), longest);
}

TEST_F(AccountSecurityRunner, CommitKeepsTheWorkAndBindsTheProfile) {
    // committed() checks the runner's outcome itself and returns the status of saveBootstrap, so
    // this line covers both.
    EXPECT_EQ(committed([](AccountSecurityTransaction& t) { return t.saveBootstrap(kBootstrap); }), SecurityStatus::ok);
    EXPECT_TRUE(idle());
    EXPECT_EQ(boundProfile(), std::string(kProfile));
    EXPECT_EQ(count("account_security_bootstrap"), 1);
    // The binding holds across later transactions of the same profile.
    EXPECT_EQ(run(kProfile, [](AccountSecurityTransaction&) { return true; }), SecurityStatus::ok);
    EXPECT_EQ(count("account_security_scope"), 1);
}

TEST_F(AccountSecurityRunner, AnotherProfileIsRefusedWithoutCallingTheWork) {
    ASSERT_EQ(committed([](AccountSecurityTransaction& t) { return t.saveBootstrap(kBootstrap); }), SecurityStatus::ok);
    bool called = false;
    // "profile-b" is well formed, so the answer is conflict with the stored binding and not
    // invalid.
    EXPECT_EQ(run("profile-b",
                  [&](AccountSecurityTransaction&) {
                      called = true;
                      return true;
                  }),
              SecurityStatus::conflict);
    EXPECT_FALSE(called);
    EXPECT_TRUE(idle());
    EXPECT_EQ(boundProfile(), std::string(kProfile));
    EXPECT_EQ(count("account_security_bootstrap"), 1);
}

TEST_F(AccountSecurityRunner, DecliningRollsEverythingBackIncludingTheFirstScope) {
    EXPECT_EQ(run(kProfile,
                  [](AccountSecurityTransaction& t) {
                      // The save succeeds inside the transaction, so the zero counts below come
                      // from the rollback and not from a write that never happened.
                      EXPECT_EQ(t.saveBootstrap(kBootstrap), SecurityStatus::ok);
                      return false;
                  }),
              SecurityStatus::rolledBack);
    EXPECT_TRUE(idle());
    // The scope row belongs to the same transaction as the work, so a declined first run must not
    // leave the database bound.
    EXPECT_EQ(count("account_security_scope"), 0);
    EXPECT_EQ(count("account_security_bootstrap"), 0);
    // Nothing was bound, so any profile may take the database now.
    EXPECT_EQ(run("profile-b", [](AccountSecurityTransaction&) { return true; }), SecurityStatus::ok);
    EXPECT_EQ(boundProfile(), "profile-b");
}

TEST_F(AccountSecurityRunner, AnExceptionOfTheWorkBecomesRollbackAndUnavailable) {
    // The explicit bool return type is needed: a lambda that only throws would be deduced as
    // returning void. The exception must stop inside the runner, or it would escape this
    // EXPECT_EQ.
    EXPECT_EQ(run(kProfile,
                  [](AccountSecurityTransaction& t) -> bool {
                      EXPECT_EQ(t.saveBootstrap(kBootstrap), SecurityStatus::ok);
                      throw std::runtime_error("callback failed");
                  }),
              SecurityStatus::unavailable);
    EXPECT_TRUE(idle());
    EXPECT_EQ(count("account_security_scope"), 0);
    EXPECT_EQ(count("account_security_bootstrap"), 0);
}

TEST_F(AccountSecurityRunner, AFailedCommitIsRolledBack) {
    // A deferred foreign key is checked only at COMMIT, so the work succeeds and COMMIT fails.
    ASSERT_EQ(database_.exec("CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                             "CREATE TABLE child(parent INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"),
              SQLITE_OK);
    EXPECT_EQ(run(kProfile,
                  [&](AccountSecurityTransaction& t) {
                      EXPECT_EQ(t.saveBootstrap(kBootstrap), SecurityStatus::ok);
                      // parent is empty, so 7 refers to nothing, yet the insert succeeds because
                      // the check is deferred. SQLite checks foreign keys only on connections that
                      // have them switched on, so the test depends on that setting.
                      EXPECT_EQ(database_.exec("INSERT INTO child VALUES(7)"), SQLITE_OK);
                      return true;
                  }),
              SecurityStatus::unavailable);
    // SQLite keeps the transaction open when COMMIT fails on a deferred key, so being idle here
    // proves that the runner issued a rollback.
    EXPECT_TRUE(idle());
    EXPECT_EQ(count("account_security_bootstrap"), 0);
    EXPECT_EQ(count("child"), 0);
}

TEST_F(AccountSecurityRunner, ABusyDatabaseGivesUnavailableWithoutCallingTheWork) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database_.file().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // The second connection takes the write lock on the same file and holds it until the ROLLBACK
    // at the end of the test.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // With no busy timeout SQLite reports the lock at once instead of waiting for it to clear.
    sqlite3_busy_timeout(db(), 0);
    bool called = false;
    EXPECT_EQ(run(kProfile,
                  [&](AccountSecurityTransaction&) {
                      called = true;
                      return true;
                  }),
              SecurityStatus::unavailable);
    EXPECT_FALSE(called);
    EXPECT_TRUE(idle());
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(other);
}

TEST_F(AccountSecurityRunner, MissingTablesGiveUnavailable) {
    // SetUp created this table, and the runner needs it to check the profile, so the failure comes
    // before the work is called.
    ASSERT_EQ(database_.exec("DROP TABLE account_security_scope"), SQLITE_OK);
    bool called = false;
    EXPECT_EQ(run(kProfile,
                  [&](AccountSecurityTransaction&) {
                      called = true;
                      return true;
                  }),
              SecurityStatus::unavailable);
    EXPECT_FALSE(called);
    EXPECT_TRUE(idle());
}

}  // namespace
}  // namespace vesk::runtime::testing
