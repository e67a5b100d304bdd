// A revoke across two runtimes over one direct session: B's runtime holds the responder side,
// established from A's first message; A's runtime carries on A's side of the same session (its
// state stored as A's device left it, B's device trusted and bound to it). A's text goes out
// through A's outbox send pipeline and is opened by B's decrypt processor; A's revoke is an
// outbound mutation on the session whose sealed record B's mutation service opens and applies,
// and which A applies to its own copy once the service accepted it. Then neither database file
// nor its write-ahead log holds the words, and both keep the message as deleted for everyone.
#include "direct_pipelines_fixture.h"

#include "crypto/mutation_record.h"
#include "runtime/store/inbound_store_support.h"
#include "runtime/store/outbox_store_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

constexpr const char* kDirectRevokedWords = "direct road words that a revoke must wipe";
constexpr const char* kDirectRevokeId = "30000000-0000-4000-8000-000000000003";
constexpr const char* kDirectRevokeAt = "2026-12-17T11:00:00Z";

crypto::CryptoByteSpan recordSpanOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The "VESK-MUTATION-V1" revoke record of `messageId`, as A's client writes it.
std::string directRevokeRecord(const std::string& messageId) {
    const std::string conversation = parties::kChatId;
    const std::string mutation = kDirectRevokeId;
    const crypto::MutationRecordView view{crypto::kMutationRevoke,  0,
                                          recordSpanOf(conversation), recordSpanOf(messageId),
                                          recordSpanOf(mutation),     recordSpanOf(std::string())};
    std::size_t size = 0;
    EXPECT_TRUE(crypto::mutationRecordSize(view, &size));
    std::string record(size, '\0');
    EXPECT_TRUE(crypto::mutationRecordWrite(view, {reinterpret_cast<std::uint8_t*>(record.data()), size}));
    return record;
}

// Stores the sealed revoke as the prepared artifact of A's outbound mutation, committed with the
// advanced session state in the store's explicit transaction, and keeps it for the delivery.
class KeptSeal final : public ExistingSessionSendCommitPort {
public:
    KeptSeal(SqliteRuntimeStore& store, std::uint64_t generation) : store_(store), generation_(generation) {}
    const void* storageIdentity() const override { return store_.storageIdentity(); }
    bool beginTransaction(std::string_view sessionKey) override { return store_.beginTransaction(sessionKey); }
    bool commitEncrypted(std::span<const std::uint8_t> ciphertext) override {
        sealed.assign(ciphertext.begin(), ciphertext.end());
        return store_.markOutboundMessageMutationPrepared(kDirectRevokeId, generation_, ciphertext);
    }
    bool commitEncryptedEstablished(std::span<const std::uint8_t>) override { return false; }
    bool commitTransaction() override { return store_.commitTransaction(); }
    void rollbackTransaction() override { store_.rollbackTransaction(); }

    std::vector<std::uint8_t> sealed;

private:
    SqliteRuntimeStore& store_;
    std::uint64_t generation_;
};

std::string hexOf(const std::string& bytes) {
    return lowerHexText({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The message's projection state and tombstone visibility as one text.
std::string revokedMark(sqlite3* connection, const std::string& messageId) {
    return queryText(connection,
                     "SELECT p.state||'/'||t.visibility FROM runtime_projections AS p JOIN runtime_message_tombstones"
                     " AS t ON t.message_id=p.message_id WHERE p.message_id='" + messageId + "';")
        .value_or("none");
}

TEST(DirectRoad, ARevokeAcrossTwoRuntimesLeavesTheWordsOnNeitherDisk) {
    DirectPipelines bob;  // B's runtime, the session established from A's first message
    DirectServices alice;
    OutboxSendPipeline aliceSender{alice.crypto, alice.store()};
    OutboxCompletionProcessor aliceCompletions{alice.store()};
    const std::string sessionKey = bob.sessionKey;

    // A's runtime takes up A's side of the session where A's device left it.
    ASSERT_EQ(alice.store().saveRemoteIdentityTrust({bob.local.ownerId, bob.local.deviceId,
                                                     bob.local.identity.publicKey, RemoteIdentityTrustState::verified,
                                                     1}),
              TrustRowInsert::inserted);
    const RemoteIdentityLoadResult bobsTrust = alice.store().loadRemoteIdentityTrust(
        {bob.local.ownerId, bob.local.deviceId, {}, RemoteIdentityTrustState::unverified, 0});
    ASSERT_TRUE(bobsTrust.record);
    ASSERT_EQ(alice.bindings.bind(sessionKey, *bobsTrust.record).status, SessionIdentityStatus::bound);
    ASSERT_EQ(execOnStore(alice.store(), "INSERT INTO crypto_sessions(session_key,record) VALUES(X'" +
                                             hexOf(sessionKey) + "',X'" + hexOf(bob.initiator.state) + "');"),
              SQLITE_OK);
    outbox::decideRelation(alice.store(), 1, 5);

    // A's text: sealed by A's outbox, opened by B's processor, accepted for A under B's message id.
    OutboxEntry queued = outbox::queuedEntry(1, outbox::Route::device);
    queued.sessionKey = std::vector<std::uint8_t>(sessionKey.begin(), sessionKey.end());
    ASSERT_EQ(alice.store().saveSendMessageDraft(queued, outbox::draftOf(queued, kDirectRevokedWords)),
              SendMessageDraftStatus::kSaved);
    PreparedOutboxEntry entry;
    static_cast<OutboxEntry&>(entry) = queued;
    const std::string words = kDirectRevokedWords;
    ASSERT_EQ(aliceSender.send(entry, {entry.conversationId, entry.clientMessageId, "2026-12-17T10:02:00.000000Z",
                                       std::vector<std::uint8_t>(words.begin(), words.end())}),
              OutboxSendResult::prepared);
    InboundEnvelopeRecord envelope = inbound_store::liveEnvelope("live-1");
    envelope.messageId = parties::numberedUuid('7', 1);
    envelope.ciphertext = entry.ciphertext;
    ASSERT_EQ(bob.store().admitInboundEnvelope(envelope), InboundAdmission::admitted);
    const InboundDecryptResult received = bob.processor.process(DirectPipelines::requestFor(envelope));
    ASSERT_EQ(received.status, InboundDecryptStatus::processed) << received.reason;
    const std::string messageId = *envelope.messageId;
    ASSERT_EQ(aliceCompletions.complete(entry, {entry.outboxId, entry.generation, std::nullopt, entry.clientMessageId,
                                                entry.conversationId, messageId, parties::numberedUuid('e', 1), true}),
              OutboxCompletionResult::recorded);
    for (DirectServices* side : {static_cast<DirectServices*>(&alice), static_cast<DirectServices*>(&bob)}) {
        ASSERT_EQ(queryText(side->connection(), "SELECT body FROM runtime_projections WHERE message_id='" +
                                                    messageId + "';"),
                  words);
    }

    // A revokes: the outbound mutation is created on the session, sealed, delivered to B and, once
    // the service accepted it, applied to A's own copy.
    MessageMutationCommand own;
    own.mutationId = kDirectRevokeId;
    own.conversationId = parties::kChatId;
    own.messageId = messageId;
    own.kind = numberOf(MessageMutationKind::revoke);
    own.authorDirection = 0;
    own.mutatedAt = kDirectRevokeAt;
    own.generation = static_cast<std::int64_t>(entry.generation);
    OutboundMessageMutation mutation;
    mutation.command = own;
    mutation.recipientUserNumber = bob.local.ownerId;
    mutation.senderDeviceId = bob.remote.deviceId;
    mutation.recipientDeviceId = bob.local.deviceId;
    mutation.sessionKey = std::vector<std::uint8_t>(sessionKey.begin(), sessionKey.end());
    mutation.usedAt = kDirectRevokeAt;
    ASSERT_EQ(alice.store().createOutboundMessageMutation(mutation).status, OutboundMessageMutationStatus::kCreated);

    const std::string record = directRevokeRecord(messageId);
    KeptSeal seal(alice.store(), entry.generation);
    const DirectEncryptOutcome sealed = alice.crypto.encryptOutbound(
        {sessionKey, parties::kChatId, kDirectRevokeId, kDirectRevokeAt,
         std::vector<std::uint8_t>(record.begin(), record.end())},
        seal);
    ASSERT_EQ(sealed.status, DirectSessionCryptoStatus::none);
    MessageMutationCommand theirs = own;
    theirs.authorDirection = 1;
    theirs.generation = envelope.generation;
    const InboundMutationResult revoked = bob.mutations.decryptAndApply(
        {theirs, sessionKey, seal.sealed, {inbound_store::kUser, inbound_store::kDevice, "10"}});
    ASSERT_EQ(revoked.status, InboundMutationStatus::applied) << revoked.reason;
    const OutboundMessageMutationResolveResult completed = alice.store().resolveOutboundMessageMutation(
        {kDirectRevokeId, messageId, entry.generation, numberOf(OutboundMessageMutationOutcome::kAccepted), 0, {}, {}});
    ASSERT_EQ(completed.status, OutboundMessageMutationResolveStatus::kCompleted) << completed.reason;

    for (DirectServices* side : {static_cast<DirectServices*>(&alice), static_cast<DirectServices*>(&bob)}) {
        const std::filesystem::path database = side->fixture_.file();
        EXPECT_EQ(revokedMark(side->connection(), messageId), "3/2") << database;
        for (const char* suffix : {"", "-wal"}) {
            const std::filesystem::path file = database.string() + suffix;
            EXPECT_FALSE(fileHolds(file, words)) << file;
        }
    }
}

}  // namespace
}  // namespace vesk::runtime::testing
