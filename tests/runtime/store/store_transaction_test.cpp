// The explicit transaction protocol, the store lock across threads, the self-contained, read and
// nestable forms, and the account transaction entry.
#include "store/account/account_security_runner.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"
#include "store/store_transaction_forms.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace vesk::runtime::testing {
namespace {

// SQLite turns autocommit off between BEGIN and the end of the transaction. Asking SQLite directly
// lets the tests check it against the store's own transactionOpen flag.
bool sqlTransactionActive(sqlite3* connection) {
    return sqlite3_get_autocommit(connection) == 0;
}

// Writes the row without telling the bookkeeping, so it doesn't count as the saved session a
// commit needs. There is no conflict clause: a key that already exists makes it return false,
// which some tests use to make work fail. The key is given in hex, so "AA" is the single byte
// 0xAA.
bool insertSessionRow(sqlite3* connection, std::string_view hexKey) {
    const std::string sql = "INSERT INTO crypto_sessions(session_key, record) VALUES(X'" + std::string(hexKey) +
                            "', X'01');";
    return sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Lets another thread reach the point it is about to block on; no correctness depends on it.
void letOthersRun() {
    // Yielding a fixed number of times makes it likely, not certain, that the other thread has
    // reached its blocking call. A test that passes thanks to this pause alone would be wrong.
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::yield();
    }
}

// The commit needs the session named by the label and exactly one step; every refused commit
// leaves the transaction open and usable until the owner rolls it back.
TEST(StoreTransactionExplicit, CommitNeedsTheLabelledSessionAndOneStep) {
    struct Case {
        const char* name;
        std::optional<std::string> savedKey;
        TransactionStep step;
        bool commits;
    };
    // The label is "session-a" in each case, so "session-b" is a session that was saved but
    // doesn't match.
    const Case cases[] = {
        {"nothing written", std::nullopt, TransactionStep::none, false},
        {"session only", "session-a", TransactionStep::none, false},
        {"step only", std::nullopt, TransactionStep::outbound, false},
        {"another key and a step", "session-b", TransactionStep::inbound, false},
        {"session and outbound step", "session-a", TransactionStep::outbound, true},
        {"session and inbound step", "session-a", TransactionStep::inbound, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case keeps the row counts at 0 or 1 and stops one case from
        // affecting the next.
        StoreFixture fixture;
        SqliteRuntimeStore& store = fixture.store();
        StoreState& state = store.state();
        ASSERT_TRUE(store.beginTransaction("session-a"));
        if (c.savedKey) {
            ASSERT_TRUE(saveSession(store, *c.savedKey));
        }
        // With none, nothing is recorded and the transaction keeps its initial state without a
        // step.
        if (c.step != TransactionStep::none) {
            ASSERT_TRUE(state.recordStep(c.step));
        }
        EXPECT_EQ(store.commitTransaction(), c.commits);
        if (c.commits) {
            EXPECT_FALSE(state.transactionOpen.load());
            EXPECT_FALSE(sqlTransactionActive(fixture.connection()));
            // Read through a second connection, so the row is in the file and not merely visible
            // to the store.
            EXPECT_EQ(committedSessionCount(fixture.file()), 1);
            continue;
        }
        // From here on the commit was refused. The calling thread still owns the transaction and
        // SQLite's is still open, so a refusal neither commits nor rolls back by itself.
        EXPECT_TRUE(state.ownedByCallingThread());
        EXPECT_TRUE(sqlTransactionActive(fixture.connection()));
        EXPECT_EQ(committedSessionCount(fixture.file()), 0);
        store.rollbackTransaction();
        EXPECT_FALSE(state.transactionOpen.load());
        // Owner 0 stands for no thread; together with the closed flag and the empty label it shows
        // that rollback resets the whole record.
        EXPECT_EQ(state.transactionOwner.load(), 0u);
        EXPECT_TRUE(state.transactionLabel.empty());
        EXPECT_EQ(sessionCount(store), 0);
        // Another label can begin at once, so nothing left by the refused commit stands in the
        // way.
        ASSERT_TRUE(store.beginTransaction("session-c"));
        store.rollbackTransaction();
    }
}

TEST(StoreTransactionExplicit, EmptyLabelAndSecondBeginAreRefused) {
    StoreFixture fixture;
    SqliteRuntimeStore& store = fixture.store();
    StoreState& state = store.state();
    // Refused before SQLite sees a BEGIN, as the autocommit check below confirms.
    EXPECT_FALSE(store.beginTransaction(""));
    EXPECT_FALSE(state.transactionOpen.load());
    EXPECT_FALSE(sqlTransactionActive(fixture.connection()));

    // The label is kept byte for byte, NUL bytes included.
    const std::string label("key\0tail", 8);
    // The length 8 is passed explicitly (3 + 1 + 4 bytes); built from the literal alone, the
    // string would stop at the NUL and be just "key".
    ASSERT_TRUE(store.beginTransaction(label));
    // A second begin on the owning thread is answered with false instead of waiting for itself,
    // and the first label stays.
    EXPECT_FALSE(store.beginTransaction("other"));
    EXPECT_EQ(state.transactionLabel, label);
    ASSERT_TRUE(saveSession(store, label));
    ASSERT_TRUE(state.recordStep(TransactionStep::outbound));
    EXPECT_FALSE(state.recordStep(TransactionStep::inbound));  // one step per transaction
    // The refused second step must not replace the first.
    EXPECT_EQ(state.stepKind, TransactionStep::outbound);
    EXPECT_TRUE(store.commitTransaction());
    EXPECT_EQ(committedSessionCount(fixture.file()), 1);
}

TEST(StoreTransactionExplicit, FailedCommitLeavesTheTransactionOpen) {
    StoreFixture fixture;
    SqliteRuntimeStore& store = fixture.store();
    ASSERT_TRUE(store.beginTransaction("session-a"));
    // A deferred foreign key left unresolved makes "COMMIT;" itself fail.
    ASSERT_EQ(sqlite3_exec(fixture.connection(),
                           "CREATE TEMP TABLE parent(id INTEGER PRIMARY KEY);"
                           "CREATE TEMP TABLE child(parent_id REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
                           "INSERT INTO child VALUES(1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(saveSession(store, "session-a"));
    ASSERT_TRUE(store.state().recordStep(TransactionStep::inbound));
    EXPECT_FALSE(store.commitTransaction());
    // Session and step are still recorded, so the failure came from SQLite and not from the
    // store's own conditions.
    EXPECT_TRUE(store.state().readyToCommit());
    EXPECT_TRUE(sqlTransactionActive(fixture.connection()));
    // A failed COMMIT leaves SQLite's transaction open, so the owner still has to end it; this
    // also removes the temporary tables, which were created inside it.
    store.rollbackTransaction();
    EXPECT_FALSE(sqlTransactionActive(fixture.connection()));
    EXPECT_EQ(sessionCount(store), 0);
}

TEST(StoreTransactionExplicit, RollbackWithoutTransactionDoesNothing) {
    StoreFixture fixture;
    SqliteRuntimeStore& store = fixture.store();
    // Neither call has a transaction to end. The write that follows shows that they left the lock
    // and the record usable.
    store.rollbackTransaction();
    EXPECT_FALSE(store.commitTransaction());
    const auto outcome = runSelfContainedWrite(store.state(),
                                               [](sqlite3* connection) { return insertSessionRow(connection, "01"); });
    EXPECT_EQ(outcome, SelfContainedWrite::committed);
    EXPECT_EQ(committedSessionCount(fixture.file()), 1);
}

TEST(StoreTransactionExplicit, OwnerIsRefusedSelfContainedWorkAndAccountTransactions) {
    StoreFixture fixture;
    SqliteRuntimeStore& store = fixture.store();
    StoreState& state = store.state();
    ASSERT_TRUE(store.beginTransaction("session-a"));
    // The row serves as a marker: if one of the refused calls below ended the transaction, the
    // count of 1 further down would change.
    ASSERT_TRUE(insertSessionRow(fixture.connection(), "AA"));

    bool ran = false;
    // The assignment both notes that the work ran and returns true, so work run by mistake would
    // also report success.
    EXPECT_EQ(runSelfContainedWrite(state, [&](sqlite3*) { return ran = true; }), SelfContainedWrite::refused);
    EXPECT_FALSE(runReadOutsideTransaction(state, [&](sqlite3*) { ran = true; }));
    EXPECT_EQ(store.accountTransaction("profile", [&](AccountSecurityTransaction&) { return ran = true; }),
              AccountSecurityStatus::unavailable);
    EXPECT_FALSE(ran);

    // The open transaction is undisturbed.
    EXPECT_TRUE(state.ownedByCallingThread());
    EXPECT_EQ(state.transactionLabel, "session-a");
    // Seen through the store's own connection, which includes its uncommitted rows.
    EXPECT_EQ(sessionCount(store), 1);
    store.rollbackTransaction();
    EXPECT_EQ(sessionCount(store), 0);
}

TEST(StoreTransactionExplicit, DestroyingTheStoreOnTheOwnerRollsBack) {
    StoreFixture fixture;
    SqliteRuntimeStore& store = fixture.store();
    ASSERT_TRUE(store.beginTransaction("session-a"));
    ASSERT_TRUE(saveSession(store, "session-a"));
    // With session and step in place the transaction could commit, so the test shows that
    // destruction rolls back even then.
    ASSERT_TRUE(store.state().recordStep(TransactionStep::outbound));
    fixture.close();
    EXPECT_EQ(committedSessionCount(fixture.file()), 0);
    // A new open succeeds, so the destroyed store left no lock on the file. The temporary store
    // closes at the end of the statement.
    EXPECT_NE(SqliteRuntimeStore::open(fixture.file().string()), nullptr);
}

TEST(StoreTransactionThreads, OtherThreadsCannotCommitRollbackOrRecord) {
    StoreFixture fixture;
    SqliteRuntimeStore& store = fixture.store();
    StoreState& state = store.state();
    ASSERT_TRUE(store.beginTransaction("session-a"));
    ASSERT_TRUE(saveSession(store, "session-a"));

    // Both start as true, so the checks for false show that the other thread really got a refusal.
    bool committed = true;
    bool recorded = true;
    std::thread other([&] {
        // None of these may touch the owner's fields: they stop at the owner test.
        state.noteCryptoSessionSaved("session-a");
        recorded = state.recordStep(TransactionStep::outbound);
        committed = store.commitTransaction();
        store.rollbackTransaction();
    });
    // The join comes before the plain bools are read, which is what makes sharing them without
    // atomics correct.
    other.join();
    EXPECT_FALSE(recorded);
    EXPECT_FALSE(committed);
    EXPECT_TRUE(state.ownedByCallingThread());
    EXPECT_TRUE(sqlTransactionActive(fixture.connection()));
    // The row is still visible on the store's connection, so the other thread's rollback didn't
    // reach SQLite.
    EXPECT_EQ(sessionCount(store), 1);

    // A transaction takes a single step, so this success also shows that the other thread's step
    // was not recorded.
    ASSERT_TRUE(state.recordStep(TransactionStep::outbound));
    EXPECT_TRUE(store.commitTransaction());
    EXPECT_EQ(committedSessionCount(fixture.file()), 1);
}

TEST(StoreTransactionThreads, BeginOnAnotherThreadWaitsUntilTheOwnerEnds) {
    StoreFixture fixture;
    SqliteRuntimeStore& store = fixture.store();
    ASSERT_TRUE(store.beginTransaction("session-a"));
    ASSERT_TRUE(insertSessionRow(fixture.connection(), "AA"));

    std::atomic<bool> arrived{false};
    std::atomic<bool> ownerEnded{false};
    bool began = false;
    bool sawOwnerEnded = false;
    std::int64_t rowsSeen = -1;
    std::thread other([&] {
        // Says that the thread has started, not that it is already blocked in beginTransaction.
        arrived.store(true);
        began = store.beginTransaction("session-b");
        // Read right after begin returns. The owner sets the flag before it rolls back, so a begin
        // that waited must find it true, while one that got in early would find it still false.
        sawOwnerEnded = ownerEnded.load();
        if (began) {
            // Expected to be 0 because the owner's row "AA" was rolled back; the initial -1 would
            // remain if begin had failed.
            rowsSeen = sessionCount(store);
            // Ended on the thread that began it, since a rollback from another thread is ignored.
            store.rollbackTransaction();
        }
    });
    while (!arrived.load()) {
        std::this_thread::yield();
    }
    letOthersRun();
    // Must come before the rollback: in the opposite order the other thread could begin and still
    // read false.
    ownerEnded.store(true);
    store.rollbackTransaction();
    other.join();
    EXPECT_TRUE(began);
    EXPECT_TRUE(sawOwnerEnded);
    EXPECT_EQ(rowsSeen, 0);
    EXPECT_FALSE(store.state().transactionOpen.load());
}

// A thread waiting inside accountTransaction holds the account mutex while it waits for the store
// lock; the owner of the explicit transaction must still get its answer instead of deadlocking.
TEST(StoreTransactionThreads, AccountTransactionWaitsForTheOwnerWhoIsAnsweredAtOnce) {
    StoreFixture fixture;
    SqliteRuntimeStore& store = fixture.store();
    StoreState& state = store.state();
    ASSERT_TRUE(store.beginTransaction("session-a"));

    std::atomic<bool> ownerEnded{false};
    bool sawOwnerEnded = false;
    // Starts as a value other than the expected ok, so a call that never assigned it would fail
    // the check.
    AccountSecurityStatus otherStatus = AccountSecurityStatus::failed;
    std::thread other([&] {
        otherStatus = store.accountTransaction("profile", [&](AccountSecurityTransaction&) {
            sawOwnerEnded = ownerEnded.load();
            return insertSessionRow(store.state().connection, "BB");
        });
    });
    // Wait until the other thread holds the account mutex (and so waits for the store lock).
    while (state.accountTransactionMutex.try_lock()) {
        // Getting the mutex means that the other thread isn't inside accountTransaction yet, so it
        // is given back at once and tried again.
        state.accountTransactionMutex.unlock();
        std::this_thread::yield();
    }
    bool ran = false;
    // The other thread holds the account mutex and waits for the store lock, which this thread's
    // transaction keeps. If this call waited for the mutex, neither could go on, so the owner has
    // to be refused before that point.
    EXPECT_EQ(store.accountTransaction("profile", [&](AccountSecurityTransaction&) { return ran = true; }),
              AccountSecurityStatus::unavailable);
    EXPECT_FALSE(ran);
    // Set before the rollback frees the other thread, so its work is certain to see it.
    ownerEnded.store(true);
    store.rollbackTransaction();
    other.join();
    EXPECT_EQ(otherStatus, AccountSecurityStatus::ok);
    EXPECT_TRUE(sawOwnerEnded);
    // The one row is "BB" from the other thread; the owner wrote none.
    EXPECT_EQ(committedSessionCount(fixture.file()), 1);
}

TEST(StoreTransactionAccount, WorkCommitsOrRollsBackOnTheStoreConnection) {
    StoreFixture fixture;
    SqliteRuntimeStore& store = fixture.store();
    sqlite3* connection = fixture.connection();
    bool insideSqlTransaction = false;
    EXPECT_EQ(store.accountTransaction("profile",
                                       [&](AccountSecurityTransaction&) {
                                           // Sampled inside the callback, because the transaction
                                           // is over by the time accountTransaction returns.
                                           insideSqlTransaction = sqlTransactionActive(connection);
                                           return insertSessionRow(connection, "01");
                                       }),
              AccountSecurityStatus::ok);
    EXPECT_TRUE(insideSqlTransaction);
    EXPECT_EQ(store.accountTransaction("profile",
                                       [&](AccountSecurityTransaction&) {
                                           // The insert itself succeeds; returning false is what
                                           // makes the entry roll back, so the committed count
                                           // stays at 1.
                                           insertSessionRow(connection, "02");
                                           return false;
                                       }),
              AccountSecurityStatus::rolledBack);
    EXPECT_EQ(committedSessionCount(fixture.file()), 1);
    // Both locks are free again: an explicit transaction can begin.
    EXPECT_TRUE(store.beginTransaction("session-a"));
    store.rollbackTransaction();
}

TEST(StoreTransactionForms, SelfContainedWriteCommitsOrLeavesNothing) {
    StoreFixture fixture;
    StoreState& state = fixture.store().state();
    EXPECT_EQ(runSelfContainedWrite(state, [](sqlite3* c) { return insertSessionRow(c, "01"); }),
              SelfContainedWrite::committed);
    // Row "02" goes in, then "01" hits the row committed just before and the work returns false.
    // Both writes belong to one transaction, so "02" disappears too.
    EXPECT_EQ(runSelfContainedWrite(state,
                                    [](sqlite3* c) { return insertSessionRow(c, "02") && insertSessionRow(c, "01"); }),
              SelfContainedWrite::rolledBack);
    // Here the work returns true and the unresolved deferred key makes COMMIT fail, which is
    // reported separately from work that declined. Unlike the explicit form, the transaction is
    // rolled back without the caller's help.
    EXPECT_EQ(runSelfContainedWrite(state,
                                    [](sqlite3* c) {
                                        return sqlite3_exec(c,
                                                            "CREATE TEMP TABLE parent(id INTEGER PRIMARY KEY);"
                                                            "CREATE TEMP TABLE child(parent_id REFERENCES parent(id) "
                                                            "DEFERRABLE INITIALLY DEFERRED);"
                                                            "INSERT INTO child VALUES(1);",
                                                            nullptr, nullptr, nullptr) == SQLITE_OK &&
                                               insertSessionRow(c, "03");
                                    }),
              SelfContainedWrite::commitFailed);
    // Work that throws still leaves no transaction behind.
    EXPECT_THROW(runSelfContainedWrite(state,
                                       [](sqlite3* c) -> bool {
                                           // Written before the throw, so there is something that
                                           // has to be undone while the exception passes through.
                                           insertSessionRow(c, "04");
                                           throw std::runtime_error("work failed");
                                       }),
                 std::runtime_error);
    EXPECT_FALSE(sqlTransactionActive(fixture.connection()));
    // Of the keys tried so far only "01" is stored: "02", "03" and "04" were undone after refused
    // work, a failed commit and an exception.
    EXPECT_EQ(committedSessionCount(fixture.file()), 1);
    // Succeeds only if the exception also released the store lock and ended SQLite's transaction;
    // it brings the committed rows to "01" and "05".
    EXPECT_EQ(runSelfContainedWrite(state, [](sqlite3* c) { return insertSessionRow(c, "05"); }),
              SelfContainedWrite::committed);
    EXPECT_EQ(committedSessionCount(fixture.file()), 2);
}

TEST(StoreTransactionForms, NestableWriteJoinsTheOwnersTransactionAsASavepoint) {
    StoreFixture fixture;
    SqliteRuntimeStore& store = fixture.store();
    StoreState& state = store.state();
    ASSERT_TRUE(store.beginTransaction("session-a"));
    // Written by the outer transaction before any savepoint, so undoing a nested write must leave
    // it in place.
    ASSERT_TRUE(insertSessionRow(fixture.connection(), "AA"));
    {
        NestableWrite undone(state);
        ASSERT_TRUE(undone.start());
        EXPECT_TRUE(undone.nested());
        ASSERT_TRUE(insertSessionRow(fixture.connection(), "BB"));
        // Goes back to the savepoint, removing "BB" but not "AA".
        undone.undo();
    }
    EXPECT_EQ(sessionCount(store), 1);  // the outer write survives the undone savepoint
    {
        NestableWrite finished(state);
        ASSERT_TRUE(finished.start());
        ASSERT_TRUE(insertSessionRow(fixture.connection(), "CC"));
        // Finishing a nested write keeps its row in the outer transaction and commits nothing to
        // the file.
        EXPECT_TRUE(finished.finish());
    }
    {
        NestableWrite abandoned(state);  // started and dropped: undone
        ASSERT_TRUE(abandoned.start());
        ASSERT_TRUE(insertSessionRow(fixture.connection(), "DD"));
    }
    // "AA" and "CC" remain; "BB" was undone explicitly and "DD" by the destructor of a write that
    // was never finished.
    EXPECT_EQ(sessionCount(store), 2);
    EXPECT_TRUE(state.ownedByCallingThread());
    // The outer transaction is still open, so a second connection sees none of the rows, not even
    // that of the finished write.
    EXPECT_EQ(committedSessionCount(fixture.file()), 0);

    // Once the transaction has its step, nothing more may join it.
    ASSERT_TRUE(state.recordStep(TransactionStep::inbound));
    NestableWrite late(state);
    // Refused although the calling thread owns the transaction, because the step has already been
    // recorded.
    EXPECT_FALSE(late.start());
    store.rollbackTransaction();
    // The outer rollback also takes "CC", whose own write had finished: a nested write lasts only
    // if the transaction around it commits.
    EXPECT_EQ(sessionCount(store), 0);
}

TEST(StoreTransactionForms, NestableWriteRunsItsOwnTransactionWhenNoneIsOpen) {
    StoreFixture fixture;
    StoreState& state = fixture.store().state();
    {
        NestableWrite write(state);
        ASSERT_TRUE(write.start());
        EXPECT_FALSE(write.nested());
        ASSERT_TRUE(insertSessionRow(fixture.connection(), "01"));
        // With no outer transaction to join, finishing commits to the file directly.
        EXPECT_TRUE(write.finish());
    }
    {
        NestableWrite write(state);
        ASSERT_TRUE(write.start());
        ASSERT_TRUE(insertSessionRow(fixture.connection(), "02"));
        // Rolls back the write's own transaction, so "02" is lost and the committed count stays at
        // 1.
        write.undo();
    }
    EXPECT_FALSE(sqlTransactionActive(fixture.connection()));
    EXPECT_EQ(committedSessionCount(fixture.file()), 1);
}

TEST(StoreTransactionForms, ReadRunsUnderTheLockOutsideTransactions) {
    StoreFixture fixture;
    StoreState& state = fixture.store().state();
    std::optional<std::int64_t> count;
    // The callback returns nothing, so the result tells whether the read was allowed to run, not
    // what it found.
    EXPECT_TRUE(runReadOutsideTransaction(state, [&](sqlite3* c) {
        count = queryInt(c, "SELECT count(*) FROM crypto_sessions;");
    }));
    // The optional is empty until the callback fills it, so this also fails if the read never ran
    // or its query gave no value.
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(sqlTransactionActive(fixture.connection()));
}

}  // namespace
}  // namespace vesk::runtime::testing
