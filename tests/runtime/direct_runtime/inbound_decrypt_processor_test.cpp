// The inbound decrypt processor over the established session: a received envelope is decrypted,
// committed, acknowledged and the acknowledgement recorded; refusals before the crypto, identity
// verdicts and passing failures leave the envelope as each answer says.
#include "direct_pipelines_fixture.h"

#include "attachment_runtime/attachment_crypto_adapters.h"
#include "crypto/base64.h"
#include "handle/refusing_ports.h"
#include "runtime/store/inbound_store_support.h"
#include "runtime/support/freed_memory_watch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using DecryptStatus = InboundDecryptStatus;

// "state/ack pending/error code" of an envelope.
constexpr const char* kReceivedState = "1/0/";
// State 4 with the pending flag at 1 and no error code: the message is stored but its
// acknowledgement has not gone through. Once it does, only the middle field changes, from 1 to 0.
constexpr const char* kProcessedAckOwed = "4/1/";
constexpr const char* kProcessedAcknowledged = "4/0/";

// Finds the projection by the envelope it came from. With no such row it answers "none", which
// lets a test state that an envelope left no text behind.
std::string bodyOfEnvelope(DirectPipelines& test, const std::string& envelopeId) {
    return queryText(test.connection(),
                     "SELECT body FROM runtime_projections WHERE source_envelope_id='" + envelopeId + "';")
        .value_or("none");
}

TEST(InboundDecryptProcessor, DecryptsCommitsAndAcknowledgesOnce) {
    DirectPipelines test;
    const InboundEnvelopeRecord envelope = test.admitMessage("live-1", "client-1", "hello");
    const InboundDecryptResult result = test.processor.process(DirectPipelines::requestFor(envelope));
    ASSERT_EQ(result.status, DecryptStatus::processed) << result.reason;
    EXPECT_TRUE(result.projectionCommitted);
    EXPECT_TRUE(result.plaintext.empty());  // committed, so wiped and not handed out
    EXPECT_FALSE(result.successorReplaced);
    EXPECT_EQ(bodyOfEnvelope(test, "live-1"), "hello");
    EXPECT_EQ(test.envelopeState("live-1"), kProcessedAcknowledged);
    ASSERT_EQ(test.transport.sent.size(), 1u);
    const DeliveryAckRequest& ack = test.transport.sent[0];
    EXPECT_EQ(ack.envelopeId, "live-1");
    EXPECT_EQ(ack.recipientDeviceId, inbound_store::kDevice);
    EXPECT_EQ(ack.messageId, envelope.messageId);
    EXPECT_EQ(ack.ackContext, "ack-context");
    EXPECT_FALSE(ack.repeated);

    // The request is built from the same constant record as before, so only the stored row can
    // tell the processor that the work is done. The count staying at 1 shows that a repeated
    // delivery sends no second acknowledgement.
    EXPECT_EQ(test.processor.process(DirectPipelines::requestFor(envelope)).status, DecryptStatus::alreadyAcknowledged);
    EXPECT_EQ(test.transport.sent.size(), 1u);
}

// On the way from the envelope to the stored projection no copy of the received words goes back to
// the allocator unwiped (the text is long enough to live on the heap).
TEST(InboundDecryptProcessor, LeavesNoCopyOfTheWordsInFreedMemory) {
    DirectPipelines test;
    // The fixed part has 52 characters and the tail adds 40, so 92 in total, well beyond what
    // std::string implementations keep inside the object. A shorter text could stay off the heap,
    // and the watch would have nothing to find.
    const std::string words = "words of a received text, long enough for the heap: " + std::string(40, 'w');
    const InboundDecryptRequest request = DirectPipelines::requestFor(test.admitMessage("live-1", "client-1", words));
    InboundDecryptResult result;
    {
        // The scope limits the watch to the process call. The checks after it must stay outside,
        // since reading the body back puts the words into ordinary strings that are freed unwiped.
        const runtime::testing::FreedTextWatch watch(words);
        result = test.processor.process(request);
        EXPECT_EQ(watch.found(), 0);
    }
    // A count of zero would also come out if nothing had been decrypted, so the status and the
    // stored body prove that the words really passed through.
    ASSERT_EQ(result.status, DecryptStatus::processed) << result.reason;
    EXPECT_EQ(bodyOfEnvelope(test, "live-1"), words);
}

TEST(InboundDecryptProcessor, StubTransportLeavesTheAcknowledgementOwed) {
    DirectPipelines test;
    Transport stub;
    // Built on the fixture's crypto, store, lifecycle and importer but with another transport, so
    // what this processor leaves owed can be picked up by test.processor below.
    InboundDecryptProcessor stubbed(test.crypto, stub, test.store(), &test.lifecycle, &test.importer);
    const InboundEnvelopeRecord envelope = test.admitMessage("live-1", "client-1", "hello");

    InboundDecryptResult first = stubbed.process(DirectPipelines::requestFor(envelope));
    EXPECT_EQ(first.status, DecryptStatus::ackRetryable);
    EXPECT_EQ(first.reason, "transport_unavailable");
    // The commit comes before the sending and is not undone when the sending fails. The flag is
    // therefore true under a status other than processed, and a caller that looks at the status
    // alone would miss the new message.
    EXPECT_TRUE(first.projectionCommitted);
    EXPECT_EQ(first.cryptoCode, 0);
    EXPECT_EQ(bodyOfEnvelope(test, "live-1"), "hello");
    EXPECT_EQ(test.envelopeState("live-1"), kProcessedAckOwed);

    // The processed path: only the acknowledgement is tried again.
    InboundDecryptResult again = stubbed.process(DirectPipelines::requestFor(envelope));
    EXPECT_EQ(again.status, DecryptStatus::ackRetryable);
    EXPECT_FALSE(again.projectionCommitted);
    EXPECT_EQ(test.envelopeState("live-1"), kProcessedAckOwed);

    const InboundDecryptResult acknowledged = test.processor.process(DirectPipelines::requestFor(envelope));
    // The status is acknowledgedNow and not processed, because this call only settled what earlier
    // ones left owed. The request is marked as repeated for the same reason, even though it is the
    // first one this transport records.
    EXPECT_EQ(acknowledged.status, DecryptStatus::acknowledgedNow);
    EXPECT_FALSE(acknowledged.projectionCommitted);
    ASSERT_EQ(test.transport.sent.size(), 1u);
    EXPECT_TRUE(test.transport.sent[0].repeated);
    EXPECT_EQ(test.envelopeState("live-1"), kProcessedAcknowledged);

    // A failed answer gives ackFailed where the stub gave ackRetryable, yet both leave the row at
    // "4/1/", so the acknowledgement stays owed either way and the committed text is kept.
    test.transport.answer = {DeliveryAckStatus::failed, std::nullopt};
    const InboundEnvelopeRecord second = test.admitMessage("live-2", "client-2", "again");
    const InboundDecryptResult refused = test.processor.process(DirectPipelines::requestFor(second));
    EXPECT_EQ(refused.status, DecryptStatus::ackFailed);
    EXPECT_EQ(refused.reason, "ack_failed");
    EXPECT_EQ(test.envelopeState("live-2"), kProcessedAckOwed);
}

TEST(InboundDecryptProcessor, CommitsWhatThePlaintextCarries) {
    DirectPipelines test;
    AttachmentCryptoMaterialCreator creator(&test.handle);
    const AttachmentMaterialResult material = creator.createMaterial(1000, std::vector<std::uint8_t>{1, 2, 3});
    ASSERT_EQ(material.status, AttachmentMaterialStatus::kCreated);
    const AttachmentCryptoBytesResult descriptor =
        AttachmentCryptoDescriptorExporter().exportDescriptor(material.opaqueCryptoRecord.bytes());
    // The descriptor travels as an ordinary message body: the fixed prefix followed by the
    // exported bytes in base64. It is admitted like any text, so it can be told apart only after
    // decryption.
    const std::string descriptorBody = std::string(kAttachmentDescriptorBodyPrefix) +
                                       crypto::base64Encode(descriptor.bytes.data(), descriptor.bytes.size());

    const InboundDecryptResult attachment = test.processor.process(
        DirectPipelines::requestFor(test.admitMessage("live-1", "client-1", descriptorBody)));
    ASSERT_EQ(attachment.status, DecryptStatus::processed) << attachment.reason;
    // Processed without a projection: the content goes to the descriptor table instead of becoming
    // a text, so the flag is false here.
    EXPECT_FALSE(attachment.projectionCommitted);
    EXPECT_TRUE(attachment.plaintext.empty());
    EXPECT_EQ(test.queryInt("SELECT count(*) FROM runtime_inbound_attachment_descriptors WHERE envelope_id='live-1';"),
              1);

    ASSERT_EQ(test.processor.process(DirectPipelines::requestFor(test.admitMessage("live-2", "client-2", "hello")))
                  .status,
              DecryptStatus::processed);
    // Another message under the same client message id is kept as unsupported content.
    const InboundDecryptResult conflict = test.processor.process(
        DirectPipelines::requestFor(test.admitMessage("live-3", "client-2", "impostor")));
    ASSERT_EQ(conflict.status, DecryptStatus::processed) << conflict.reason;
    // True although "live-3" has no row in runtime_projections: the flag also covers content
    // stored as unsupported. The conflict counts as a finished outcome, and the text that held
    // "client-2" first keeps its place.
    EXPECT_TRUE(conflict.projectionCommitted);
    EXPECT_EQ(queryText(test.connection(),
                        "SELECT error_code FROM runtime_unsupported_message_contents WHERE envelope_id='live-3';"),
              "message_projection_conflict");
    EXPECT_EQ(bodyOfEnvelope(test, "live-2"), "hello");
    EXPECT_EQ(bodyOfEnvelope(test, "live-3"), "none");
}

TEST(InboundDecryptProcessor, EstablishesTheSessionAndReplacesTheUsedPrekey) {
    DirectPipelines test(false);
    DeviceKeySet keys;
    // Secure storage gets the fixture's local keys, so its one-time prekey id starts out equal to
    // test.local.oneTimePrekeyId. Without this the inequality checked further down would say
    // nothing about a replacement.
    keys.identityPublicKey = test.local.identity.publicKey;
    keys.identityPrivateKey = test.local.identity.privateKey;
    keys.signedPrekeyPublicKey = test.local.signedPrekey.publicKey;
    keys.signedPrekeyPrivateKey = test.local.signedPrekey.privateKey;
    keys.signedPrekeySignature = test.local.signature;
    keys.oneTimePrekeyId = test.local.oneTimePrekeyId;
    keys.oneTimePrekeyPublicKey = test.local.oneTimePrekey.publicKey;
    keys.oneTimePrekeyPrivateKey = test.local.oneTimePrekey.privateKey;
    test.secureStorage.deviceKeys = keys;

    const InboundEstablishRequest first = test.establishRequest("first");
    InboundEnvelopeRecord envelope = inbound_store::establishEnvelope("establish-2");
    // The real ciphertext has to be in place before admission: the processor compares the request
    // with the stored row, and a difference ends as inbound_envelope_identity_mismatch.
    envelope.ciphertext = first.envelope;
    ASSERT_EQ(test.store().admitInboundEnvelope(envelope), InboundAdmission::admitted);
    InboundDecryptRequest request = DirectPipelines::requestFor(envelope);
    request.establishContext = test.establishContext();

    // Without a lifecycle the envelope is committed but cannot be acknowledged.
    InboundDecryptProcessor noLifecycle(test.crypto, test.transport, test.store(), nullptr, &test.importer);
    const InboundDecryptResult unfinished = noLifecycle.process(request);
    // The decrypt has used up the one-time prekey, and its successor must be in place before the
    // acknowledgement goes out. Without one the sending is not even attempted, so the transport
    // list stays empty while the text is already stored.
    EXPECT_EQ(unfinished.status, DecryptStatus::successorFailed);
    EXPECT_EQ(unfinished.reason, "one_time_prekey_lifecycle_unavailable");
    EXPECT_TRUE(unfinished.projectionCommitted);
    EXPECT_EQ(test.envelopeState("establish-2"), kProcessedAckOwed);
    EXPECT_TRUE(test.transport.sent.empty());

    // The next call finishes the successor before the acknowledgement.
    const InboundDecryptResult finished = test.processor.process(request);
    EXPECT_EQ(finished.status, DecryptStatus::acknowledgedNow) << finished.reason;
    EXPECT_EQ(bodyOfEnvelope(test, "establish-2"), "first");
    EXPECT_EQ(test.envelopeState("establish-2"), kProcessedAcknowledged);
    // No consumption record remains once the successor is stored, so a later call finds no prekey
    // waiting to be replaced.
    EXPECT_EQ(test.queryInt("SELECT count(*) FROM local_one_time_prekey_consumptions;"), 0);
    ASSERT_TRUE(test.secureStorage.deviceKeys);
    EXPECT_NE(test.secureStorage.deviceKeys->oneTimePrekeyId, test.local.oneTimePrekeyId);

    // A further message on the new session goes the whole way in one call.
    const InboundDecryptResult live =
        test.processor.process(DirectPipelines::requestFor(test.admitMessage("live-1", "client-1", "again")));
    EXPECT_EQ(live.status, DecryptStatus::processed) << live.reason;
}

// Each case starts from a received live envelope "live-1" of the established session.
TEST(InboundDecryptProcessor, RefusalsAndVerdicts) {
    struct Case {
        const char* name;
        std::function<void(DirectPipelines&, InboundDecryptRequest&)> change;
        DecryptStatus status;
        const char* reason;
        std::string envelopeId;  // whose state is checked
        const char* state;
    };
    // The expected states fall into three groups. A request that does not match its row, a busy
    // session or a passing failure leaves "1/0/", so the envelope can be tried again. A route
    // mismatch closes it as 7 and a blocked identity as 6, both with the reason kept as the error
    // code and no acknowledgement pending.
    const std::vector<Case> cases = {
        {"changed ciphertext",
         [](DirectPipelines&, InboundDecryptRequest& r) { r.envelope.ciphertext.back() ^= 1; },
         DecryptStatus::requestMismatch, "inbound_envelope_identity_mismatch", "live-1", kReceivedState},
        {"deleted envelope", [](DirectPipelines&, InboundDecryptRequest& r) { r.envelope.envelopeId = "gone"; },
         DecryptStatus::requestMismatch, "inbound_envelope_not_found", "live-1", kReceivedState},
        {"live request with an establish context",
         [](DirectPipelines& t, InboundDecryptRequest& r) { r.establishContext = t.establishContext(); },
         DecryptStatus::failed, "inbound_live_route_mismatch", "live-1", "7/0/inbound_live_route_mismatch"},
        {"establish route naming another local device",
         [](DirectPipelines& t, InboundDecryptRequest& r) {
             // Replaces the whole request with one for a second envelope, which is why this case
             // checks the state of "establish-2" and not of "live-1". The context is the fixture's
             // own except for the local device id.
             const InboundEnvelopeRecord second = inbound_store::establishEnvelope("establish-2");
             ASSERT_EQ(t.store().admitInboundEnvelope(second), InboundAdmission::admitted);
             r = DirectPipelines::requestFor(second);
             r.establishContext = t.establishContext();
             r.establishContext->localDeviceId = parties::numberedUuid('6', 7);
         },
         DecryptStatus::failed, "inbound_establish_route_mismatch", "establish-2",
         "7/0/inbound_establish_route_mismatch"},
        {"busy session", [](DirectPipelines& t, InboundDecryptRequest&) { t.inFlight.tryInsert(t.sessionKey); },
         DecryptStatus::busy, "crypto_busy", "live-1", kReceivedState},
        {"identity that cannot be read (passing)",
         [](DirectPipelines& t, InboundDecryptRequest&) {
             // Being unable to read an identity is no verdict on it: the answer is retryable and
             // the envelope stays received, whereas the blocked identity in the next case closes
             // it for good.
             ASSERT_EQ(execUnchecked(t.store(), "UPDATE remote_identity_trust SET state=9;"), SQLITE_OK);
         },
         DecryptStatus::decryptRetryable, "crypto_failed", "live-1", kReceivedState},
        {"blocked identity",
         [](DirectPipelines& t, InboundDecryptRequest&) {
             ASSERT_TRUE(t.bindings.blockRemoteDevice(parties::kSenderSecurityId, parties::kSenderDeviceId,
                                                      BindingBlockReason::identityRevoked));
         },
         DecryptStatus::closed, "session_identity_blocked", "live-1", "6/0/session_identity_blocked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, because some of them block a device, alter trust rows or
        // hold the session in flight, which would spill over into the next one.
        DirectPipelines test;
        InboundDecryptRequest request = DirectPipelines::requestFor(test.admitMessage("live-1", "client-1", "hello"));
        c.change(test, request);
        // Taken after the change, so the comparison further down measures what process does and
        // not what the case set up.
        const std::vector<std::uint8_t> session = test.sessionState();
        const InboundDecryptResult result = test.processor.process(request);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(test.envelopeState(c.envelopeId), c.state);
        EXPECT_EQ(test.sessionState(), session);
        EXPECT_TRUE(test.transport.sent.empty());
    }
}

TEST(InboundDecryptProcessor, AnotherGenerationTouchesNothing) {
    DirectPipelines test;
    InboundDecryptRequest request = DirectPipelines::requestFor(test.admitMessage("live-1", "client-1", "hello"));
    // Only the generation differs from a request that would succeed. Comparing the dumps shows
    // that this refusal does not even write an error code to the envelope, unlike the closing
    // refusals above.
    request.expectedGeneration += 1;
    const std::string before = test.dump();
    const InboundDecryptResult result = test.processor.process(request);
    EXPECT_EQ(result.status, DecryptStatus::staleGeneration);
    EXPECT_EQ(result.reason, "stale_generation");
    EXPECT_EQ(test.dump(), before);
}

}  // namespace
}  // namespace vesk::runtime::testing
