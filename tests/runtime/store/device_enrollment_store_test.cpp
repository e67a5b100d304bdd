// The device enrolment record, as one table of calls over stored rows: what each call answers and
// what the table holds afterwards. The account is the recipient of the shared test parties.
#include "core/enum_number.h"
#include "runtime/support/test_parties.h"
#include "store_lock_probe.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using EnrollmentState = DeviceEnrollmentState;
using Code = DeviceEnrollmentErrorCode;

// In the expected table contents below, this account appears by its last digit as 5 and the other
// account as 3.
const std::string kAccount = parties::kRecipientUserId;
const std::string kOtherAccount = parties::kSenderUserId;
const std::string kEnrolledDevice = parties::numberedUuid('4', 9);
// The text before the device value is 13 characters long, so "d1" starts at offset 13 in C++ and
// at position 14 in SQL, where counting starts at 1. Both summaries in this test depend on that
// layout; changing the body means changing both offsets.
const std::string kBody = R"({"deviceId":"d1","platform":"windows"})";
const std::string kOtherBody = R"({"deviceId":"d2","platform":"windows"})";  // one character apart

// The 7 is the revision, and row() writes the same value, so a stored row and a fresh intent match
// unless a test changes the account, body, state or code.
DeviceEnrollmentRecord intent(const std::string& account = kAccount, const std::string& body = kBody) {
    return DeviceEnrollmentRecord{account, kEnrolledDevice, body, EnrollmentState::pending, Code::none, 7};
}

// SQL for one stored row of `account` with the intent's device, body and revision.
std::string row(const std::string& account, int state, int code, const std::string& body = kBody) {
    // The values are pasted into the SQL without escaping, which works because the test bodies
    // contain no single quotes. The state comes before the code.
    return "INSERT INTO runtime_device_enrollment VALUES('" + account + "', '" + kEnrolledDevice + "', '" + body +
           "', " + std::to_string(state) + ", " + std::to_string(code) + ", 7);";
}

// Saves and loads have different status types but are printed as plain numbers, so the same digit
// means different things: a load's 0 is an empty table and its 1 a found record, while a save's 0
// is a pending intent and its 1 a completed one.
template <typename Status>
std::string saidEnrollment(const DeviceEnrollmentResult<Status>& result) {
    std::string text = std::to_string(numberOf(result.status));
    if (!result.reason.empty()) text += " " + result.reason;
    // The bracketed part is added only when a record is returned, so an expected text without it
    // also checks that none was. A record ended in state 3 with code 7 prints as "[d1 3/7]".
    if (result.record) {
        text += " [" + result.record->requestBody.substr(13, 2) + " " + std::to_string(numberOf(result.record->state)) +
                "/" + std::to_string(numberOf(result.record->normalizedErrorCode)) + "]";
    }
    return text;
}
// An update returns a bare status with neither reason nor record, so its expected answers are a
// single number.
std::string saidEnrollment(EnrollmentUpdate status) { return std::to_string(numberOf(status)); }

// One row of the table: the starting rows, the call, and the two texts it must produce. The call
// receives the store as an argument, so the lambdas need no captures.
struct EnrollmentCase {
    const char* name;
    std::string rows;  // stored first, CHECK constraints off
    std::function<std::string(SqliteRuntimeStore&)> call;
    std::string answer;  // status, reason, [the record's device in the body, state/code]
    std::string stored;  // rows as "account's last digit/body's device/state/code"
};

class DeviceEnrollmentStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fixture_ = std::make_unique<StoreFixture>(); }
    static void TearDownTestSuite() { fixture_.reset(); }
    void SetUp() override { ASSERT_EQ(execOnStore(store(), "DELETE FROM runtime_device_enrollment;"), SQLITE_OK); }

    static SqliteRuntimeStore& store() { return fixture_->store(); }
    // Sorting the inner rows makes the text independent of insertion order. group_concat gives
    // NULL over no rows, which coalesce turns into an empty text, while a query that fails shows
    // as "?" and cannot pass for an empty table.
    static std::string stored() {
        return queryText(fixture_->connection(),
                         "SELECT coalesce(group_concat(row, ' '), '') FROM (SELECT substr(account_id, -1) || '/' ||"
                         " substr(request_body, 14, 2) || '/' || state || '/' || normalized_error_code AS row"
                         " FROM runtime_device_enrollment ORDER BY row);")
            .value_or("?");
    }

private:
    inline static std::unique_ptr<StoreFixture> fixture_;
};

TEST_F(DeviceEnrollmentStore, IntentStateAndCodeAreStoredAndReadBack) {
    const std::string pending = row(kAccount, 1, 0);
    // Two INSERT statements in one string. Saves and loads treat rows of two accounts as
    // corruption, whereas an update still changes the row of its own account.
    const std::string twoAccounts = pending + row(kOtherAccount, 1, 0);
    // A save never overwrites here: it answers with the stored record, whether that is pending,
    // ended or in conflict. An update moves a pending row once. From 1/0, the pair (1, 13) keeps
    // it pending with code 13, while (2, 3) is refused and leaves 1/0. After the row has reached
    // 2/0, repeating (2, 0) answers 1 and asking for (3, 6) answers 2, both without a write.
    const std::vector<EnrollmentCase> cases = {
        {"the same intent twice", "",
         [](SqliteRuntimeStore& s) {
             // The second call must answer just like the first and add no second row, so a caller
             // may safely repeat a save.
             return saidEnrollment(s.saveEnrollmentIntent(intent())) + ", " +
                    saidEnrollment(s.saveEnrollmentIntent(intent()));
         },
         "0 [d1 1/0], 0 [d1 1/0]", "5/d1/1/0"},
        {"a body one character different", pending,
         [](SqliteRuntimeStore& s) { return saidEnrollment(s.saveEnrollmentIntent(intent(kAccount, kOtherBody))); },
         "4 enrollment_intent_conflict [d1 1/0]", "5/d1/1/0"},
        {"another account's enrolment is stored", row(kOtherAccount, 1, 0),
         [](SqliteRuntimeStore& s) { return saidEnrollment(s.saveEnrollmentIntent(intent())); },
         "4 enrollment_account_profile_mismatch [d1 1/0]", "3/d1/1/0"},
        {"a save after the intent completed", row(kAccount, 2, 0),
         [](SqliteRuntimeStore& s) { return saidEnrollment(s.saveEnrollmentIntent(intent())); }, "1 [d1 2/0]",
         "5/d1/2/0"},
        {"a save after an ending with code 7", row(kAccount, 3, 7),
         [](SqliteRuntimeStore& s) { return saidEnrollment(s.saveEnrollmentIntent(intent())); },
         "2 device_keys_conflict [d1 3/7]", "5/d1/3/7"},
        {"a save after a rejection", row(kAccount, 4, 12),
         [](SqliteRuntimeStore& s) { return saidEnrollment(s.saveEnrollmentIntent(intent())); },
         "3 authentication_rejected [d1 4/12]", "5/d1/4/12"},
        {"an update to (2, code 3)", pending,
         [](SqliteRuntimeStore& s) { return saidEnrollment(s.updateEnrollmentState(intent(), 2, 3)); }, "3",
         "5/d1/1/0"},
        {"an update to (1, 13) stays pending", pending,
         [](SqliteRuntimeStore& s) { return saidEnrollment(s.updateEnrollmentState(intent(), 1, 13)); }, "0",
         "5/d1/1/13"},
        {"the same outcome again", row(kAccount, 2, 0),
         [](SqliteRuntimeStore& s) { return saidEnrollment(s.updateEnrollmentState(intent(), 2, 0)); }, "1",
         "5/d1/2/0"},
        {"another outcome after leaving pending", row(kAccount, 2, 0),
         [](SqliteRuntimeStore& s) { return saidEnrollment(s.updateEnrollmentState(intent(), 3, 6)); }, "2",
         "5/d1/2/0"},
        {"an update of an intent never saved", "",
         [](SqliteRuntimeStore& s) { return saidEnrollment(s.updateEnrollmentState(intent(), 2, 0)); }, "2", ""},
        {"a load on an empty table", "",
         [](SqliteRuntimeStore& s) { return saidEnrollment(s.loadDeviceEnrollment(kAccount)); }, "0", ""},
        {"a load of the stored enrolment", row(kAccount, 3, 14),
         [](SqliteRuntimeStore& s) { return saidEnrollment(s.loadDeviceEnrollment(kAccount)); }, "1 [d1 3/14]",
         "5/d1/3/14"},
        {"a load for another account", pending,
         [](SqliteRuntimeStore& s) { return saidEnrollment(s.loadDeviceEnrollment(kOtherAccount)); },
         "2 enrollment_account_profile_mismatch", "5/d1/1/0"},
        {"a save over rows of two accounts", twoAccounts,
         [](SqliteRuntimeStore& s) { return saidEnrollment(s.saveEnrollmentIntent(intent())); },
         "5 corrupt_enrollment_record", "3/d1/1/0 5/d1/1/0"},
        {"a load over rows of two accounts", twoAccounts,
         [](SqliteRuntimeStore& s) { return saidEnrollment(s.loadDeviceEnrollment(kAccount)); },
         "2 corrupt_enrollment_record", "3/d1/1/0 5/d1/1/0"},
        {"an update over rows of two accounts changes its own row", twoAccounts,
         [](SqliteRuntimeStore& s) { return saidEnrollment(s.updateEnrollmentState(intent(), 2, 0)); }, "0",
         "3/d1/1/0 5/d1/2/0"},
        {"a code that does not fit its state is a corrupt record", row(kAccount, 2, 7),
         [](SqliteRuntimeStore& s) { return saidEnrollment(s.loadDeviceEnrollment(kAccount)); },
         "2 corrupt_enrollment_record", "5/d1/2/7"},
    };
    for (const EnrollmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp clears the table once per test, so each case must clear it again before storing
        // its own rows.
        ASSERT_EQ(execOnStore(store(), "DELETE FROM runtime_device_enrollment;"), SQLITE_OK);
        // The unchecked path is needed for rows such as state 2 with code 7, which the load is
        // meant to report as corrupt.
        ASSERT_EQ(execUnchecked(store(), c.rows), SQLITE_OK);
        EXPECT_EQ(c.call(store()), c.answer);
        // Checked after every call, including refused ones, so an answer that hides an unwanted
        // write still fails.
        EXPECT_EQ(stored(), c.stored);
    }
}

// The calls go through answerWithoutLock, so argument checks have to stay ahead of any locking in
// the store. Moving one behind the lock would break this test even if the answer stayed the same.
TEST_F(DeviceEnrollmentStore, InvalidArgumentsAnswerWithoutTheLock) {
    DeviceEnrollmentRecord completed = intent();
    // Only a pending record can be saved as an intent; one already marked completed is refused.
    completed.state = EnrollmentState::completed;
    DeviceEnrollmentRecord noRevision = intent();
    // A revision of 0 is refused with the same reason as a wrong state.
    noRevision.revision = 0;
    // The two refused updates differ: 2 with 3 is a state whose code does not fit, while 5 is a
    // state that no stored row in these tests uses. Both answer 3.
    EXPECT_EQ(answerWithoutLock(store(), [] { return saidEnrollment(store().updateEnrollmentState(intent(), 2, 3)); }),
              "3");
    EXPECT_EQ(answerWithoutLock(store(), [] { return saidEnrollment(store().updateEnrollmentState(intent(), 5, 0)); }),
              "3");
    EXPECT_EQ(answerWithoutLock(store(), [&] { return saidEnrollment(store().saveEnrollmentIntent(completed)); }),
              "5 invalid_enrollment_intent");
    EXPECT_EQ(answerWithoutLock(store(), [&] { return saidEnrollment(store().saveEnrollmentIntent(noRevision)); }),
              "5 invalid_enrollment_intent");
    EXPECT_EQ(answerWithoutLock(store(), [] { return saidEnrollment(store().loadDeviceEnrollment("")); }),
              "2 invalid_enrollment_account");
    EXPECT_EQ(stored(), "");
}

TEST_F(DeviceEnrollmentStore, EveryOperationIsRefusedInsideAnExplicitTransaction) {
    // The row is stored before the transaction opens, so the load has something to find and the
    // update something to change. The refusals therefore come from the transaction and not from an
    // empty table.
    ASSERT_EQ(execOnStore(store(), row(kAccount, 1, 0)), SQLITE_OK);
    ASSERT_TRUE(store().beginTransaction("session"));
    EXPECT_EQ(saidEnrollment(store().saveEnrollmentIntent(intent())), "5 enrollment_transaction_failed");
    EXPECT_EQ(saidEnrollment(store().loadDeviceEnrollment(kAccount)), "2 enrollment_load_transaction_open");
    // The update has no reason to return, so an open transaction gives the same 3 as an invalid
    // state and code.
    EXPECT_EQ(saidEnrollment(store().updateEnrollmentState(intent(), 2, 0)), "3");
    store().rollbackTransaction();
    // The row is still pending with code 0, as it was before the transaction.
    EXPECT_EQ(stored(), "5/d1/1/0");
}

}  // namespace
}  // namespace vesk::runtime::testing
