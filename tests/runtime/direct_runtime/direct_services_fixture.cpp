/*
 * Builds the direct-message services over one temporary store and plays a remote party against
 * them. A StoreCommitPort turns the crypto's write steps into rows on one admitted envelope, so a
 * test can see in the database what a call left behind. DirectServices wires the services to a
 * shared store, lock table and in-flight set; DirectSession adds two parties, an initiator that is
 * already set up and the admitted envelope "establish-1". A test then calls establish(), or drives
 * the crypto itself with establishRequest(), before live messages or sends run on the session.
 */
#include "direct_services_fixture.h"

#include "runtime/store/inbound_store_support.h"
#include "runtime/support/test_parties.h"

#include <gtest/gtest.h>

namespace vesk::runtime::testing {

StoreCommitPort::StoreCommitPort(SqliteRuntimeStore& store, std::string envelopeId)
    : store_(store), envelopeId_(std::move(envelopeId)) {}

const void* StoreCommitPort::storageIdentity() const {
    return identity != nullptr ? identity : store_.storageIdentity();
}

bool StoreCommitPort::beginTransaction(std::string_view sessionKey) { return store_.beginTransaction(sessionKey); }

PlaintextCommit StoreCommitPort::commitPlaintext(const DirectMessageIds&, std::span<const std::uint8_t> plaintext) {
    // A refusal is answered before the store is touched, so it works on an envelope in whatever
    // state; failed stands for a record the store itself did not commit.
    if (refusePlaintext) return PlaintextCommit::refused;
    return store_.recordUnsupportedMessageContent(envelopeId_, plaintext, "direct_test_record") ==
                   InboundOutcomeStatus::committed
               ? PlaintextCommit::accepted
               : PlaintextCommit::failed;
}

bool StoreCommitPort::consumeOneTimePrekey(std::uint32_t prekeyId) {
    return store_.recordOneTimePrekeyConsumption(envelopeId_, prekeyId);
}

// The ciphertext of a send is recorded on an admitted envelope too. A second record on the same
// envelope is refused, which makes this answer false; refusePlaintext has no effect here.
bool StoreCommitPort::commitEncrypted(std::span<const std::uint8_t> ciphertext) {
    return store_.recordUnsupportedMessageContent(envelopeId_, ciphertext, "direct_test_record") ==
           InboundOutcomeStatus::committed;
}

bool StoreCommitPort::commitEncryptedEstablished(std::span<const std::uint8_t>) { return false; }

// With failCommit set the store is not asked at all, so the caller has to roll back to undo what
// was written since beginTransaction.
bool StoreCommitPort::commitTransaction() { return !failCommit && store_.commitTransaction(); }

void StoreCommitPort::rollbackTransaction() { store_.rollbackTransaction(); }

// Members are built in the order the header declares them, whatever the order of this list: store,
// handle, locks and in-flight set come before the admission, bindings and crypto that take
// references to them. Moving a declaration can hand a service a member that is not built yet.
DirectServices::DirectServices()
    : admission(store(), true),
      bindings(store(), admission),
      crypto(handle, inFlight, locks, admission, bindings),
      commands(handle, store(), bindings, locks),
      query(store()) {
    // gtest's fatal assertions cannot be used in a constructor, so a failed bind is reported and
    // the test runs on.
    EXPECT_TRUE(handle.bindCryptoSessionStorage(store()));
}

std::string DirectServices::dump() { return inbound_store::databaseDump(connection()); }

void DirectServices::storeTrust(const std::string& device, const std::string& key, RemoteIdentityTrustState state,
                                    std::uint64_t revision) {
    // A device that already has a row fails here. The fatal assertion leaves this helper, not the
    // calling test.
    ASSERT_EQ(store().saveRemoteIdentityTrust({parties::kSenderSecurityId, device, key, state, revision}),
              TrustRowInsert::inserted);
}

RemoteIdentityRecord DirectServices::trustOf(const std::string& device) {
    const RemoteIdentityLoadResult load =
        store().loadRemoteIdentityTrust({parties::kSenderSecurityId, device, {}, RemoteIdentityTrustState::unverified, 0});
    // A load without a record gives a default one, so a missing row is not reported as such.
    return load.record.value_or(RemoteIdentityRecord{});
}

// The ids are set before the initiator is built from both parties. After its establish() the
// remote side can write messages, while the local side has no session until a first message goes
// through the crypto.
DirectSession::DirectSession() : sessionKey(inbound_store::kSessionKey) {
    local = crypto::test::makeParty(context(), "local", 41);
    local.ownerId = parties::kRecipientSecurityId;
    local.deviceId = inbound_store::kDevice;
    remote = crypto::test::makeParty(context(), "remote", 0);
    remote.ownerId = parties::kSenderSecurityId;
    remote.deviceId = parties::kSenderDeviceId;
    initiator = crypto::test::Initiator{context(), remote, local, {}, {}, {}, {}};
    EXPECT_TRUE(initiator.establish());
    EXPECT_EQ(store().admitInboundEnvelope(inbound_store::establishEnvelope("establish-1")),
              InboundAdmission::admitted);
}

InboundEstablishRequest DirectSession::establishRequest(const std::string& plaintext) {
    return establishRequestBetween(local, remote, initiator.firstMessage(parties::kChatId, "client-0", plaintext));
}

InboundEstablishRequest DirectSession::establishRequestBetween(const crypto::test::Party& localParty,
                                                               const crypto::test::Party& remoteParty,
                                                               const std::string& envelope) const {
    InboundEstablishRequest request;
    request.sessionKey = sessionKey;
    request.localUserNumber = localParty.ownerId;
    request.localDeviceId = localParty.deviceId;
    request.localIdentityPublicKey = localParty.identity.publicKey;
    request.localSignedPrekeyPublicKey = localParty.signedPrekey.publicKey;
    request.localIdentityPrivateKey = localParty.identity.privateKey;
    request.localSignedPrekeyPrivateKey = localParty.signedPrekey.privateKey;
    request.localOneTimePrekeyPrivateKey = localParty.oneTimePrekey.privateKey;
    request.senderUserNumber = remoteParty.ownerId;
    request.senderDeviceId = remoteParty.deviceId;
    request.senderIdentityPublicKey = remoteParty.identity.publicKey;
    request.senderSignedPrekeyPublic = remoteParty.signedPrekey.publicKey;
    request.senderSignedPrekeySignature = remoteParty.signature;
    request.bundleVersion = 1;
    request.receivedAt = "2026-12-17T10:00:00.000000Z";
    request.envelope.assign(envelope.begin(), envelope.end());
    request.localOneTimePrekeyId = localParty.oneTimePrekeyId;
    return request;
}

void DirectSession::establish() {
    // Works once per object: the port's record uses up "establish-1", and a later record on that
    // envelope is refused.
    StoreCommitPort port(store(), "establish-1");
    const DirectDecryptOutcome outcome = crypto.establishInbound(establishRequest(), port);
    ASSERT_EQ(outcome.status, DirectSessionCryptoStatus::none) << outcome.reason;
}

void DirectSession::admitLive(const std::string& envelopeId) {
    ASSERT_EQ(store().admitInboundEnvelope(inbound_store::liveEnvelope(envelopeId)), InboundAdmission::admitted);
}

InboundEnvelopeRecord DirectSession::admitMessage(const std::string& envelopeId, const std::string& clientMessageId,
                                                  const std::string& plaintext) {
    InboundEnvelopeRecord envelope = inbound_store::liveEnvelope(envelopeId);
    // The sealed text replaces the ciphertext before admission, so the stored and the returned
    // envelope carry the same bytes.
    const std::string sealed = initiator.message(parties::kChatId, clientMessageId, plaintext);
    envelope.ciphertext.assign(sealed.begin(), sealed.end());
    EXPECT_EQ(store().admitInboundEnvelope(envelope), InboundAdmission::admitted);
    return envelope;
}

}  // namespace vesk::runtime::testing
