// The key pairs kept for a runtime generation: the master is loaded on every request (so its
// answers stay), pairs are reused only for the same master and generation, and a generation's
// end drops them.
#include "account_runtime/account_key_cache.h"
#include "crypto_engine/crypto_core_handle.h"
#include "runtime/support/memory_secure_key_storage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using SecurityStatus = AccountSecurityStatus;

class AccountKeyCacheTest : public ::testing::Test {
protected:
    // The pairs derived afresh from `master`, to compare with.
    crypto::AccountKeyPairs derivedFrom(const std::vector<std::uint8_t>& master) {
        DerivedAccountKeys keys;
        EXPECT_TRUE(deriveAccountKeyPairs(crypto, master, keys));
        return keys.pairs;
    }

    static bool samePairs(const crypto::AccountKeyPairs& a, const crypto::AccountKeyPairs& b) {
        return std::memcmp(&a.encryption, &b.encryption, sizeof a.encryption) == 0 &&
               std::memcmp(&a.signing, &b.signing, sizeof a.signing) == 0;
    }

    CryptoCoreHandle crypto;
    MemorySecureKeyStorage storage;
    AccountKeyCache cache;
};

TEST_F(AccountKeyCacheTest, LoadsTheMasterEveryTimeAndFollowsItsChanges) {
    const std::vector<std::uint8_t> first(32, 0x11);
    const std::vector<std::uint8_t> second(32, 0x22);
    storage.masters[1] = first;
    DerivedAccountKeys keys;
    ASSERT_EQ(cache.keysFor(storage, crypto.context(), 5, 1, keys), SecurityStatus::ok);
    EXPECT_TRUE(samePairs(keys.pairs, derivedFrom(first)));
    ASSERT_EQ(cache.keysFor(storage, crypto.context(), 5, 1, keys), SecurityStatus::ok);
    EXPECT_TRUE(samePairs(keys.pairs, derivedFrom(first)));
    EXPECT_EQ(storage.masterLoads, 2);

    storage.masters[1] = second;  // another master under the same generation: derived again
    ASSERT_EQ(cache.keysFor(storage, crypto.context(), 5, 1, keys), SecurityStatus::ok);
    EXPECT_TRUE(samePairs(keys.pairs, derivedFrom(second)));

    storage.masters.erase(1);
    EXPECT_EQ(cache.keysFor(storage, crypto.context(), 5, 1, keys), SecurityStatus::refused);
    storage.masters[1] = std::vector<std::uint8_t>(31, 0x22);
    EXPECT_EQ(cache.keysFor(storage, crypto.context(), 5, 1, keys), SecurityStatus::unavailable);
    storage.masters[1] = second;
    storage.loadFailure = RecordLoadStatus::failed;
    EXPECT_EQ(cache.keysFor(storage, crypto.context(), 5, 1, keys), SecurityStatus::unavailable);
}

}  // namespace
}  // namespace vesk::runtime::testing
