// The test parties' account copies and a real database at the current runtime schema, for the
// inbox, envelope and outbound projection tests.
#pragma once

#include "account_store_fixture.h"
#include "lifecycle_runtime/runtime_lifecycle.h"
#include "runtime/support/temp_database.h"
#include "runtime/support/test_parties.h"
#include "store/account/account_security_runner.h"
#include "store/sqlite_runtime_store.h"

#include "ports/account_inbound_envelope_v2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime::testing::inbox {

using parties::kChatId;
using parties::kCreatedAt;
using parties::kRecipientSecurityId;
using parties::kRecipientUserId;
using parties::kSenderDeviceId;
using parties::kSenderSecurityId;
using parties::kSenderUserId;
using parties::textCopy;

using Bytes = std::vector<std::uint8_t>;

// Fills the empty database behind `target` with a copy of a database migrated to the current
// schema (the migration itself runs once per test program).
void copyMigratedSchema(sqlite3* target);

// Padded Base64 of `size` bytes.
std::string base64OfSize(std::size_t size);

class InboxDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override;

    sqlite3* db() const { return database_.db(); }

    AccountSecurityStatus run(const AccountSecurityCallback& callback,
                              const MessageMutationApplier& applier = MessageMutationApplier{}) {
        return runAccountSecurityTransaction(db(), kProfile, callback, applier);
    }

    // Runs `operation` in a committed transaction of kProfile; the transaction must succeed.
    AccountSecurityStatus committed(const std::function<AccountSecurityStatus(AccountSecurityTransaction&)>& operation,
                                    const MessageMutationApplier& applier = MessageMutationApplier{});

    // Runs one statement on the file outside any account transaction; it must succeed.
    void exec(const std::string& sql);
    std::int64_t count(std::string_view table) const;
    std::int64_t totalChanges() const { return sqlite3_total_changes(db()); }
    bool idle() const { return sqlite3_get_autocommit(db()) != 0; }

    TempDatabase database_;
};

// The same database opened by the store, and a runtime lifecycle whose first generation is
// current: what the account runtimes run on.
class AccountRuntimeTest : public InboxDatabaseTest {
public:
    void SetUp() override;

    std::unique_ptr<SqliteRuntimeStore> store_;
    RuntimeLifecycle lifecycle_;
    RuntimeGeneration generation_ = 0;
};

}  // namespace vesk::runtime::testing::inbox
