// Crypto sessions by opaque BLOB key, saved only inside the owner's explicit transaction, and the
// one-time prekey consumptions found oldest first and given their successor.
#include "store/store_state.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One store per suite; every test starts with no sessions, envelopes or consumptions.
class CryptoSessionStore : public ::testing::Test {
protected:
    // The fixture lives for the whole suite, so rows written by one test would still be there for
    // the next; SetUp exists to remove them.
    static void SetUpTestSuite() { fixture_ = std::make_unique<StoreFixture>(); }
    static void TearDownTestSuite() { fixture_.reset(); }
    // A failed assertion here makes GoogleTest skip the test body, so no test runs on leftover
    // rows. RowOutsideItsRulesReadsAsCorrupt also calls this directly to empty the tables between
    // its cases.
    void SetUp() override {
        ASSERT_EQ(exec("DELETE FROM crypto_sessions; DELETE FROM local_one_time_prekey_consumptions;"
                       " DELETE FROM inbound_envelopes;"),
                  SQLITE_OK);
    }

    static SqliteRuntimeStore& store() { return fixture_->store(); }
    static sqlite3* connection() { return fixture_->connection(); }
    static const std::filesystem::path& file() { return fixture_->file(); }
    // Passing true for unchecked goes through execUnchecked, which the tests use to plant rows
    // that break the storage rules on purpose.
    static int exec(const std::string& sql, bool unchecked = false) {
        return unchecked ? execUnchecked(store(), sql) : execOnStore(store(), sql);
    }
    // Commits the open transaction; its step is recorded the way a message outcome would be.
    static bool commitWithStep() {
        // The step has to be recorded before the commit, and the && skips the commit when
        // recording is refused. Callers must already have saved the session named in
        // beginTransaction, or the commit itself answers false.
        return store().state().recordStep(TransactionStep::inbound) &&
               store().commitTransaction();
    }

private:
    // The static pointer is shared with the derived prekey suite. GoogleTest runs the suite set-up
    // and tear-down for each suite, so the pointer is filled again after the first suite has reset
    // it.
    inline static std::unique_ptr<StoreFixture> fixture_;
};

// Both records carry a zero byte in the middle, so code that treated them as C strings would cut
// the first one to a single byte. The lengths differ, 3 against 4, so a replaced record cannot
// pass for the old one.
const Bytes kFirstRecord{0x10, 0x00, 0x11};
const Bytes kSecondRecord{0x20, 0x21, 0x00, 0x22};

TEST_F(CryptoSessionStore, NeverSavedKeyIsNotFoundWithAnEmptyOutput) {
    // The output starts non-empty so that the check below proves the load clears it, rather than
    // leaving it untouched.
    Bytes record{0xAA, 0xBB};
    EXPECT_EQ(store().loadCryptoSession("never-saved", record), RecordLoadStatus::none);
    EXPECT_TRUE(record.empty());
    record = {0xCC};
    // An empty key is a refused argument and answers failed, while a valid key without a row
    // answers none. The output is cleared in both cases.
    EXPECT_EQ(store().loadCryptoSession("", record), RecordLoadStatus::failed);
    EXPECT_TRUE(record.empty());
}

TEST_F(CryptoSessionStore, SaveOutsideTheOwnersTransactionWritesNothing) {
    // No transaction is open yet, and the save does not open one of its own: it fails.
    EXPECT_EQ(store().saveCryptoSession("session-a", kFirstRecord), CryptoSessionSave::failed);
    ASSERT_TRUE(store().beginTransaction("session-a"));
    EXPECT_EQ(store().saveCryptoSession("", kFirstRecord), CryptoSessionSave::failed);
    // The key matches the transaction's label here, so only the empty record can cause the
    // refusal, and sessionSaved must stay false even so.
    EXPECT_EQ(store().saveCryptoSession("session-a", Bytes{}), CryptoSessionSave::failed);
    EXPECT_FALSE(store().state().sessionSaved);
    // The rollback would undo anything written since beginTransaction, so the zero count below
    // speaks for the save attempted before it. The two refused saves inside are judged by their
    // answers and by the flag.
    store().rollbackTransaction();
    EXPECT_EQ(sessionCount(store()), 0);
}

TEST_F(CryptoSessionStore, LastSaveInTheTransactionIsWhatCommits) {
    ASSERT_TRUE(store().beginTransaction("session-a"));
    EXPECT_EQ(store().saveCryptoSession("session-a", kFirstRecord), CryptoSessionSave::saved);
    // A second save under the same key replaces the record instead of failing as a duplicate; the
    // committed count of 1 below confirms that no second row was added.
    EXPECT_EQ(store().saveCryptoSession("session-a", kSecondRecord), CryptoSessionSave::saved);
    Bytes inside;
    // Loads run inside the transaction too.
    EXPECT_EQ(store().loadCryptoSession("session-a", inside), RecordLoadStatus::found);
    EXPECT_EQ(inside, kSecondRecord);
    ASSERT_TRUE(commitWithStep());
    // This count is taken from the database path and not through the store, so it checks the
    // commit and not merely the store's own view.
    EXPECT_EQ(committedSessionCount(file()), 1);
    Bytes after;
    EXPECT_EQ(store().loadCryptoSession("session-a", after), RecordLoadStatus::found);
    EXPECT_EQ(after, kSecondRecord);
}

TEST_F(CryptoSessionStore, OnlyTheLabelledSessionSatisfiesTheCommit) {
    ASSERT_TRUE(store().beginTransaction("session-a"));
    // A save under a key other than the transaction's label is accepted, but it does not count as
    // the session this transaction owes.
    EXPECT_EQ(store().saveCryptoSession("session-b", kFirstRecord), CryptoSessionSave::saved);
    // The step is recorded directly, without commitWithStep, so that the absent session-a is the
    // one thing left to stop the commit.
    ASSERT_TRUE(store().state().recordStep(TransactionStep::outbound));
    // A refused commit leaves the transaction open: the save of session-a that follows still
    // works, and the second commit succeeds without the step being recorded again. Both rows are
    // then committed, which gives the count of 2.
    EXPECT_FALSE(store().commitTransaction());
    EXPECT_EQ(sessionCount(store()), 1);  // stored nonetheless
    EXPECT_EQ(store().saveCryptoSession("session-a", kSecondRecord), CryptoSessionSave::saved);
    EXPECT_TRUE(store().commitTransaction());
    EXPECT_EQ(committedSessionCount(file()), 2);
}

// The key is an opaque byte string: bound as a BLOB on load and save, NUL bytes included.
TEST_F(CryptoSessionStore, SessionKeyIsBoundAsABlob) {
    // The quoted literal stores the key as TEXT. SQLite never treats a TEXT value as equal to a
    // BLOB, so a lookup that binds a BLOB misses this row although the bytes are the same.
    ASSERT_EQ(exec("INSERT INTO crypto_sessions(session_key, record) VALUES('text-key', X'01');"), SQLITE_OK);
    Bytes record;
    EXPECT_EQ(store().loadCryptoSession("text-key", record), RecordLoadStatus::none);

    // The explicit length keeps the whole key: 4 bytes of peer, 1 NUL and 6 bytes of device make
    // 11. Without it the string would end at the NUL and hold just "peer".
    const std::string keyWithNul("peer\0device", 11);
    ASSERT_TRUE(store().beginTransaction(keyWithNul));
    EXPECT_EQ(store().saveCryptoSession(keyWithNul, kFirstRecord), CryptoSessionSave::saved);
    ASSERT_TRUE(commitWithStep());  // the label matched the key, NUL byte and all
    // The hexadecimal literal spells the same 11 bytes. For a BLOB, length() counts every byte,
    // while for TEXT it would stop at the NUL and give 4.
    EXPECT_EQ(queryText(connection(), "SELECT typeof(session_key) || length(session_key) FROM crypto_sessions"
                                      " WHERE session_key=X'7065657200646576696365';"),
              "blob11");
    EXPECT_EQ(store().loadCryptoSession(keyWithNul, record), RecordLoadStatus::found);
    EXPECT_EQ(record, kFirstRecord);
    // The part before the NUL is a different key, so a lookup must not match on that prefix.
    EXPECT_EQ(store().loadCryptoSession("peer", record), RecordLoadStatus::none);
}

TEST_F(CryptoSessionStore, StoredRecordThatIsNoSessionStateFailsTheLoad) {
    struct Case {
        const char* name;
        const char* record;
    };
    // Each record is an SQL expression pasted into the INSERT. The first has the right type but no
    // bytes; the other two have the wrong storage class.
    const Case cases[] = {
        {"empty BLOB", "zeroblob(0)"},
        {"TEXT", "'state'"},
        {"INTEGER", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // X'6B' is the single byte of the key "k" loaded below. Deleting first leaves just the
        // current case's row, and the true argument selects the unchecked path.
        ASSERT_EQ(exec(std::string("DELETE FROM crypto_sessions; INSERT INTO crypto_sessions VALUES(X'6B', ") +
                           c.record + ");",
                       true),
                  SQLITE_OK);
        Bytes record{0x01};
        // The row exists, so the answer is failed and not none: a caller can tell a damaged
        // session from one that was never saved.
        EXPECT_EQ(store().loadCryptoSession("k", record), RecordLoadStatus::failed);
        EXPECT_TRUE(record.empty());
    }
}

class CryptoSessionStorePrekeys : public CryptoSessionStore {
protected:
    // The prekey and successor are SQL text rather than numbers, so tests can pass NULL, a quoted
    // string or a value beyond 32 bits.
    static void recordConsumption(const std::string& envelopeId, const std::string& prekeyId,
                                  const std::string& successor = "NULL", bool unchecked = false) {
        recordOneTimePrekeyConsumption(store(), envelopeId, prekeyId, successor, unchecked);
    }
};

TEST_F(CryptoSessionStorePrekeys, OldestConsumptionComesFirst) {
    EXPECT_EQ(store().nextOneTimePrekeyConsumption().status, RecordLoadStatus::none);
    // The envelope recorded first sorts last by name, so an ordering by envelope id would return
    // a-envelope and fail the test.
    recordConsumption("z-envelope", "5");
    recordConsumption("a-envelope", "6");
    OneTimePrekeyConsumptionResult next = store().nextOneTimePrekeyConsumption();
    ASSERT_EQ(next.status, RecordLoadStatus::found);
    EXPECT_EQ(next.consumption->envelopeId, "z-envelope");
    EXPECT_EQ(next.consumption->prekeyId, 5u);
    // A successor stored as NULL reads back as 0, which can stand for "none planned" because 0 is
    // refused as a real successor.
    EXPECT_EQ(next.consumption->successorPrekeyId, 0u);
    EXPECT_TRUE(next.reason.empty());

    ASSERT_EQ(exec("DELETE FROM local_one_time_prekey_consumptions WHERE envelope_id='z-envelope';"), SQLITE_OK);
    next = store().nextOneTimePrekeyConsumption();
    ASSERT_EQ(next.status, RecordLoadStatus::found);
    EXPECT_EQ(next.consumption->envelopeId, "a-envelope");

    // A missing consumption is an ordinary answer and not an error, so the reason stays empty.
    const OneTimePrekeyConsumptionResult absent = store().loadOneTimePrekeyConsumption("z-envelope");
    EXPECT_EQ(absent.status, RecordLoadStatus::none);
    EXPECT_FALSE(absent.consumption.has_value());
    EXPECT_TRUE(absent.reason.empty());
}

TEST_F(CryptoSessionStorePrekeys, SuccessorReachesEveryConsumptionOfThePrekey) {
    recordConsumption("e1", "5");
    recordConsumption("e2", "5");
    recordConsumption("e3", "6");
    struct Case {
        const char* name;
        const char* envelope;
        std::uint32_t prekey;
        std::uint32_t successor;
        bool accepted;
    };
    // The order matters. The refused calls come first, then e1 plans 9 for prekey 5, and last e2
    // plans 11 for the same prekey. Had a refused call written its successor to e3, the final
    // check of 0 there would fail.
    const Case cases[] = {
        {"successor equal to the prekey", "e1", 5, 5, false},
        {"prekey 0", "e1", 0, 9, false},
        {"successor 0", "e1", 5, 0, false},
        {"empty envelope", "", 5, 9, false},
        {"envelope consumed another prekey", "e3", 5, 9, false},
        {"envelope without consumption", "e9", 5, 9, false},
        {"planned", "e1", 5, 9, true},
        {"planned again, replaced", "e2", 5, 11, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store().setOneTimePrekeySuccessor(c.envelope, c.prekey, c.successor), c.accepted);
    }
    // The value 11 was set through e2 yet shows on e1 too, replacing 9, because both envelopes
    // consumed prekey 5. e3 consumed prekey 6 and keeps no successor.
    EXPECT_EQ(store().loadOneTimePrekeyConsumption("e1").consumption->successorPrekeyId, 11u);
    EXPECT_EQ(store().loadOneTimePrekeyConsumption("e2").consumption->successorPrekeyId, 11u);
    EXPECT_EQ(store().loadOneTimePrekeyConsumption("e3").consumption->successorPrekeyId, 0u);
}

TEST_F(CryptoSessionStorePrekeys, RowOutsideItsRulesReadsAsCorrupt) {
    struct Case {
        const char* name;
        const char* prekey;
        const char* successor;
    };
    // 4294967296 is 2 to the power 32, one more than a 32-bit id can hold; cut down to 32 bits it
    // would become 0. A stored successor of 0 is corrupt as well, since NULL is how "none" is
    // stored.
    const Case cases[] = {
        {"successor equal to the prekey", "5", "5"},
        {"prekey 0", "0", "NULL"},
        {"prekey above 32 bits", "4294967296", "NULL"},
        {"successor above 32 bits", "5", "4294967296"},
        {"successor 0", "5", "0"},
        {"prekey stored as TEXT", "'five'", "NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        recordConsumption("e1", c.prekey, c.successor, true);
        // Both ways of reading, by envelope and oldest first, must report the same corruption and
        // hand out no partial consumption.
        for (const OneTimePrekeyConsumptionResult& result :
             {store().loadOneTimePrekeyConsumption("e1"), store().nextOneTimePrekeyConsumption()}) {
            EXPECT_EQ(result.status, RecordLoadStatus::failed);
            EXPECT_EQ(result.reason, "one_time_prekey_intent_corrupt");
            EXPECT_FALSE(result.consumption.has_value());
        }
    }
}

TEST_F(CryptoSessionStorePrekeys, ReadsAndSuccessorRefusedInsideAnExplicitTransaction) {
    recordConsumption("e1", "5");
    EXPECT_EQ(store().loadOneTimePrekeyConsumption("").reason, "invalid_one_time_prekey_envelope_id");
    ASSERT_TRUE(store().beginTransaction("session-a"));
    // The row for e1 exists, so the refusal comes from the open transaction alone.
    EXPECT_EQ(store().loadOneTimePrekeyConsumption("e1").reason, "one_time_prekey_transaction_open");
    EXPECT_EQ(store().nextOneTimePrekeyConsumption().reason, "one_time_prekey_transaction_open");
    EXPECT_FALSE(store().setOneTimePrekeySuccessor("e1", 5, 9));
    store().rollbackTransaction();
    // The refused call left no successor behind, and the same call is accepted once the
    // transaction has ended.
    EXPECT_EQ(store().loadOneTimePrekeyConsumption("e1").consumption->successorPrekeyId, 0u);
    EXPECT_TRUE(store().setOneTimePrekeySuccessor("e1", 5, 9));
}

}  // namespace
}  // namespace vesk::runtime::testing
