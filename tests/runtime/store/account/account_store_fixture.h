// A real database file with the account-security tables, and short ways to run one account
// transaction on it.
#pragma once

#include "ports/account_outbound_record.h"
#include "ports/account_trust_snapshot.h"
#include "runtime/support/temp_database.h"
#include "store/account/account_security_runner.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace vesk::runtime {

inline void PrintTo(AccountSecurityStatus status, std::ostream* out) {
    *out << "status " << static_cast<unsigned>(status);
}

}  // namespace vesk::runtime

namespace vesk::runtime::testing {

inline constexpr std::string_view kProfile = "profile-a";
inline constexpr const char* kUserA = "0123abcd-4567-89ef-abcd-ef0123456789";
inline constexpr const char* kUserB = "fedcba98-7654-3210-fedc-ba9876543210";

class AccountStoreTest : public ::testing::Test {
protected:
    void SetUp() override;

    sqlite3* db() const { return database_.db(); }

    AccountSecurityStatus run(std::string_view profile, const AccountSecurityCallback& callback) {
        return runAccountSecurityTransaction(db(), profile, callback, MessageMutationApplier{});
    }

    // Runs `operation` in a transaction of kProfile that commits; the transaction itself must
    // succeed. Returns the operation's status.
    AccountSecurityStatus committed(const std::function<AccountSecurityStatus(AccountSecurityTransaction&)>& operation);

    // True when the connection has no transaction open.
    bool idle() const { return sqlite3_get_autocommit(db()) != 0; }

    std::int64_t count(std::string_view table) const;

    TempDatabase database_;
};

// Writes `record` as an outbox row of `profile` the way the store would, without its rules
// (finished and given-up rows, other profiles); the write must succeed.
void insertOutboxRow(sqlite3* db, std::string_view profile, const AccountOutboundRecord& record);

// Generation, state and both keys equal.
bool sameKey(const AccountSecurityKey& a, const AccountSecurityKey& b);
// Every field of the two records equal, keys and pending key included.
void expectSameSnapshot(const AccountTrustSnapshot& a, const AccountTrustSnapshot& b);

}  // namespace vesk::runtime::testing
