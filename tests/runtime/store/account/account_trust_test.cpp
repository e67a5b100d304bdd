// Trust snapshots of other accounts: their invariants, the revision and key-retention rules of a
// save, the record bound, corrupt storage, and dismissing notices.
#include "account_store_fixture.h"

#include "account/account_trust.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using SecurityStatus = AccountSecurityStatus;

// The raw SQL in CorruptStorageFailsTheWholeTransaction spells this id as '1001', so the two must
// change together.
constexpr const char* kTrustSecurityId = "1001";

// A public point whose bytes differ per generation and per variant.
SensitiveBytes publicPoint(std::int32_t generation, std::uint8_t variant) {
    // Only the length and the leading 0x04, the mark of an uncompressed point, are made right; the
    // rest is a pattern and not a real curve point.
    std::vector<std::uint8_t> bytes(kAccountPublicKeyBytes);
    bytes[0] = 0x04;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        // The cast keeps the low 8 bits. For i = 1, generation 1 with variant 0 gives 31 + 0 + 1 =
        // 32, generation 2 gives 63, and generation 1 with variant 9 gives 31 + 63 + 1 = 95.
        bytes[i] = static_cast<std::uint8_t>(generation * 31 + variant * 7 + i);
    }
    return SensitiveBytes(std::move(bytes));
}

constexpr auto kAcceptedState = AccountKeyState::accepted;
// Case names and comments below use the numbers instead: confirmed is state 2 and revoked is state
// 3.
constexpr auto kConfirmed = AccountKeyState::confirmed;
constexpr auto kRevoked = AccountKeyState::revoked;

// The signing key uses variant + 100, so the two keys of a generation differ and a store that
// swapped them would be noticed. Passing another variant changes both keys but keeps the
// generation.
AccountSecurityKey key(std::int32_t generation, AccountKeyState state = kConfirmed, std::uint8_t variant = 0) {
    return AccountSecurityKey{generation, publicPoint(generation, variant), publicPoint(generation, variant + 100),
                              state};
}

// A record of kUserA with active keys 1..highWater, all in state 2.
AccountTrustSnapshot trustSnapshot(std::int64_t revision, std::int32_t highWater) {
    AccountTrustSnapshot s;
    s.userId = kUserA;
    s.securityId = kTrustSecurityId;
    s.revision = revision;
    s.highWater = static_cast<std::uint32_t>(highWater);
    // Generation g lands at index g - 1; tests rely on this when they edit keys[0] for generation
    // 1 or keys[3] for generation 4. A high water of 0 gives no keys.
    for (std::int32_t g = 1; g <= highWater; ++g) s.keys.push_back(key(g));
    return s;
}

TEST(AccountTrustSnapshotRules, Invariants) {
    struct Case {
        std::string name;
        std::function<void(AccountTrustSnapshot&)> change;
        bool valid;
    };
    // Each change is applied to a valid snapshot with keys 1..3 and high water 3, and the refused
    // ones are meant to break one rule while leaving the others intact.
    const Case cases[] = {
        {"keys 1..3, high water 3", [](AccountTrustSnapshot&) {}, true},
        {"high water above the largest key", [](AccountTrustSnapshot& s) { s.highWater = 4; }, false},
        {"pending key above the high water", [](AccountTrustSnapshot& s) { s.pendingKey = key(4, kAcceptedState); },
         true},
        {"pending key at the high water", [](AccountTrustSnapshot& s) { s.pendingKey = key(3, kAcceptedState); },
         false},
        {"pending key in state 2", [](AccountTrustSnapshot& s) { s.pendingKey = key(4, kConfirmed); }, false},
        {"pending key not a point", [](AccountTrustSnapshot& s) {
             // Generation 4 and its state are acceptable for a pending key, so only the signing
             // key assigned next is at fault: right length, wrong leading byte.
             s.pendingKey = key(4, kAcceptedState);
             s.pendingKey->signingKey = SensitiveBytes(std::vector<std::uint8_t>(65, 0x02));
         }, false},
        {"keys in any order", [](AccountTrustSnapshot& s) { std::swap(s.keys[0], s.keys[2]); }, true},
        {"two keys of one generation", [](AccountTrustSnapshot& s) { s.keys[0] = key(2); }, false},
        {"generation 0", [](AccountTrustSnapshot& s) { s.keys[0] = key(0); }, false},
        // Numbers outside the key states.
        {"key state 0", [](AccountTrustSnapshot& s) { s.keys[0].state = static_cast<AccountKeyState>(0); }, false},
        {"key state 4", [](AccountTrustSnapshot& s) { s.keys[0].state = static_cast<AccountKeyState>(4); }, false},
        {"compressed point", [](AccountTrustSnapshot& s) {
             s.keys[1].encryptionKey = SensitiveBytes(std::vector<std::uint8_t>(65, 0x02));
         }, false},
        {"64-byte key", [](AccountTrustSnapshot& s) {
             // The leading byte is right and the length is one short, the opposite of the
             // compressed-point case.
             s.keys[1].signingKey = SensitiveBytes(std::vector<std::uint8_t>(64, 0x04));
         }, false},
        {"notices in order", [](AccountTrustSnapshot& s) {
             // The allowed order is dismissed <= notice <= baseline <= high water, here 2 <= 2 <=
             // 3 <= 3. The three cases after this one break one link each.
             s.noticeBaseline = 3;
             s.notice = 2;
             s.dismissed = 2;
         }, true},
        {"baseline above the high water", [](AccountTrustSnapshot& s) { s.noticeBaseline = 4; }, false},
        {"notice above the baseline", [](AccountTrustSnapshot& s) { s.notice = 1; }, false},
        {"dismissed above the notice", [](AccountTrustSnapshot& s) {
             s.noticeBaseline = 2;
             s.notice = 1;
             s.dismissed = 2;
         }, false},
        {"revision 0", [](AccountTrustSnapshot& s) { s.revision = 0; }, false},
        {"nil user id", [](AccountTrustSnapshot& s) { s.userId = "00000000-0000-0000-0000-000000000000"; }, false},
        {"upper-case user id", [](AccountTrustSnapshot& s) { s.userId = "0123ABCD-4567-89ef-abcd-ef0123456789"; },
         false},
        {"security id 0", [](AccountTrustSnapshot& s) { s.securityId = "0"; }, false},
        {"security id 012", [](AccountTrustSnapshot& s) { s.securityId = "012"; }, false},
        {"revoked with a state-2 key", [](AccountTrustSnapshot& s) { s.revoked = true; }, false},
        {"revoked, every key in state 3", [](AccountTrustSnapshot& s) {
             s.revoked = true;
             // A revoked account may keep its keys only if all of them are revoked too, as the
             // case before this one shows with keys left in state 2.
             for (AccountSecurityKey& k : s.keys) k.state = kRevoked;
         }, true},
        {"revoked, no keys, high water 0", [](AccountTrustSnapshot& s) {
             s.revoked = true;
             s.keys.clear();
             // Without keys the high water has nothing to match, so it must be 0; the next case
             // fails with 1.
             s.highWater = 0;
         }, true},
        {"revoked, no keys, high water 1", [](AccountTrustSnapshot& s) {
             s.revoked = true;
             s.keys.clear();
             s.highWater = 1;
         }, false},
        {"no keys, not revoked", [](AccountTrustSnapshot& s) {
             s.keys.clear();
             s.highWater = 0;
         }, false},
        {"revoked, no keys, a pending key", [](AccountTrustSnapshot& s) {
             s.revoked = true;
             s.keys.clear();
             s.highWater = 0;
             // Generation 1 is above the high water of 0, so the pending key would satisfy that
             // rule; it is the revoked account that may not have one.
             s.pendingKey = key(1, kAcceptedState);
         }, false},
    };
    for (const Case& c : cases) {
        // Rebuilt for each case so that no change carries over into the next.
        AccountTrustSnapshot s = trustSnapshot(1, 3);
        c.change(s);
        EXPECT_EQ(isValidTrustSnapshot(s), c.valid) << c.name;
    }

    // 64 keys is the limit. The high water equals the largest generation in both snapshots, so the
    // number of keys is what separates them.
    EXPECT_TRUE(isValidTrustSnapshot(trustSnapshot(1, 64)));
    EXPECT_FALSE(isValidTrustSnapshot(trustSnapshot(1, 65)));
}

class AccountTrust : public AccountStoreTest {
protected:
    // Commits even when saveTrust refuses, so later checks see anything a refused save might have
    // written.
    AccountSecurityStatus save(const AccountTrustSnapshot& s) {
        return committed([&](AccountSecurityTransaction& t) { return t.saveTrust(s); });
    }

    AccountSecurityStatus load(std::string_view securityId, AccountTrustSnapshot& out) {
        return committed([&](AccountSecurityTransaction& t) { return t.loadTrust(securityId, out); });
    }

    // The runner's status for a transaction that loads the record.
    AccountSecurityStatus loadTransaction(std::string_view securityId) {
        // Goes through run() because committed() expects the transaction to succeed. The status of
        // loadTrust is dropped and the callback answers true, so an unavailable result shows that
        // the failed read doomed the transaction by itself.
        return run(kProfile, [&](AccountSecurityTransaction& t) {
            AccountTrustSnapshot out;
            t.loadTrust(securityId, out);
            return true;
        });
    }
};

TEST_F(AccountTrust, RevisionsStartAtOneAndAdvanceByOne) {
    // The snapshot is valid, but with nothing stored the first revision must be 1.
    EXPECT_EQ(save(trustSnapshot(2, 3)), SecurityStatus::conflict);
    EXPECT_EQ(count("account_security_trust"), 0);

    AccountTrustSnapshot first = trustSnapshot(1, 3);
    // Generation 5 with high water 3 shows that a pending key only has to be above the high water,
    // not directly after it.
    first.pendingKey = key(5, kAcceptedState);
    first.noticeBaseline = 3;
    first.notice = 2;
    first.dismissed = 1;
    EXPECT_EQ(save(first), SecurityStatus::ok);
    EXPECT_EQ(save(first), SecurityStatus::conflict);  // a repeat does not advance the revision

    AccountTrustSnapshot skipped = first;
    // Revision 1 is stored, so 2 is the only one accepted next.
    skipped.revision = 3;
    EXPECT_EQ(save(skipped), SecurityStatus::conflict);

    AccountTrustSnapshot loaded;
    EXPECT_EQ(load(kTrustSecurityId, loaded), SecurityStatus::ok);
    expectSameSnapshot(loaded, first);

    // Copied from first so that the pending key, the notices and the key bytes stay as stored.
    AccountTrustSnapshot next = first;
    next.revision = 2;
    next.keys[0].state = kRevoked;  // only the state of a kept key changes
    EXPECT_EQ(save(next), SecurityStatus::ok);
    EXPECT_EQ(load(kTrustSecurityId, loaded), SecurityStatus::ok);
    expectSameSnapshot(loaded, next);
}

TEST_F(AccountTrust, LoadResetsItsOutputAndChecksTheId) {
    // Filled beforehand so that values left over from an earlier load would show up in the checks.
    AccountTrustSnapshot out = trustSnapshot(4, 2);
    // The leading zero makes the id malformed, so this is invalid, while the well-formed but
    // unknown "77" below is notFound. The output is cleared in both cases.
    EXPECT_EQ(load("012", out), SecurityStatus::invalid);
    EXPECT_TRUE(out.userId.empty());
    EXPECT_TRUE(out.keys.empty());
    out = trustSnapshot(4, 2);
    EXPECT_EQ(load("77", out), SecurityStatus::notFound);
    EXPECT_EQ(out.revision, 0);
    EXPECT_TRUE(out.keys.empty());
}

TEST_F(AccountTrust, ActiveKeysAndThePendingKeyAreRetained) {
    AccountTrustSnapshot first = trustSnapshot(1, 3);
    first.pendingKey = key(4, kAcceptedState);
    ASSERT_EQ(save(first), SecurityStatus::ok);

    // Adopting the pending key: generation 4 becomes active and the high water follows.
    AccountTrustSnapshot adopted = trustSnapshot(2, 4);
    // trustSnapshot() builds confirmed keys, so the state is set back to that of the stored
    // pending key. The bytes already match, since both use generation 4 and variant 0.
    adopted.keys[3].state = kAcceptedState;
    AccountTrustSnapshot droppedTwo = adopted;
    // Index 1 is generation 2. The largest remaining key still equals the high water of 4, so the
    // snapshot is valid in itself and only conflicts with what is stored.
    droppedTwo.keys.erase(droppedTwo.keys.begin() + 1);

    AccountTrustSnapshot changedBytes = adopted;
    changedBytes.keys[0] = key(1, kConfirmed, 9);

    AccountTrustSnapshot swappedPending = first;
    // Moved to the next revision so that the changed pending key is the only reason left to refuse
    // it.
    swappedPending.revision = 2;
    swappedPending.pendingKey = key(4, kAcceptedState, 9);

    AccountTrustSnapshot otherUser = adopted;
    otherUser.userId = kUserB;

    const std::pair<const char*, const AccountTrustSnapshot*> refused[] = {
        {"active generation 2 dropped", &droppedTwo},
        {"bytes of generation 1 changed", &changedBytes},
        {"pending key swapped", &swappedPending},
        {"another user id", &otherUser},
    };
    // All four carry revision 2, the right successor of the stored 1, so none of these conflicts
    // comes from the revision rule.
    for (const auto& [name, s] : refused) EXPECT_EQ(save(*s), SecurityStatus::conflict) << name;

    AccountTrustSnapshot loaded;
    ASSERT_EQ(load(kTrustSecurityId, loaded), SecurityStatus::ok);
    expectSameSnapshot(loaded, first);  // refused saves wrote nothing

    // Three of the refused snapshots were copies of this one with a single change. Its success
    // shows that the change was the cause, and that no refused save had used up revision 2.
    EXPECT_EQ(save(adopted), SecurityStatus::ok);
    ASSERT_EQ(load(kTrustSecurityId, loaded), SecurityStatus::ok);
    expectSameSnapshot(loaded, adopted);
}

TEST_F(AccountTrust, OneUserIdMapsToOneSecurityId) {
    ASSERT_EQ(save(trustSnapshot(1, 1)), SecurityStatus::ok);
    AccountTrustSnapshot second = trustSnapshot(1, 1);
    second.securityId = "1002";
    // A new security id may start at revision 1, so the user id already stored under "1001" is
    // what causes the conflict. Changing only that id makes the same save succeed.
    EXPECT_EQ(save(second), SecurityStatus::conflict);
    second.userId = kUserB;
    EXPECT_EQ(save(second), SecurityStatus::ok);
}

TEST_F(AccountTrust, InvalidSnapshotsAreRefusedUnwritten) {
    EXPECT_EQ(save(trustSnapshot(1, 65)), SecurityStatus::invalid);  // a 65th key
    AccountTrustSnapshot overHighWater = trustSnapshot(1, 3);
    // The largest key is generation 3, so a high water of 4 matches no key.
    overHighWater.highWater = 4;
    EXPECT_EQ(save(overHighWater), SecurityStatus::invalid);
    // The refusals were reported inside transactions that committed, so empty tables mean nothing
    // was written at all.
    EXPECT_EQ(count("account_security_trust"), 0);
    EXPECT_EQ(count("account_security_keys"), 0);

    EXPECT_EQ(save(trustSnapshot(1, 64)), SecurityStatus::ok);
    AccountTrustSnapshot loaded;
    ASSERT_EQ(load(kTrustSecurityId, loaded), SecurityStatus::ok);
    EXPECT_EQ(loaded.keys.size(), 64u);
}

TEST_F(AccountTrust, TheProfileHoldsAtMost1024Records) {
    ASSERT_EQ(save(trustSnapshot(1, 1)), SecurityStatus::ok);
    // 1022 more stored directly: revoked records without keys, user ids ...-000000000001 onwards.
    ASSERT_EQ(database_.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1022) "
                             "INSERT INTO account_security_trust SELECT 'profile-a',CAST(5000+i AS TEXT),"
                             "printf('00000000-0000-4000-8000-%012d',i),1,0,1 FROM n"),
              SQLITE_OK);
    // One saved record plus 1022 inserted ones leaves room for exactly one more.
    ASSERT_EQ(count("account_security_trust"), 1023);

    AccountTrustSnapshot record1024 = trustSnapshot(1, 1);
    // The inserted rows use security ids 5001 to 6022, so "2" and "3" are new ones.
    record1024.securityId = "2";
    record1024.userId = kUserB;
    EXPECT_EQ(save(record1024), SecurityStatus::ok);

    AccountTrustSnapshot record1025 = trustSnapshot(1, 1);
    record1025.securityId = "3";
    // Needs a user id not yet stored, otherwise the rule of one security id per user would answer
    // conflict before or instead of exhausted.
    record1025.userId = "aaaaaaaa-0000-4000-8000-000000000000";
    EXPECT_EQ(save(record1025), SecurityStatus::exhausted);
    EXPECT_EQ(count("account_security_trust"), 1024);

    // Updates of stored records are not bounded.
    EXPECT_EQ(save(trustSnapshot(2, 2)), SecurityStatus::ok);
}

TEST_F(AccountTrust, CorruptStorageFailsTheWholeTransaction) {
    // The trailing numbers are revision 1, high water 3 and not revoked, so this row is consistent
    // once keys 1..3 are added.
    const std::string trustRow = "INSERT INTO account_security_trust VALUES('profile-a','1001','" +
                                 std::string(kUserA) + "',1,3,0);";
    // Builds one key row in state 1. The blob is 04 followed by 128 hex digits, 1 + 64 = 65 bytes,
    // and serves for both keys unless another SQL expression is given for the encryption key.
    const auto keyRow = [](int generation, int pending, const char* encryption = nullptr) {
        const std::string blob = "X'04" + std::string(128, 'a') + "'";
        return "INSERT INTO account_security_keys VALUES('profile-a','1001'," + std::to_string(generation) + "," +
               std::to_string(pending) + ",1," + (encryption ? std::string(encryption) : blob) + "," + blob + ");";
    };
    const std::string threeKeys = keyRow(1, 0) + keyRow(2, 0) + keyRow(3, 0);
    // Raises the high water along with the keys, so the largest key still matches it and only the
    // count of 65 is wrong.
    std::string sixtyFiveKeys =
        "UPDATE account_security_trust SET high_water=65;";
    for (int g = 1; g <= 65; ++g) sixtyFiveKeys += keyRow(g, 0);

    struct Case {
        std::string name;
        std::string rows;
    };
    const Case cases[] = {
        {"65 active keys", trustRow + sixtyFiveKeys},
        {"two pending keys", trustRow + threeKeys + keyRow(4, 1) + keyRow(5, 1)},
        // 65 characters starting with byte 0x04: only the column's type is wrong.
        {"key stored as text", trustRow + keyRow(1, 0, ("char(4)||'" + std::string(64, 'k') + "'").c_str()) +
                                   keyRow(2, 0) + keyRow(3, 0)},
        {"key not a point", trustRow + keyRow(1, 0, ("X'02" + std::string(128, 'b') + "'").c_str()) +
                                keyRow(2, 0) + keyRow(3, 0)},
        {"largest key below the high water", trustRow + keyRow(1, 0) + keyRow(2, 0)},
        {"baseline above the high water",
         trustRow + threeKeys + "INSERT INTO account_security_notices VALUES('profile-a','1001',4,0,0);"},
        {"upper-case user id", "INSERT INTO account_security_trust VALUES('profile-a','1001',"
                               "'0123ABCD-4567-89ef-abcd-ef0123456789',1,3,0);" + threeKeys},
    };
    // Binds the profile in a transaction that commits, so the failures below cannot come from a
    // first binding. The transactions in the loop roll back and could not leave a binding of their
    // own.
    ASSERT_EQ(run(kProfile, [](AccountSecurityTransaction&) { return true; }), SecurityStatus::ok);
    for (const Case& c : cases) {
        // Each case needs empty tables: the corrupt rows were committed directly and outlive the
        // failed transactions.
        ASSERT_EQ(database_.exec("DELETE FROM account_security_notices; DELETE FROM account_security_keys;"
                                 "DELETE FROM account_security_trust;"),
                  SQLITE_OK);
        ASSERT_EQ(database_.exec(c.rows), SQLITE_OK) << c.name << ": " << database_.lastError();
        EXPECT_EQ(loadTransaction(kTrustSecurityId), SecurityStatus::unavailable) << c.name;
        // Revision 2 properly follows the stored 1 and the snapshot is valid, so only the corrupt
        // stored record can make this save fail. Corrupt data must not be replaced by a newer
        // snapshot.
        AccountTrustSnapshot replacement = trustSnapshot(2, 3);
        EXPECT_EQ(run(kProfile,
                      [&](AccountSecurityTransaction& t) {
                          // The status is ignored and the callback asks for a commit, so the
                          // runner has to refuse it by itself.
                          t.saveTrust(replacement);
                          return true;
                      }),
                  SecurityStatus::unavailable)
            << c.name;
        EXPECT_TRUE(idle());
    }

    // The last case's stored rows stayed as they were.
    EXPECT_EQ(database_.queryInt("SELECT revision FROM account_security_trust"), 1);
}

TEST_F(AccountTrust, DismissNoticeMatchesTheCurrentNotice) {
    AccountTrustSnapshot s = trustSnapshot(1, 3);
    // Baseline 3 and notice 2 fit under the high water of 3; dismissed is left unset, so the first
    // dismissal has something to change.
    s.noticeBaseline = 3;
    s.notice = 2;
    ASSERT_EQ(save(s), SecurityStatus::ok);

    const auto dismiss = [&](std::string_view securityId, std::uint32_t notice) {
        return committed([&](AccountSecurityTransaction& t) { return t.dismissNotice(securityId, notice); });
    };
    EXPECT_EQ(dismiss(kTrustSecurityId, 2), SecurityStatus::ok);
    EXPECT_EQ(dismiss(kTrustSecurityId, 2), SecurityStatus::ok);  // still the current notice
    // Only the exact current notice, 2, can be dismissed; the older 1 and the newer 3 are both
    // conflicts.
    EXPECT_EQ(dismiss(kTrustSecurityId, 1), SecurityStatus::conflict);
    EXPECT_EQ(dismiss(kTrustSecurityId, 3), SecurityStatus::conflict);
    EXPECT_EQ(dismiss("1002", 2), SecurityStatus::conflict);  // no notices row
    // Notice 0 and the malformed id "012" are bad arguments and give invalid, unlike the
    // well-formed requests above that merely do not match the stored notice.
    EXPECT_EQ(dismiss(kTrustSecurityId, 0), SecurityStatus::invalid);
    EXPECT_EQ(dismiss("012", 2), SecurityStatus::invalid);

    AccountTrustSnapshot loaded;
    ASSERT_EQ(load(kTrustSecurityId, loaded), SecurityStatus::ok);
    // The refused calls came after the successful ones, so this also shows that they left the
    // stored value alone.
    EXPECT_EQ(loaded.dismissed, 2u);
}

}  // namespace
}  // namespace vesk::runtime::testing
