// A real migrated store, real crypto and small fakes of the host ports for the account outbound
// runtime tests: the sender "1001" holds masters of generation 3, the recipient "2002" publishes
// generation 5, and the recipient's trust record accepts that key.
#pragma once

#include "account_runtime/account_outbound_runtime.h"
#include "crypto/account/account_keys.h"
#include "lifecycle_runtime/runtime_lifecycle.h"
#include "runtime/store/account/inbox_test_support.h"
#include "runtime/support/memory_secure_key_storage.h"
#include "store/sqlite_runtime_store.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime::testing::outbound_runtime {

inline constexpr std::int32_t kOwnGeneration = 3;
inline constexpr std::int32_t kPeerGeneration = 5;

using Master = std::array<std::uint8_t, 32>;

using FakeSecureKeys = testing::MemorySecureKeyStorage;

class FakeIds final : public OutboxIdGeneratorPort {
public:
    std::optional<std::string> nextId() override;
    std::optional<std::string> nextClientId() override;
    std::deque<std::string> ids;
    std::deque<std::string> clientIds;
};

Master masterOf(std::uint8_t seed);
inline std::vector<std::uint8_t> bytesOf(const Master& master) { return {master.begin(), master.end()}; }
// The capability bundle JSON of the key pairs derived from `master`, signed by them.
std::string bundleText(const Master& master, const char* userId, const char* securityId, std::int32_t generation);
AccountSecurityKey keyOf(const Master& master, std::int32_t generation, AccountKeyState state);

class OutboundRuntimeTest : public inbox::AccountRuntimeTest {
public:
    void SetUp() override;
    AccountOutboundRuntime runtime() { return {*store_, secureKeys_, lifecycle_, ids_, std::string(kProfile)}; }
    // Queues the fixed outbox, message and client ids of the golden fixtures for one create.
    void queueFixtureIds();
    void queueIds(std::uint64_t number);
    AccountOutboundCapabilities capabilities(std::uint64_t revision) const;
    // Saves the recipient's trust record at `revision` with the given key entries.
    void saveRecipientTrust(std::int64_t revision, std::vector<AccountSecurityKey> keys, bool revoked = false);
    AccountOutboundRecord stored(const std::string& outboxId);

    FakeSecureKeys secureKeys_;
    FakeIds ids_;
    Master ownMaster_ = masterOf(0x31);
    Master peerMaster_ = masterOf(0x52);
};

}  // namespace vesk::runtime::testing::outbound_runtime
