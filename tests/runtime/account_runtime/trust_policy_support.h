// A real migrated store with the own account's bootstrap, real capability bundles from account
// masters, and a player that runs trust commands step by step and checks what each one wrote.
#pragma once

#include "account_runtime/account_trust_policy.h"
#include "ports/account_bootstrap.h"
#include "runtime/store/account/inbox_test_support.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime::testing::trust_policy {

using Status = AccountSecurityStatus;
using Action = AccountTrustAction;
using PublicKey = std::array<std::uint8_t, kAccountPublicKeyBytes>;

// Parties of their own, apart from the test parties: the own account "77" decides on the trust of
// the peer, which shares the sender party's security id under another user id.
inline constexpr const char* kOwnUserId = "a0000000-0000-4000-8000-00000000000a";
inline constexpr const char* kOwnSecurityId = "77";
inline constexpr const char* kPeerUserId = "b0000000-0000-4000-8000-00000000000b";
inline constexpr const char* kPeerSecurityId = "1001";

// Stands for "the revision stored when the step runs" (0 without a record).
inline constexpr std::uint64_t kCurrent = std::numeric_limits<std::uint64_t>::max();

// One generation of an account's keys as its capability bundle publishes them.
struct Published {
    std::uint32_t generation = 0;
    std::string bundle;
    PublicKey encryption{};
    PublicKey signing{};
};

// The keys derived from the master seeded with `seed`, published as `generation` of the subject.
Published published(std::uint8_t seed, std::uint32_t generation, const std::string& userId = kPeerUserId,
                    const std::string& securityId = kPeerSecurityId);
// The keys of `seed` carrying the signature made by the keys of `signerSeed`.
Published forged(std::uint8_t seed, std::uint8_t signerSeed, std::uint32_t generation);

// A command on the subject carrying everything of `key`.
AccountTrustCommand command(Action action, const Published& key, std::uint64_t expectedRevision = kCurrent,
                            const std::string& userId = kPeerUserId, const std::string& securityId = kPeerSecurityId);
AccountTrustCommand dismissal(std::uint32_t notice, std::uint64_t expectedRevision = kCurrent);

AccountSecurityKey storedKey(const Published& key, AccountKeyState state);

enum class Write {
    none,     // nothing changes in the database
    next,     // the record is saved at revision + 1
    inPlace,  // rows change, the revision does not (a dismissed notice)
};

struct Step {
    std::string name;
    AccountTrustCommand command;
    Status status;
    std::string reason;
    Write write;
};

class TrustPolicyTest : public inbox::InboxDatabaseTest {
protected:
    void SetUp() override;

    // Runs the command in one account transaction, committed unless the status is 7.
    AccountSecurityResult decide(AccountTrustCommand command);
    // Runs each step on the record as the steps before left it; a step with kCurrent sends the
    // stored revision. Checks status, reason, the write and that a returned record is the stored one.
    void play(const std::vector<Step>& steps);
    std::optional<AccountTrustSnapshot> stored(const std::string& securityId = kPeerSecurityId);
    void save(const AccountTrustSnapshot& snapshot);

    // The own account's bootstrap mode; no bootstrap is saved without one.
    std::optional<AccountBootstrapMode> bootstrapMode_ = AccountBootstrapMode::registering;
};

class RecoveringTrustPolicyTest : public TrustPolicyTest {
protected:
    RecoveringTrustPolicyTest() { bootstrapMode_ = AccountBootstrapMode::recovering; }
};

class UnbootstrappedTrustPolicyTest : public TrustPolicyTest {
protected:
    UnbootstrappedTrustPolicyTest() { bootstrapMode_.reset(); }
};

}  // namespace vesk::runtime::testing::trust_policy
