// Remote identity trust rows and session identity bindings, as one table of calls over stored
// rows: what each call answers and what both tables hold afterwards. The remote user is the
// sender of the shared test parties.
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

using parties::kSenderDeviceId;
using parties::kSenderSecurityId;
using Trust = RemoteIdentityTrustState;

// Its last two digits are "06", which is how stored() shows this device; the sender's first device
// appears as "04".
const std::string kSecondDevice = parties::numberedUuid('4', 6);

// Turns an answer into text so that calls with different result types fit the one signature in
// IdentityCase. A reason is appended after a space; without one the number stands alone, so an
// unexpected reason makes the comparison fail too.
template <typename Enum>
std::string saidIdentity(Enum answer, std::string_view reason = {}) {
    std::string text = std::to_string(numberOf(answer));
    if (!reason.empty()) text += " " + std::string(reason);
    return text;
}
// Calls that answer with a bool choose this overload, because a plain function is preferred to an
// equally good template.
std::string saidIdentity(bool answer) { return answer ? "true" : "false"; }

RemoteIdentityRecord record(const std::string& device, const std::string& key, Trust state, std::uint64_t revision,
                            const std::string& user = kSenderSecurityId) {
    return RemoteIdentityRecord{user, device, key, state, revision};
}

// The defaults form a valid pair, active with no reason. Tests of mismatched pairs must pass both
// values, since an active binding with a reason and a blocked one without are both refused.
SessionIdentityBinding binding(const std::string& sessionKey, const std::string& key, std::uint64_t revision,
                               SessionBindingState state = SessionBindingState::active,
                               BindingBlockReason reason = BindingBlockReason::none) {
    return SessionIdentityBinding{sessionKey, kSenderSecurityId, kSenderDeviceId, key, revision, state, reason};
}

// SQL for one stored trust row of the sender (device "04" or "06"), values as SQL literals.
std::string trustRow(const std::string& device, const std::string& key, const std::string& state,
                     const std::string& revision) {
    // Key, state and revision are inserted without added quotes, so the caller decides their SQL
    // type. That is how a case can store the text 'one' in the state column.
    return "INSERT INTO remote_identity_trust VALUES('" + std::string(kSenderSecurityId) + "', '" + device + "', " +
           key + ", " + state + ", " + revision + ");";
}
// The usual starting row: key-a, state verified, revision 4. In the expected texts it reads
// 04/key-a/1/4.
const std::string kTrustA = trustRow(kSenderDeviceId, "'key-a'", "1", "4");

// SQL for one binding of the sender's first device, session key stored as a BLOB.
std::string bindingRow(const std::string& sessionKey, int revision, int state, int reason) {
    // The cast matters because SQLite never treats a TEXT value as equal to a BLOB. A key stored
    // as text would not be found by a lookup that binds bytes.
    return "INSERT INTO session_identity_binding VALUES(CAST('" + sessionKey + "' AS BLOB), '" +
           std::string(kSenderSecurityId) + "', '" + kSenderDeviceId + "', 'key-a', " + std::to_string(revision) +
           ", " + std::to_string(state) + ", " + std::to_string(reason) + ");";
}

// One row of the table-driven tests. run() stores the rows, makes the call, and compares first the
// answer and then the contents of both tables, so a refused call is also checked for having left
// the data alone.
struct IdentityCase {
    const char* name;
    std::string rows;  // stored first, CHECK constraints off
    std::function<std::string(SqliteRuntimeStore&)> call;
    std::string answer;
    // Afterwards: trust rows as "device/key/state/revision" (device by its last two digits), then
    // bindings as "session/revision/state/reason".
    std::string stored;
};

// One store serves the whole suite, created before the first test and released after the last.
// Independence between tests and between cases therefore rests on emptying both tables, not on a
// fresh database.
class RemoteIdentityStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fixture_ = std::make_unique<StoreFixture>(); }
    static void TearDownTestSuite() { fixture_.reset(); }
    void SetUp() override {
        // Bindings are deleted before the trust rows they depend on; a binding cannot even be
        // inserted without one, as a case below shows.
        ASSERT_EQ(execOnStore(store(), "DELETE FROM session_identity_binding; DELETE FROM remote_identity_trust;"),
                  SQLITE_OK);
    }

    static SqliteRuntimeStore& store() { return fixture_->store(); }
    // Prints both tables as one line, trust rows first, then " | ", then bindings, each group
    // sorted by its text. With one trust row and one binding that gives "04/key-a/1/4 | s1/5/0/0".
    static std::string stored() {
        // group_concat over no rows is NULL, and joining NULL to text makes the whole result NULL.
        // The coalesce calls turn an empty table into an empty string, so two empty tables read "
        // | ". The fallback "?" matches none of the expected texts.
        return queryText(fixture_->connection(),
                         "SELECT coalesce((SELECT group_concat(row, ' ') FROM (SELECT substr(remote_device_id, -2)"
                         " || '/' || identity_public_key || '/' || state || '/' || revision AS row"
                         " FROM remote_identity_trust ORDER BY row)), '') || ' | ' || coalesce((SELECT"
                         " group_concat(row, ' ') FROM (SELECT CAST(session_key AS TEXT) || '/' ||"
                         " authorized_trust_revision || '/' || state || '/' || block_reason AS row"
                         " FROM session_identity_binding ORDER BY row)), '');")
            .value_or("?");
    }
    // The cases share nothing: both tables are emptied before each one, so cases can be added or
    // moved without affecting their neighbours.
    static void run(const std::vector<IdentityCase>& cases) {
        for (const IdentityCase& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_EQ(execOnStore(store(), "DELETE FROM session_identity_binding; DELETE FROM remote_identity_trust;"),
                      SQLITE_OK);
            // CHECK constraints are off because some cases start from rows the schema may refuse,
            // such as a revision of 0. The call under test comes after this and runs on the store
            // itself.
            ASSERT_EQ(execUnchecked(store(), c.rows), SQLITE_OK);
            EXPECT_EQ(c.call(store()), c.answer);
            EXPECT_EQ(stored(), c.stored);
        }
    }

private:
    inline static std::unique_ptr<StoreFixture> fixture_;
};

// Saving never overwrites: it adds a row or leaves the existing one as it is. Changing a stored
// row goes through replaceRemoteIdentityKey, which takes the new record together with the key and
// revision the caller believes are stored, and writes only if both still hold.
TEST_F(RemoteIdentityStore, TrustRowsAreInsertedOnceAndReplacedByCompareAndSet) {
    // A and B describe the same device and differ in the key alone, so moving from one to the
    // other is a key change and not a second device.
    const auto A = [](Trust state, std::uint64_t revision) { return record(kSenderDeviceId, "key-a", state, revision); };
    const auto B = [](Trust state, std::uint64_t revision) { return record(kSenderDeviceId, "key-b", state, revision); };
    run({
        {"a first save inserts", "",
         [&](SqliteRuntimeStore& s) { return saidIdentity(s.saveRemoteIdentityTrust(A(Trust::verified, 4))); },
         saidIdentity(TrustRowInsert::inserted), "04/key-a/1/4 | "},
        {"a repeated save leaves key, state and revision", kTrustA,
         [&](SqliteRuntimeStore& s) { return saidIdentity(s.saveRemoteIdentityTrust(B(Trust::revoked, 9))); },
         saidIdentity(TrustRowInsert::notInserted), "04/key-a/1/4 | "},
        {"the first device of a user is inserted if absent", "",
         [&](SqliteRuntimeStore& s) {
             return saidIdentity(s.insertRemoteIdentityTrustIfAbsent(A(Trust::unverified, 1)));
         },
         saidIdentity(TrustRowInsert::inserted), "04/key-a/0/1 | "},
        {"a second device of a known user is not inserted if absent", kTrustA,
         [](SqliteRuntimeStore& s) {
             // This device has no row of its own, yet nothing is inserted: the condition is that
             // the user has no trust row at all, and key-a of the first device already breaks it.
             return saidIdentity(
                 s.insertRemoteIdentityTrustIfAbsent(record(kSecondDevice, "key-c", Trust::unverified, 1)));
         },
         saidIdentity(TrustRowInsert::notInserted), "04/key-a/1/4 | "},
        {"the save adds that second device", kTrustA,
         [](SqliteRuntimeStore& s) {
             // The same record as in the case before, but the plain save looks at the device. It
             // is added beside the first one, and both rows remain.
             return saidIdentity(s.saveRemoteIdentityTrust(record(kSecondDevice, "key-c", Trust::unverified, 1)));
         },
         saidIdentity(TrustRowInsert::inserted), "04/key-a/1/4 06/key-c/0/1 | "},
        {"a replacement with the right expectations raises the revision", kTrustA,
         [&](SqliteRuntimeStore& s) {
             // The stored row matches the expected key-a at revision 4, so it becomes key-b at 5.
             // The new revision is one above the expected one; a jump from 4 to 6 is refused in
             // the test on invalid arguments.
             return saidIdentity(s.replaceRemoteIdentityKey(B(Trust::verified, 5), "key-a", 4));
         },
         saidIdentity(RemoteIdentityKeyReplace::replaced), "04/key-b/1/5 | "},
        {"repeating a replacement that changed the key", trustRow(kSenderDeviceId, "'key-b'", "1", "5"),
         [&](SqliteRuntimeStore& s) {
             // The replacement has already happened, so both key and revision differ from what is
             // expected. The answer is keyMoved, which shows that the key is compared before the
             // revision. A caller who retries must not read this as a plain failure.
             return saidIdentity(s.replaceRemoteIdentityKey(B(Trust::verified, 5), "key-a", 4));
         },
         saidIdentity(RemoteIdentityKeyReplace::keyMoved), "04/key-b/1/5 | "},
        {"repeating a replacement that changed only the state", trustRow(kSenderDeviceId, "'key-a'", "2", "5"),
         [&](SqliteRuntimeStore& s) {
             // Here the key is unchanged, so the first comparison passes and the revision gives it
             // away: 5 is stored while 4 is expected.
             return saidIdentity(s.replaceRemoteIdentityKey(A(Trust::revoked, 5), "key-a", 4));
         },
         saidIdentity(RemoteIdentityKeyReplace::revisionMoved), "04/key-a/2/5 | "},
        {"a stale expected revision", trustRow(kSenderDeviceId, "'key-a'", "1", "7"),
         [&](SqliteRuntimeStore& s) {
             // The row has moved on to revision 7 by other means. Writing revision 5 over it would
             // take the revision backwards, so the row stays as it is.
             return saidIdentity(s.replaceRemoteIdentityKey(B(Trust::verified, 5), "key-a", 4));
         },
         saidIdentity(RemoteIdentityKeyReplace::revisionMoved), "04/key-a/1/7 | "},
        {"a stale expected revision against a row pending verification",
         trustRow(kSenderDeviceId, "'key-a'", "3", "7"),
         [&](SqliteRuntimeStore& s) {
             // Differs from the case before in the stored state alone, 3 instead of 1. The answer
             // changes from revisionMoved to failed, so callers cannot count on learning about a
             // stale revision when the row is pending verification.
             return saidIdentity(s.replaceRemoteIdentityKey(B(Trust::verified, 5), "key-a", 4));
         },
         saidIdentity(RemoteIdentityKeyReplace::failed), "04/key-a/3/7 | "},
        {"a replacement of a device without trust", "",
         [&](SqliteRuntimeStore& s) {
             // A replacement does not fall back to inserting; the tables are still empty
             // afterwards.
             return saidIdentity(s.replaceRemoteIdentityKey(B(Trust::verified, 5), "key-a", 4));
         },
         saidIdentity(RemoteIdentityKeyReplace::notFound), " | "},
        {"a trust row is read back", kTrustA,
         [&](SqliteRuntimeStore& s) {
             // The record passed in says unverified at revision 0, and the stored row is still
             // found: state and revision in the argument are not part of the lookup. The result
             // carries the stored values, verified and 4.
             const RemoteIdentityLoadResult r = s.loadRemoteIdentityTrust(A(Trust::unverified, 0));
             return r.record == A(Trust::verified, 4) ? saidIdentity(r.status, r.reason) : "wrong record";
         },
         saidIdentity(RecordLoadStatus::found), "04/key-a/1/4 | "},
        {"a state stored as text is a corrupt trust row", trustRow(kSenderDeviceId, "'key-a'", "'one'", "4"),
         [&](SqliteRuntimeStore& s) {
             // Read as an integer, the text 'one' would give 0, which is the number of the
             // unverified state. The load has to look at the stored type to report a corrupt row
             // instead of an ordinary unverified identity.
             const RemoteIdentityLoadResult r = s.loadRemoteIdentityTrust(A(Trust::unverified, 0));
             return r.record ? "record" : saidIdentity(r.status, r.reason);
         },
         saidIdentity(RecordLoadStatus::failed, "corrupt_trust_record"), "04/key-a/one/4 | "},
        {"a revision of 0 is a corrupt trust row", trustRow(kSenderDeviceId, "'key-a'", "1", "0"),
         [&](SqliteRuntimeStore& s) {
             // Revision 0 is refused on reading as well, so a damaged row cannot become the
             // starting point of a later compare and set.
             const RemoteIdentityLoadResult r = s.loadRemoteIdentityTrust(A(Trust::unverified, 0));
             return saidIdentity(r.status, r.reason);
         },
         saidIdentity(RecordLoadStatus::failed, "corrupt_trust_record"), "04/key-a/1/0 | "},
    });
}

TEST_F(RemoteIdentityStore, BindingsAreInsertedAdvancedAndBlocked) {
    // The usual starting point: the trust row plus session s1 bound at revision 5, active and
    // without a reason.
    const std::string bound = kTrustA + bindingRow("s1", 5, 0, 0);
    // Advancing never lowers a revision: 3 becomes 5, while 4 offered to a binding at 5 is
    // answered with true and changes nothing. The key must match, or the answer is false.
    // Advancing leaves state and reason alone, and blocking leaves the revision alone, so a
    // blocked binding can move from 3 to 5 and still be blocked.
    run({
        {"a binding is inserted under its device's trust", kTrustA,
         [](SqliteRuntimeStore& s) { return saidIdentity(s.insertSessionIdentityBinding(binding("s1", "key-a", 3))); },
         saidIdentity(BindingInsert::inserted), "04/key-a/1/4 | s1/3/0/0"},
        {"a second binding of the session key leaves the first", bound,
         [](SqliteRuntimeStore& s) {
             // The second binding differs in key, revision, state and reason, and none of it
             // reaches the stored row. In particular an insert cannot be used to block a session
             // that is already bound.
             return saidIdentity(s.insertSessionIdentityBinding(
                 binding("s1", "key-b", 9, SessionBindingState::blocked, BindingBlockReason::identityChanged)));
         },
         saidIdentity(BindingInsert::alreadyBound), "04/key-a/1/4 | s1/5/0/0"},
        {"a binding without a trust row", "",
         [](SqliteRuntimeStore& s) { return saidIdentity(s.insertSessionIdentityBinding(binding("s1", "key-a", 3))); },
         saidIdentity(BindingInsert::failed), " | "},
        {"3 advances to 5", kTrustA + bindingRow("s1", 3, 0, 0),
         [](SqliteRuntimeStore& s) { return saidIdentity(s.advanceBindingTrustRevision("s1", "key-a", 5)); },
         saidIdentity(true), "04/key-a/1/4 | s1/5/0/0"},
        {"5 again stays 5", bound,
         [](SqliteRuntimeStore& s) { return saidIdentity(s.advanceBindingTrustRevision("s1", "key-a", 5)); },
         saidIdentity(true), "04/key-a/1/4 | s1/5/0/0"},
        {"4 stays 5", bound,
         [](SqliteRuntimeStore& s) { return saidIdentity(s.advanceBindingTrustRevision("s1", "key-a", 4)); },
         saidIdentity(true), "04/key-a/1/4 | s1/5/0/0"},
        {"another key does not advance", kTrustA + bindingRow("s1", 3, 0, 0),
         [](SqliteRuntimeStore& s) { return saidIdentity(s.advanceBindingTrustRevision("s1", "key-b", 5)); },
         saidIdentity(false), "04/key-a/1/4 | s1/3/0/0"},
        {"a blocked binding advances too", kTrustA + bindingRow("s1", 3, 1, 2),
         [](SqliteRuntimeStore& s) { return saidIdentity(s.advanceBindingTrustRevision("s1", "key-a", 5)); },
         saidIdentity(true), "04/key-a/1/4 | s1/5/1/2"},
        {"a device's usable and blocked bindings are all blocked", bound + bindingRow("s2", 5, 1, 1),
         [](SqliteRuntimeStore& s) {
             // s2 was already blocked with reason 1 and takes reason 3 as well, so afterwards all
             // bindings of the device carry the latest reason.
             return saidIdentity(s.blockRemoteDeviceBindings(kSenderSecurityId, kSenderDeviceId, 3));
         },
         saidIdentity(true), "04/key-a/1/4 | s1/5/1/3 s2/5/1/3"},
        {"a malformed binding stops the device's block", bound + bindingRow("s2", 5, 0, 3),
         [](SqliteRuntimeStore& s) {
             // s2 is active but has reason 3, which is not a valid pair. The healthy s1 stays
             // active too: the block applies to all bindings of the device or to none, and false
             // tells the caller that nothing was blocked.
             return saidIdentity(s.blockRemoteDeviceBindings(kSenderSecurityId, kSenderDeviceId, 3));
         },
         saidIdentity(false), "04/key-a/1/4 | s1/5/0/0 s2/5/0/3"},
        {"a device without bindings is blocked at once", kTrustA,
         [](SqliteRuntimeStore& s) {
             // No bindings means nothing is left to block, so the answer is true. Blocking a
             // single session that has no binding answers false instead; the two calls treat
             // absence differently.
             return saidIdentity(s.blockRemoteDeviceBindings(kSenderSecurityId, kSenderDeviceId, 3));
         },
         saidIdentity(true), "04/key-a/1/4 | "},
        {"an active binding is blocked", bound,
         [](SqliteRuntimeStore& s) { return saidIdentity(s.blockSessionIdentityBinding("s1", 2)); }, saidIdentity(true),
         "04/key-a/1/4 | s1/5/1/2"},
        {"a blocked binding takes the new reason", kTrustA + bindingRow("s1", 5, 1, 2),
         [](SqliteRuntimeStore& s) { return saidIdentity(s.blockSessionIdentityBinding("s1", 5)); }, saidIdentity(true),
         "04/key-a/1/4 | s1/5/1/5"},
        {"blocking a session without a binding", kTrustA,
         [](SqliteRuntimeStore& s) { return saidIdentity(s.blockSessionIdentityBinding("s1", 2)); },
         saidIdentity(false), "04/key-a/1/4 | "},
        {"a binding is read back", kTrustA + bindingRow("s1", 5, 1, 4),
         [](SqliteRuntimeStore& s) {
             const SessionIdentityBindingLoadResult r = s.loadSessionIdentityBinding("s1");
             // State 1 and reason 4 in the stored row come back as blocked and revisionRollback.
             // The text "wrong binding" cannot equal the expected answer, so a mismatch in any
             // field fails the case.
             return r.binding == binding("s1", "key-a", 5, SessionBindingState::blocked,
                                         BindingBlockReason::revisionRollback)
                        ? saidIdentity(r.status, r.reason)
                        : "wrong binding";
         },
         saidIdentity(RecordLoadStatus::found), "04/key-a/1/4 | s1/5/1/4"},
        {"state 0 with reason 3 is a corrupt binding", kTrustA + bindingRow("s1", 5, 0, 3),
         [](SqliteRuntimeStore& s) {
             // An active binding must have reason 0. The pair is reported as corrupt rather than
             // read as active, which would drop the sign that something had blocked it.
             const SessionIdentityBindingLoadResult r = s.loadSessionIdentityBinding("s1");
             return r.binding ? "binding" : saidIdentity(r.status, r.reason);
         },
         saidIdentity(RecordLoadStatus::failed, "corrupt_binding_record"), "04/key-a/1/4 | s1/5/0/3"},
    });
}

// Invalid arguments are answered before the store lock is taken: another thread holds it.
TEST_F(RemoteIdentityStore, InvalidArgumentsAnswerWithoutTheLock) {
    // This is 2 to the power 63, one more than the largest signed 64-bit integer. It has 19 digits
    // like that largest value, so counting digits is not enough to reject it.
    const std::string aboveMax = "9223372036854775808";
    // Each call breaks one rule: a user id with a leading zero or out of range, a state and reason
    // that do not belong together, a new revision that skips one, a block reason outside 1 to 5,
    // or a revision of 0.
    const std::vector<std::pair<const char*, std::function<std::string()>>> calls = {
        {"load of user 0123", [] { return saidIdentity(store().loadRemoteIdentityTrust(record(kSenderDeviceId, "", Trust::verified, 0, "0123")).status); }},
        {"save of 19 digits above the largest", [&] { return saidIdentity(store().saveRemoteIdentityTrust(record(kSenderDeviceId, "k", Trust::verified, 1, aboveMax))); }},
        {"insert of user 0123", [] { return saidIdentity(store().insertRemoteIdentityTrustIfAbsent(record(kSenderDeviceId, "k", Trust::verified, 1, "0123"))); }},
        {"binding state 1 reason 0", [] { return saidIdentity(store().insertSessionIdentityBinding(binding("s1", "k", 1, SessionBindingState::blocked, BindingBlockReason::none))); }},
        {"binding state 0 reason 2", [] { return saidIdentity(store().insertSessionIdentityBinding(binding("s1", "k", 1, SessionBindingState::active, BindingBlockReason::identityChanged))); }},
        {"replace expecting 4 with 6", [] { return saidIdentity(store().replaceRemoteIdentityKey(record(kSenderDeviceId, "k", Trust::verified, 6), "key-a", 4)); }},
        {"block reason 0", [] { return saidIdentity(store().blockSessionIdentityBinding("s1", 0)); }},
        {"block reason 6", [] { return saidIdentity(store().blockSessionIdentityBinding("s1", 6)); }},
        {"block device reason 6", [] { return saidIdentity(store().blockRemoteDeviceBindings(kSenderSecurityId, kSenderDeviceId, 6)); }},
        {"advance to 0", [] { return saidIdentity(store().advanceBindingTrustRevision("s1", "k", 0)); }},
    };
    // Matched to the calls by position, so a call added or moved above needs the same change here.
    const std::vector<std::string> answers = {
        saidIdentity(RecordLoadStatus::failed), saidIdentity(TrustRowInsert::failed),
        saidIdentity(TrustRowInsert::failed), saidIdentity(BindingInsert::failed), saidIdentity(BindingInsert::failed),
        saidIdentity(RemoteIdentityKeyReplace::failed), saidIdentity(false), saidIdentity(false), saidIdentity(false),
        saidIdentity(false)};
    // Session s1 and the sender's device exist, so the refusals cannot be explained by missing
    // rows.
    ASSERT_EQ(execOnStore(store(), kTrustA + bindingRow("s1", 5, 0, 0)), SQLITE_OK);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].first);
        EXPECT_EQ(answerWithoutLock(store(), calls[i].second), answers[i]);
    }
    // Shows that none of the refused calls wrote anything, which the answers alone would not
    // prove.
    EXPECT_EQ(stored(), "04/key-a/1/4 | s1/5/0/0");
    // The status checked above would be the same for any failure; the reason shows that the key
    // was rejected before a row was looked for.
    EXPECT_EQ(store().loadRemoteIdentityTrust(record(kSenderDeviceId, "", Trust::verified, 0, "0123")).reason,
              "invalid_trust_key");
}

// Writes are refused inside an explicit transaction; the loads read inside it.
TEST_F(RemoteIdentityStore, WritesAreRefusedInsideAnExplicitTransaction) {
    ASSERT_EQ(execOnStore(store(), kTrustA + bindingRow("s1", 5, 0, 0)), SQLITE_OK);
    // Each write below would be acceptable outside the transaction: the second device is new, the
    // replacement expects the stored key-a at 4, and s1 has an active binding. The open
    // transaction is thus what makes them fail.
    ASSERT_TRUE(store().beginTransaction("s1"));
    EXPECT_EQ(store().saveRemoteIdentityTrust(record(kSecondDevice, "k", Trust::verified, 1)), TrustRowInsert::failed);
    EXPECT_EQ(store().replaceRemoteIdentityKey(record(kSenderDeviceId, "k", Trust::verified, 5), "key-a", 4),
              RemoteIdentityKeyReplace::failed);
    EXPECT_FALSE(store().blockSessionIdentityBinding("s1", 2));
    EXPECT_FALSE(store().advanceBindingTrustRevision("s1", "key-a", 6));
    // Reading inside the transaction is allowed, so code that has begun one can still check trust
    // and binding. The direct relation and recovery reads, by contrast, refuse to run in that
    // situation.
    EXPECT_EQ(store().loadRemoteIdentityTrust(record(kSenderDeviceId, "", Trust::verified, 0)).status,
              RecordLoadStatus::found);
    EXPECT_EQ(store().loadSessionIdentityBinding("s1").status, RecordLoadStatus::found);
    store().rollbackTransaction();
    EXPECT_EQ(stored(), "04/key-a/1/4 | s1/5/0/0");
}

}  // namespace
}  // namespace vesk::runtime::testing
