// loadInboundEnvelope: an envelope comes back whole, in a shape the pipelines can act on, or not
// at all; a stored row out of that shape reads as corrupt.
#include "shared_store_test.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::runtime::testing::inbound_store {
namespace {

using mutation_store::SharedStoreTest;

// A processed envelope on the live route, with every optional field but the error code filled. The
// values are given by position: after the time come state 4, the session key, the message id, no
// error code, generation 3, an owed acknowledgement and the cursor. Route 0 leaves the key
// material and the owner NULL.
constexpr char kLiveEnvelope[] =
    "INSERT INTO inbound_envelopes VALUES('envelope-1', 'conversation-1', 'sender-user', 'sender-device',"
    " 'user-1', 'device-1', X'C0FFEE', 'vesk-direct-v1', '2024-05-01T10:00:00.000000Z', 4, X'5345',"
    " 'message-1', NULL, 3, 1, '0077');"
    " INSERT INTO runtime_inbound_crypto_context(envelope_id, route) VALUES('envelope-1', 0);";

// A received envelope on the establishing route, with no session key, message id or cursor. Its
// context row is full: sender number, identity key, signed prekey, signature, crypto version 2 and
// owner 2002.
constexpr char kEstablishingEnvelope[] =
    "INSERT INTO inbound_envelopes VALUES('envelope-1', 'conversation-1', 'sender-user', 'sender-device',"
    " 'user-1', 'device-1', X'C0FFEE', 'vesk-direct-v1', '2024-05-01T10:00:00.000000Z', 1, NULL,"
    " NULL, NULL, 3, 0, NULL);"
    " INSERT INTO runtime_inbound_crypto_context VALUES('envelope-1', 1, '1001', 'identity', 'prekey',"
    " 'signature', 2, '2002');";

// Rows are written by SQL and not through admission, which lets the tests store shapes that
// admission refuses and check the load on its own.
class ResumeCursorInboundEnvelopeLoad : public SharedStoreTest {
protected:
    // Also called between the corrupt cases, because both base rows use the id envelope-1.
    void SetUp() override {
        ASSERT_EQ(exec("DELETE FROM runtime_inbound_crypto_context; DELETE FROM inbound_envelopes;"), SQLITE_OK);
    }

    static InboundEnvelopeLoadResult load() { return store().loadInboundEnvelope("envelope-1"); }
};

TEST_F(ResumeCursorInboundEnvelopeLoad, LiveEnvelopeComesBackWhole) {
    ASSERT_EQ(exec(kLiveEnvelope), SQLITE_OK);
    const InboundEnvelopeLoadResult result = load();
    // The load must succeed before the envelope is dereferenced below; on failure its reason is
    // printed.
    ASSERT_EQ(result.status, RecordLoadStatus::found) << result.reason;
    EXPECT_TRUE(result.reason.empty());
    const InboundEnvelopeRecord& e = *result.envelope;
    EXPECT_EQ(e.envelopeId, "envelope-1");
    EXPECT_EQ(e.conversationId, "conversation-1");
    EXPECT_EQ(e.senderUserId, "sender-user");
    EXPECT_EQ(e.senderDeviceId, "sender-device");
    EXPECT_EQ(e.recipientUserId, "user-1");
    EXPECT_EQ(e.recipientDeviceId, "device-1");
    EXPECT_EQ(e.ciphertext, (std::vector<std::uint8_t>{0xC0, 0xFF, 0xEE}));
    EXPECT_EQ(e.ciphertextFormat, "vesk-direct-v1");
    EXPECT_EQ(e.receivedAt, "2024-05-01T10:00:00.000000Z");
    // The cursor comes back as the stored text, leading zeros included, and is not turned into a
    // number.
    EXPECT_EQ(e.resumeCursor, "0077");
    EXPECT_EQ(e.state, InboundEnvelopeState::processed);
    EXPECT_EQ(e.sessionKey, (std::vector<std::uint8_t>{0x53, 0x45}));
    EXPECT_EQ(e.messageId, "message-1");
    EXPECT_EQ(e.lastErrorCode, std::nullopt);
    EXPECT_EQ(e.generation, 3);
    EXPECT_TRUE(e.deliveryAckPending);
    EXPECT_EQ(e.route, InboundEnvelopeRoute::live);
    // NULL key columns on a live envelope mean no context at all, not a context with empty fields.
    EXPECT_FALSE(e.cryptoContext.has_value());
    EXPECT_EQ(e.ownerUserNumber, std::nullopt);
}

TEST_F(ResumeCursorInboundEnvelopeLoad, EstablishingEnvelopeCarriesItsKeyMaterial) {
    ASSERT_EQ(exec(kEstablishingEnvelope), SQLITE_OK);
    const InboundEnvelopeLoadResult result = load();
    ASSERT_EQ(result.status, RecordLoadStatus::found) << result.reason;
    const InboundEnvelopeRecord& e = *result.envelope;
    EXPECT_EQ(e.route, InboundEnvelopeRoute::establish);
    ASSERT_TRUE(e.cryptoContext.has_value());
    EXPECT_EQ(e.cryptoContext->senderUserNumber, "1001");
    EXPECT_EQ(e.cryptoContext->senderIdentityPublicKey, "identity");
    EXPECT_EQ(e.cryptoContext->senderSignedPrekeyPublic, "prekey");
    EXPECT_EQ(e.cryptoContext->senderSignedPrekeySignature, "signature");
    EXPECT_EQ(e.cryptoContext->senderCryptoVersion, 2u);
    EXPECT_EQ(e.ownerUserNumber, "2002");
    // A NULL column reads as absent, not as an empty key or an empty cursor.
    EXPECT_EQ(e.sessionKey, std::nullopt);
    EXPECT_EQ(e.resumeCursor, std::nullopt);

    // The highest crypto version still loads; a closed establishing envelope needs no owner.
    ASSERT_EQ(exec("UPDATE runtime_inbound_crypto_context SET sender_crypto_version=4294967295;"), SQLITE_OK);
    EXPECT_EQ(load().status, RecordLoadStatus::found);
    // The owner is required only while the envelope still waits: the same NULL owner in state 1 is
    // corrupt.
    ASSERT_EQ(exec("UPDATE runtime_inbound_crypto_context SET owner_user_number=NULL;"
                   " UPDATE inbound_envelopes SET state=6, last_error_code='closed';"),
              SQLITE_OK);
    EXPECT_EQ(load().status, RecordLoadStatus::found);
}

TEST_F(ResumeCursorInboundEnvelopeLoad, MissingEnvelopeOrCryptoContextIsNotFound) {
    EXPECT_EQ(load().status, RecordLoadStatus::none);
    ASSERT_EQ(exec(kLiveEnvelope), SQLITE_OK);
    // An envelope without its context row counts as not found, with no reason given, and not as
    // corrupt.
    ASSERT_EQ(exec("DELETE FROM runtime_inbound_crypto_context;"), SQLITE_OK);
    const InboundEnvelopeLoadResult result = load();
    EXPECT_EQ(result.status, RecordLoadStatus::none);
    EXPECT_TRUE(result.reason.empty());
    EXPECT_FALSE(result.envelope.has_value());
}

TEST_F(ResumeCursorInboundEnvelopeLoad, CorruptRowReadsAsCorruptNeverInPart) {
    // Two reasons separate the faults. The record reason covers the envelope's own values and
    // whether key material and owner fit its route and state; the context reason covers key
    // material that is there but incomplete or out of range. So clearing all five key columns of
    // an establishing envelope gives the record reason, while clearing just one gives the context
    // reason.
    const char* const record = "corrupt_inbound_record";
    const char* const context = "corrupt_inbound_crypto_context";
    // Each case applies one change to a base row that loads. States 2, 3 and 5 also clear the
    // acknowledgement, so that the state itself is what gets refused; state 6 keeps it on purpose,
    // since a closed envelope may not owe one.
    const struct {
        const char* base;
        const char* change;
        const char* reason;
    } cases[] = {
        {kLiveEnvelope, "UPDATE inbound_envelopes SET state=2, delivery_ack_pending=0;", record},
        {kLiveEnvelope, "UPDATE inbound_envelopes SET state=3, delivery_ack_pending=0;", record},
        {kLiveEnvelope, "UPDATE inbound_envelopes SET state=5, delivery_ack_pending=0;", record},
        {kLiveEnvelope, "UPDATE inbound_envelopes SET state=8;", record},
        {kLiveEnvelope, "UPDATE inbound_envelopes SET state=-1;", record},
        {kLiveEnvelope, "UPDATE inbound_envelopes SET state='four';", record},
        {kLiveEnvelope, "UPDATE inbound_envelopes SET state=6;", record},  // acknowledgement owed when closed
        {kLiveEnvelope, "UPDATE inbound_envelopes SET generation=-1;", record},
        {kLiveEnvelope, "UPDATE inbound_envelopes SET delivery_ack_pending=2;", record},
        {kLiveEnvelope, "UPDATE runtime_inbound_crypto_context SET route=2;", record},
        {kLiveEnvelope, "UPDATE inbound_envelopes SET ciphertext_format='';", record},
        {kLiveEnvelope, "UPDATE inbound_envelopes SET received_at='';", record},
        {kLiveEnvelope, "UPDATE inbound_envelopes SET sender_device_id='';", record},
        {kLiveEnvelope, "UPDATE runtime_inbound_crypto_context SET owner_user_number='2002';", record},
        {kEstablishingEnvelope, "UPDATE runtime_inbound_crypto_context SET owner_user_number=NULL;", record},
        {kEstablishingEnvelope, "UPDATE runtime_inbound_crypto_context SET owner_user_number='012';", record},
        {kEstablishingEnvelope,
         "UPDATE runtime_inbound_crypto_context SET sender_user_number=NULL, sender_identity_public_key=NULL,"
         " sender_signed_prekey_public=NULL, sender_signed_prekey_signature=NULL, sender_crypto_version=NULL;",
         record},
        {kLiveEnvelope,
         "UPDATE runtime_inbound_crypto_context SET sender_user_number='1001', sender_identity_public_key='k',"
         " sender_signed_prekey_public='p', sender_signed_prekey_signature='s', sender_crypto_version=1;",
         record},  // key material on a live envelope
        {kEstablishingEnvelope, "UPDATE runtime_inbound_crypto_context SET sender_signed_prekey_public=NULL;",
         context},
        {kEstablishingEnvelope, "UPDATE runtime_inbound_crypto_context SET sender_identity_public_key='';", context},
        {kEstablishingEnvelope, "UPDATE runtime_inbound_crypto_context SET sender_crypto_version=0;", context},
        {kEstablishingEnvelope, "UPDATE runtime_inbound_crypto_context SET sender_crypto_version=4294967296;",
         context},
        {kEstablishingEnvelope, "UPDATE runtime_inbound_crypto_context SET sender_crypto_version=NULL;", context},
    };
    for (const auto& c : cases) {
        SetUp();
        ASSERT_EQ(exec(c.base), SQLITE_OK);
        // The change has to succeed, or the case would load the intact base row.
        ASSERT_EQ(exec(c.change, true), SQLITE_OK) << c.change;
        const InboundEnvelopeLoadResult result = load();
        EXPECT_EQ(result.status, RecordLoadStatus::failed) << c.change;
        EXPECT_EQ(result.reason, c.reason) << c.change;
        // Even when a single column is wrong, none of the readable fields are handed out.
        EXPECT_FALSE(result.envelope.has_value()) << c.change;
    }
}

TEST_F(ResumeCursorInboundEnvelopeLoad, RefusedForAnEmptyIdOrInsideTheCallersTransaction) {
    ASSERT_EQ(exec(kLiveEnvelope), SQLITE_OK);
    // An empty id has its own reason and is not answered as a missing envelope.
    EXPECT_EQ(store().loadInboundEnvelope("").reason, "invalid_envelope_id");
    ASSERT_TRUE(store().beginTransaction("session"));
    const InboundEnvelopeLoadResult inside = load();
    EXPECT_EQ(inside.status, RecordLoadStatus::failed);
    EXPECT_EQ(inside.reason, "inbound_state_transaction_open");
    store().rollbackTransaction();
    // The same row loads once the transaction is rolled back, so the refusal came from the
    // transaction and not from the data.
    EXPECT_EQ(load().status, RecordLoadStatus::found);
}

}  // namespace
}  // namespace vesk::runtime::testing::inbound_store
