// A real migrated store, real crypto and small fakes of the host ports for the account outbound
// runtime tests: the profile is the sender party "1001" holding its master of generation 3, the
// recipient party "2002" publishes generation 5, and the recipient's trust record accepts that key.
#pragma once

#include "account_runtime/account_outbound_runtime.h"
#include "lifecycle_runtime/runtime_lifecycle.h"
#include "runtime/store/account/inbox_test_support.h"
#include "runtime/support/memory_secure_key_storage.h"
#include "runtime/support/test_parties.h"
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

// The profile's own account is the sender party, the peer the recipient.
inline constexpr std::int32_t kOwnGeneration = parties::kSenderGeneration;
inline constexpr std::int32_t kPeerGeneration = parties::kRecipientGeneration;

using parties::bundleText;
using parties::keyOf;
using parties::Master;
using parties::masterOf;

using FakeSecureKeys = testing::MemorySecureKeyStorage;

class FakeIds final : public OutboxIdGeneratorPort {
public:
    std::optional<std::string> nextId() override;
    std::optional<std::string> nextClientId() override;
    std::deque<std::string> ids;
    std::deque<std::string> clientIds;
};

inline std::vector<std::uint8_t> bytesOf(const Master& master) { return {master.begin(), master.end()}; }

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
    const Master ownMaster_ = parties::senderMaster();
    const Master peerMaster_ = parties::recipientMaster();
};

}  // namespace vesk::runtime::testing::outbound_runtime
