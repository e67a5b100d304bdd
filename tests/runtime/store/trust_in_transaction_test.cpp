// The in-transaction forms of the trust and binding inserts: written only inside the explicit
// transaction the calling thread owns, and gone with its rollback.
#include "runtime/support/test_parties.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

namespace vesk::runtime::testing {
namespace {

using parties::kSenderDeviceId;
using parties::kSenderSecurityId;

// The sequence runs from refusal without a transaction, through inserts inside one, to a rollback
// that must leave both tables empty.
TEST(TrustInTransaction, WritesStandOrFallWithTheTransaction) {
    StoreFixture fixture;
    SqliteRuntimeStore& store = fixture.store();
    const RemoteIdentityRecord first{kSenderSecurityId, kSenderDeviceId, "key-a", RemoteIdentityTrustState::unverified,
                                     1};
    // Shares the security id of the first record but has another device id and key. Its
    // notInserted answer below therefore shows that an existing row blocks more than exact
    // duplicates.
    const RemoteIdentityRecord second{kSenderSecurityId, parties::numberedUuid('4', 6), "key-b",
                                      RemoteIdentityTrustState::unverified, 1};
    const SessionIdentityBinding binding{"session-1", kSenderSecurityId, kSenderDeviceId, "key-a", 1,
                                         SessionBindingState::active, BindingBlockReason::none};
    // No transaction is open yet, so both calls must fail without writing. Had the first one
    // stored its row anyway, the same insert after beginTransaction would answer notInserted
    // instead of inserted.
    EXPECT_EQ(store.insertRemoteIdentityTrustIfAbsentInTransaction(first), TrustRowInsert::failed);
    EXPECT_EQ(store.insertSessionIdentityBindingInTransaction(binding), BindingInsert::failed);

    ASSERT_TRUE(store.beginTransaction("session-1"));
    EXPECT_EQ(store.insertRemoteIdentityTrustIfAbsentInTransaction(first), TrustRowInsert::inserted);
    EXPECT_EQ(store.insertRemoteIdentityTrustIfAbsentInTransaction(second), TrustRowInsert::notInserted);
    EXPECT_EQ(store.insertSessionIdentityBinding(binding), BindingInsert::failed);  // self-contained: refused
    EXPECT_EQ(store.insertSessionIdentityBindingInTransaction(binding), BindingInsert::inserted);
    EXPECT_EQ(store.insertSessionIdentityBindingInTransaction(binding), BindingInsert::alreadyBound);
    // The uncommitted row is readable here, which proves the zero counts after the rollback come
    // from undoing real writes and not from inserts that never happened.
    EXPECT_EQ(store.loadRemoteIdentityTrust(first).status, RecordLoadStatus::found);
    store.rollbackTransaction();

    EXPECT_EQ(queryInt(fixture.connection(), "SELECT count(*) FROM remote_identity_trust;"), 0);
    EXPECT_EQ(queryInt(fixture.connection(), "SELECT count(*) FROM session_identity_binding;"), 0);
}

}  // namespace
}  // namespace vesk::runtime::testing
