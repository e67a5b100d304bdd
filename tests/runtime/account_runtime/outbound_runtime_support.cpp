/*
 * Sets up an account that can send and a peer that can receive, so that outbound runtime tests can
 * start at create. SetUp puts the own master into the key storage, saves the sender's bootstrap
 * and records trust in the peer's key. Before each create a test queues ids, and before prepare it
 * builds capabilities for the record's revision. The bundles come from the same two masters as the
 * stored keys and trust, so the sides agree unless a test changes one of them.
 */
#include "outbound_runtime_support.h"

#include "ports/account_bootstrap.h"
#include "ports/account_trust_snapshot.h"
#include "runtime/account/outbound_test_records.h"

#include <algorithm>

namespace vesk::runtime::testing::outbound_runtime {

// Ids are handed out in queue order and each only once. An empty queue answers nullopt, so a test
// that queues too few sees a generator without ids rather than an invented one.
std::optional<std::string> FakeIds::nextId() {
    if (ids.empty()) return std::nullopt;
    std::string id = ids.front();
    ids.pop_front();
    return id;
}

std::optional<std::string> FakeIds::nextClientId() {
    if (clientIds.empty()) return std::nullopt;
    std::string id = clientIds.front();
    clientIds.pop_front();
    return id;
}

void OutboundRuntimeTest::SetUp() {
    inbox::AccountRuntimeTest::SetUp();
    if (HasFatalFailure()) return;
    secureKeys_.masters[kOwnGeneration] = bytesOf(ownMaster_);
    const AccountSecurityStatus saved = store_->accountTransaction(kProfile, [](AccountSecurityTransaction& tx) {
        AccountBootstrap bootstrap;
        bootstrap.userId = outbound::kSenderUserId;
        bootstrap.securityId = outbound::kSenderSecurityId;
        bootstrap.mode = AccountBootstrapMode::registering;
        return tx.saveBootstrap(bootstrap) == AccountSecurityStatus::ok;
    });
    ASSERT_EQ(saved, AccountSecurityStatus::ok);
    // Revision 1 must match the `expectedTrustRevision` that `capabilities` fills in.
    saveRecipientTrust(1, {keyOf(peerMaster_, kPeerGeneration, AccountKeyState::accepted)});
}

void OutboundRuntimeTest::saveRecipientTrust(std::int64_t revision, std::vector<AccountSecurityKey> keys,
                                             bool revoked) {
    AccountTrustSnapshot snapshot;
    snapshot.userId = outbound::kRecipientUserId;
    snapshot.securityId = outbound::kRecipientSecurityId;
    snapshot.revision = revision;
    snapshot.revoked = revoked;
    // The high-water mark is the largest generation among the keys: entries 3 and 5 give 5. The
    // loop has to run before `keys` is moved into the snapshot.
    for (const AccountSecurityKey& key : keys) {
        snapshot.highWater = std::max(snapshot.highWater, static_cast<std::uint32_t>(key.generation));
    }
    snapshot.noticeBaseline = snapshot.highWater;
    snapshot.keys = std::move(keys);
    AccountSecurityStatus status = AccountSecurityStatus::unavailable;
    ASSERT_EQ(store_->accountTransaction(kProfile,
                                         [&](AccountSecurityTransaction& tx) {
                                             status = tx.saveTrust(snapshot);
                                             return status == AccountSecurityStatus::ok;
                                         }),
              AccountSecurityStatus::ok);
}

void OutboundRuntimeTest::queueFixtureIds() {
    ids_.ids = {outbound::kOutboxId, outbound::kMessageId};
    ids_.clientIds = {outbound::kClientId};
}

void OutboundRuntimeTest::queueIds(std::uint64_t number) {
    ids_.ids = {outbound::numberedUuid('6', number), outbound::numberedUuid('7', number)};
    ids_.clientIds = {outbound::numberedUuid('8', number)};
}

AccountOutboundCapabilities OutboundRuntimeTest::capabilities(std::uint64_t revision) const {
    AccountOutboundCapabilities caps;
    caps.ownSigningBundle = bundleText(ownMaster_, outbound::kSenderUserId, outbound::kSenderSecurityId, kOwnGeneration);
    // One master yields both the signing and the encryption pair, so a single bundle serves for
    // both roles.
    caps.ownEncryptionBundle = caps.ownSigningBundle;
    caps.peerBundle = bundleText(peerMaster_, outbound::kRecipientUserId, outbound::kRecipientSecurityId, kPeerGeneration);
    caps.ownSigningBundleAvailable = caps.ownEncryptionBundleAvailable = caps.peerBundleAvailable = true;
    // Fixed at 1, whatever trust was saved later; a test that saves another revision has to set
    // this field itself.
    caps.expectedTrustRevision = 1;
    caps.revision = revision;
    return caps;
}

AccountOutboundRecord OutboundRuntimeTest::stored(const std::string& outboxId) {
    AccountOutboundRecord record;
    AccountSecurityStatus status = AccountSecurityStatus::unavailable;
    EXPECT_EQ(store_->accountTransaction(kProfile,
                                         [&](AccountSecurityTransaction& tx) {
                                             // The lookup status is kept apart from the
                                             // transaction's, so a missing record fails the second
                                             // check even though the transaction itself succeeds.
                                             status = tx.findOutboxById(outboxId, record);
                                             return true;
                                         }),
              AccountSecurityStatus::ok);
    EXPECT_EQ(status, AccountSecurityStatus::ok);
    return record;
}

}  // namespace vesk::runtime::testing::outbound_runtime
