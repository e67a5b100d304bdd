// The own account's bootstrap row and the identifier shapes the account store accepts.
#include "account_store_fixture.h"

#include "account/account_identifiers.h"
#include "core/enum_number.h"
#include "ports/account_bootstrap.h"

#include <string>

namespace vesk::runtime::testing {
namespace {

using namespace std::string_literals;
using SecurityStatus = AccountSecurityStatus;
constexpr auto kRegistering = AccountBootstrapMode::registering;
constexpr auto kRecovering = AccountBootstrapMode::recovering;

// Both checks run on every row, so a text that one accepts is also shown to be refused by the
// other. No row expects both to pass.
TEST(AccountBootstrapStoreIdentifiers, UuidAndDecimalShapes) {
    struct Case {
        // A std::string keeps its length, which the last row needs: "4\0"s + "2" is three
        // characters with a NUL in the middle. Read as a C string it would end after "4" and look
        // like a plain decimal.
        std::string text;
        bool uuid;
        bool decimal;
    };
    // The upper decimal bound is 2^63 - 1, the largest signed 64-bit value. 9223372036854775808 is
    // one above it and also has 19 digits, so counting digits can't tell the two apart. The row
    // with no dash at 8 still has 36 characters, because a 0 stands in the dash's place; a length
    // check alone would let it through.
    const Case cases[] = {
        {kUserA, true, false},
        {"00000000-0000-0000-0000-000000000001", true, false},
        {"00000000-0000-0000-0000-000000000000", false, false},  // nil
        {"0123ABCD-4567-89ef-abcd-ef0123456789", false, false},  // upper case
        {"0123abcd-4567-89ef-abcd-ef012345678", false, false},   // 35 characters
        {"0123abcd04567-89ef-abcd-ef0123456789", false, false},  // no dash at 8
        {"0123abcd-4567-89ef-abcd-ef012345678g", false, false},
        {"1", false, true},
        {"42", false, true},
        {"9223372036854775807", false, true},
        {"9223372036854775808", false, false},
        {"10000000000000000000", false, false},
        {"0", false, false},
        {"012", false, false},
        {"", false, false},
        {"4a", false, false},
        {"4\0"s + "2", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isNonNilUuidText(c.text), c.uuid) << c.text;
        EXPECT_EQ(isCanonicalDecimalId(c.text), c.decimal) << c.text;
    }
}

class AccountBootstrapStore : public AccountStoreTest {};

TEST_F(AccountBootstrapStore, LoadBeforeSaveGivesNotFoundAndTheDefault) {
    // Starts with every field set, and with the mode that is not the default, so the checks below
    // prove that a load finding no row resets the object instead of leaving it untouched.
    AccountBootstrap loaded{kUserA, "7", kRegistering};
    EXPECT_EQ(committed([&](AccountSecurityTransaction& t) { return t.loadBootstrap(loaded); }),
              SecurityStatus::notFound);
    EXPECT_TRUE(loaded.userId.empty());
    EXPECT_TRUE(loaded.securityId.empty());
    EXPECT_EQ(loaded.mode, AccountBootstrapMode::recovering);
}

TEST_F(AccountBootstrapStore, WrittenOnceRepeatsAreIdempotentAndChangesConflict) {
    const AccountBootstrap saved{kUserA, "9223372036854775807", kRegistering};
    EXPECT_EQ(committed([&](AccountSecurityTransaction& t) { return t.saveBootstrap(saved); }), SecurityStatus::ok);
    EXPECT_EQ(committed([&](AccountSecurityTransaction& t) { return t.saveBootstrap(saved); }), SecurityStatus::ok);

    // Each entry differs from the saved row in exactly one field: mode, then user id, then
    // security id. A comparison that skipped one of them would answer ok for that entry.
    const AccountBootstrap changed[] = {
        {kUserA, "9223372036854775807", kRecovering},
        {kUserB, "9223372036854775807", kRegistering},
        {kUserA, "43", kRegistering},
    };
    for (const AccountBootstrap& other : changed) {
        EXPECT_EQ(committed([&](AccountSecurityTransaction& t) { return t.saveBootstrap(other); }),
                  SecurityStatus::conflict)
            << other.userId << " " << other.securityId << " " << numberOf(other.mode);
    }

    // Read only after the three conflicts, so matching values also show that a refused save did
    // not overwrite the row.
    AccountBootstrap loaded;
    EXPECT_EQ(committed([&](AccountSecurityTransaction& t) { return t.loadBootstrap(loaded); }), SecurityStatus::ok);
    EXPECT_EQ(loaded.userId, saved.userId);
    EXPECT_EQ(loaded.securityId, saved.securityId);
    EXPECT_EQ(loaded.mode, saved.mode);
    EXPECT_EQ(count("account_security_bootstrap"), 1);
}

TEST_F(AccountBootstrapStore, InvalidBootstrapsAreRefusedUnwritten) {
    // Each entry has one bad field and valid values in the other two, so the refusal can only come
    // from that field.
    const AccountBootstrap invalid[] = {
        {"0123ABCD-4567-89ef-abcd-ef0123456789", "42", kRegistering},
        {"00000000-0000-0000-0000-000000000000", "42", kRegistering},
        {"", "42", kRegistering},
        {kUserA, "0", kRegistering},
        {kUserA, "012", kRegistering},
        {kUserA, "9223372036854775808", kRegistering},
        {kUserA, "", kRegistering},
        {kUserA, "42", static_cast<AccountBootstrapMode>(0)},  // numbers outside the numbering
        {kUserA, "42", static_cast<AccountBootstrapMode>(3)},
    };
    for (const AccountBootstrap& b : invalid) {
        EXPECT_EQ(committed([&](AccountSecurityTransaction& t) { return t.saveBootstrap(b); }), SecurityStatus::invalid)
            << b.userId << " " << b.securityId << " " << numberOf(b.mode);
    }
    EXPECT_EQ(count("account_security_bootstrap"), 0);
}

// The rows go in through plain SQL because saveBootstrap would refuse such identifiers. The load
// doesn't hand the callback a status for them: control leaves the callback from within
// loadBootstrap, and run reports unavailable.
TEST_F(AccountBootstrapStore, ACorruptRowFailsTheWholeTransaction) {
    struct Case {
        std::string name;
        std::string row;
    };
    // X'3432' holds the bytes of the text "42", so that row is wrong only in its storage type, not
    // in its content. The long user id is a valid UUID with two extra characters, which catches a
    // reader that checks just the first 36.
    const Case cases[] = {
        {"upper-case user id", "('profile-a','0123ABCD-4567-89ef-abcd-ef0123456789','42',1)"},
        {"nil user id", "('profile-a','00000000-0000-0000-0000-000000000000','42',1)"},
        {"leading zero", "('profile-a','0123abcd-4567-89ef-abcd-ef0123456789','042',1)"},
        {"security id as a blob", "('profile-a','0123abcd-4567-89ef-abcd-ef0123456789',X'3432',1)"},
        {"long user id", "('profile-a','0123abcd-4567-89ef-abcd-ef0123456789-0','42',1)"},
    };
    // A transaction that does nothing must succeed first, so a later unavailable is down to the
    // planted row.
    ASSERT_EQ(run(kProfile, [](AccountSecurityTransaction&) { return true; }), SecurityStatus::ok);
    for (const Case& c : cases) {
        // Removes the row of the previous round, so each load meets only its own corrupt row.
        ASSERT_EQ(database_.exec("DELETE FROM account_security_bootstrap"), SQLITE_OK);
        ASSERT_EQ(database_.exec("INSERT INTO account_security_bootstrap VALUES" + c.row), SQLITE_OK) << c.name;
        // Turns true only if loadBootstrap returns to the callback, which must not happen here.
        bool reachedEnd = false;
        EXPECT_EQ(run(kProfile,
                      [&](AccountSecurityTransaction& t) {
                          // Work done before the failure goes with it.
                          EXPECT_EQ(database_.exec("INSERT INTO account_security_history VALUES('profile-a',5)"),
                                    SQLITE_OK);
                          AccountBootstrap loaded;
                          t.loadBootstrap(loaded);
                          reachedEnd = true;
                          return true;
                      }),
                  SecurityStatus::unavailable)
            << c.name;
        EXPECT_FALSE(reachedEnd) << c.name;
        // The history row was inserted successfully inside the callback, so a count of zero means
        // that the failure rolled it back.
        EXPECT_EQ(count("account_security_history"), 0) << c.name;
        EXPECT_TRUE(idle());
    }
}

}  // namespace
}  // namespace vesk::runtime::testing
