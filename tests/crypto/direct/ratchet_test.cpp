// The ratchet's key texts, the closed-chain bookkeeping of its DH steps, and what a ratchet key
// leaves in memory once it is freed.
#include "direct/direct_test_support.h"
#include "writable_memory_scan.h"

#include "crypto/base64.h"
#include "crypto/direct/direct_operations.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vesk::crypto::test {
namespace {

// Exercises the ratchet from three sides: strict decoding of 32-byte key texts, removal of a
// private scalar from process memory, and chain bookkeeping over a real two-party exchange. The
// fixture establishes a session, lets the responder derive its side from the first envelope and
// open it, and keeps the resulting encoded state. After that the responder's replies and receipts
// each replace this state, while the initiator object advances its own. The two sides must
// alternate as a real conversation would, because a side starts a new chain in answer to the
// other's new ratchet key.
TEST(DirectKeyText, OnlyTheCanonical44CharacterFormDecodes) {
    const std::string canonical = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
    struct Case {
        std::string text;
        bool accepted;
    };
    // A 32-byte key has 256 bits, while 43 Base64 characters carry 258, so the last character has
    // two bits to spare that must be zero. The canonical text ends in 8 (value 60, low bits 00); 9
    // is 61 and sets one of them. Accepting it would give one key two texts, and closed chains are
    // told apart by key text.
    const Case cases[] = {
        {canonical, true},
        {canonical.substr(0, 43), false},
        {canonical + "A", false},
        {canonical.substr(0, 42) + "==", false},           // 31 bytes
        {canonical.substr(0, 42) + "9=", false},           // spare bits set
        {"=" + canonical.substr(1), false},
        {canonical.substr(0, 10) + "*" + canonical.substr(11), false},
    };
    for (const Case& c : cases) {
        std::uint8_t key[32];
        EXPECT_EQ(decodeKey32(c.text.c_str(), key), c.accepted) << c.text;
    }
}

// Forward secrecy: a ratchet pair that was generated (and checked, as generation does), checked
// again, used for an ECDH and freed leaves its scalar nowhere in the process, the context's key
// cache included, while the context lives on.
TEST(RatchetKeyMemory, AGeneratedCheckedUsedAndFreedPairLeavesItsScalarNowhere) {
    // The context has to outlive the scan at the end, since a copy kept in its key cache would
    // disappear with it and go unnoticed.
    const ContextPtr ctx = makeContext();
    const KeyTexts peer = freshKeys(ctx.get());
    DirectRatchetKeypair pair = directRatchetKeypairGenerate(ctx.get());
    ASSERT_EQ(pair.failed, 0);
    ASSERT_NE(pair.privateKey, nullptr);

    // Declared outside the block so that the search pattern survives while the decoded key it is
    // made from does not.
    std::optional<vesk::test::WritableMemoryNeedle> scalar;
    {
        std::uint8_t der[kKeypairPrivateMax] = {};
        std::size_t length = 0;
        ASSERT_TRUE(base64DecodedLength(pair.privateKey, &length));
        // The length is pinned before the scalar is cut out at a fixed offset; with another
        // encoding the 32 bytes would be something else and the scan would look for the wrong
        // value.
        ASSERT_EQ(length, kAccountPrivateKeyLength);
        ASSERT_TRUE(base64DecodeInto(pair.privateKey, der, length));
        scalar.emplace(std::span<const std::uint8_t>(der + kAccountPrivateKeyPrefixLength, 32));
        // This buffer is a raw copy made by the test itself. Unwiped, it could be found on the
        // stack and fail the scan for a reason unrelated to the ratchet code.
        secureWipe(der, sizeof der);
    }
    // Without a valid pattern an empty search result would prove nothing.
    ASSERT_TRUE(scalar->valid());

    EXPECT_EQ(checkRatchetKeypair(ctx.get(), pair.publicKey, pair.privateKey), DirectKeypairCheck::kMatches);
    DirectKeyText shared = {};
    EXPECT_EQ(directEcdhKeyText(ctx.get(), pair.privateKey, peer.publicKey.c_str(), shared), DirectEcdhStatus::kOk);
    secureWipe(shared, sizeof shared);
    // Has to come before the scan: until it is freed, the pair still holds its private key.
    directRatchetKeypairFree(&pair);

    EXPECT_TRUE(scalar->occurrences().empty());
}

// Two parties stepping one state each, without a store.
class RatchetPair : public ::testing::Test {
protected:
    // Leaves both sides just after the first message: the initiator has sent index 0 and the
    // responder has opened it but sent nothing. The responder owns one-time prekey 41, which this
    // establishment type requires; the initiator's own id is 0 and its bundle is passed without
    // one.
    void SetUp() override {
        responder = makeParty(ctx.get(), "responder", 41);
        initiatorParty = makeParty(ctx.get(), "initiator", 0);
        initiator = Initiator{ctx.get(), initiatorParty, responder, {}, {}, {}, {}};
        ASSERT_TRUE(initiator.establish());
        const std::string first = initiator.firstMessage("c", "m", "hello");
        DirectEnvelope envelope{};
        ASSERT_EQ(parseDirectEnvelope(first.c_str(), &envelope), DirectReadStatus::kOk);
        // The inputs take pointers from the parsed envelope and from the party strings, so the
        // envelope is freed after the derivation and the first receipt are both done.
        const DirectEstablishInputs inputs{responder.ownerId.c_str(), responder.deviceId.c_str(),
                                           responder.identity.publicKey.c_str(), responder.signedPrekey.publicKey.c_str(),
                                           responder.identity.privateKey.c_str(), responder.signedPrekey.privateKey.c_str(),
                                           responder.oneTimePrekey.privateKey.c_str(), initiatorParty.bundle(false),
                                           envelope.header.establishPublicKey, DirectEstablishmentType::kSignedPrekeyV3,
                                           envelope.header.sessionId, envelope.header.senderSignedPrekeyPublic,
                                           envelope.header.senderRatchetPublicKey, envelope.header.prekeyId, "created"};
        WipedBuffer state;
        DirectEstablishInputStatus input{};
        DirectDerivationStatus derivation{};
        // The return value and the statuses answer different questions: true says the call ran
        // through, and the derivation status says whether a session came out of it.
        ASSERT_TRUE(deriveResponderSession(ctx.get(), inputs, &input, &derivation, state));
        ASSERT_EQ(derivation, DirectDerivationStatus::kOk);
        DirectOpened opened;
        DirectReceiveStatus status{};
        ASSERT_TRUE(receiveOnSession(ctx.get(), byteSpan(state.data(), state.size()), envelope, "t", &status, &opened));
        directEnvelopeFree(&envelope);
        ASSERT_EQ(status, DirectReceiveStatus::kOk);
        responderState = text(opened.nextState);
    }

    // The responder seals one message; its header indices come back.
    std::string respond(std::uint32_t* index = nullptr, std::uint32_t* previous = nullptr) {
        DirectOutboundSealed sealed;
        DirectSealStatus status{};
        const std::string plaintext = "reply";
        EXPECT_TRUE(encryptOutboundMessage(ctx.get(), span(responderState), "c", "r", "t",
                                           byteSpan(plaintext.data(), plaintext.size()), &status, &sealed));
        EXPECT_EQ(status, DirectSealStatus::kOk);
        if (index != nullptr) *index = sealed.header.header.messageIndex;
        if (previous != nullptr) *previous = sealed.header.header.previousChainLength;
        DirectEnvelopeWritten written{};
        writeDirectEnvelope(sealed.header, byteSpan(sealed.nonce, 12),
                            byteSpan(sealed.ciphertext.data(), sealed.ciphertext.size()), &written);
        std::string envelope(written.envelope, written.envelopeLength);
        directEnvelopeWrittenFree(&written);
        // Storing the next state is what moves the index on; without it the following reply would
        // be sealed from the same position again.
        responderState = text(sealed.step.nextState);
        return envelope;
    }

    // Offers a newly made key pair on every call, whether or not the envelope starts a new chain.
    // The state is replaced on kOk alone, so after a refusal the responder stands where it was.
    DirectReceiveStatus receive(const std::string& envelope) {
        const KeyTexts next = freshKeys(ctx.get());
        DirectOpened opened;
        DirectReceiveStatus status{};
        ratchetDecryptEnvelope(ctx.get(), span(responderState), envelope.c_str(), next.publicKey.c_str(),
                               next.privateKey.c_str(), "t", &status, &opened);
        if (status == DirectReceiveStatus::kOk) responderState = text(opened.nextState);
        return status;
    }

    DirectSessionState decoded() {
        DirectSessionState s;
        EXPECT_TRUE(decodeSessionState(reinterpret_cast<const std::uint8_t*>(responderState.data()),
                                       responderState.size(), kDirectFullCapacities, &s));
        return s;
    }

    static CryptoByteSpan span(const std::string& s) { return byteSpan(s.data(), s.size()); }

    // Declared first, so it is destroyed last, after the members that were made with it; the
    // initiator holds it as a raw pointer.
    ContextPtr ctx = makeContext();
    Party responder;
    Party initiatorParty;
    Initiator initiator{};
    std::string responderState;
};

TEST_F(RatchetPair, SendsAfterADhStepStartANewChain) {
    // Starting at 9 makes sure the zeros expected below were really written.
    std::uint32_t index = 9, previous = 9;
    const std::string first = respond(&index, &previous);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(previous, 0u);
    // The initiator never opens this second reply. It is sent to bring the count on this chain to
    // two, which the header of the next chain must report.
    respond(&index, &previous);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(initiator.open(first), "reply");
    ASSERT_EQ(receive(initiator.message("c", "m2", "x")), DirectReceiveStatus::kOk);
    respond(&index, &previous);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(previous, 2u);  // two sent on the previous chain
    // The initiator's previous sending key is now a closed receiving chain: refused as a new chain.
    const DirectSessionState s = decoded();
    ASSERT_EQ(s.previousReceiveChainCount, 1u);
    WipedBuffer stepped;
    DirectReceiveDhStatus dh{};
    const KeyTexts next = freshKeys(ctx.get());
    // Offering the closed key again would let an old chain be reopened. The call itself succeeds
    // and the refusal is in the status, so both are checked.
    ASSERT_TRUE(ratchetReceiveDhStep(ctx.get(), span(responderState), s.previousReceiveChains[0].ratchetPublicKey, 0,
                                     next.publicKey.c_str(), next.privateKey.c_str(), "t", &dh, &stepped));
    EXPECT_EQ(dh, DirectReceiveDhStatus::kRefused);
}

TEST_F(RatchetPair, EverySealDrawsAFreshNonce) {
    const std::string plaintext = "same";
    DirectOutboundSealed first;
    DirectOutboundSealed second;
    DirectSealStatus status{};
    for (DirectOutboundSealed* sealed : {&first, &second}) {
        // The next state is deliberately not stored, so both seals start from the same responder
        // state with the same ids and plaintext.
        ASSERT_TRUE(encryptOutboundMessage(ctx.get(), span(responderState), "c", "r", "t",
                                           byteSpan(plaintext.data(), plaintext.size()), &status, sealed));
        ASSERT_EQ(status, DirectSealStatus::kOk);
    }
    EXPECT_NE(bytesText(first.nonce, 12), bytesText(second.nonce, 12));
    EXPECT_NE(text(first.ciphertext), text(second.ciphertext));
    // The ciphertext carries a 16-byte tag: 4 bytes of text give 20.
    EXPECT_EQ(first.ciphertext.size(), plaintext.size() + 16);
}

TEST_F(RatchetPair, ClosedChainListsKeepTheSixteenNewest) {
    // Turn 0 closes only the first receiving chain; every later turn closes one chain each way, so
    // eighteen turns close seventeen sending chains.
    std::string firstClosedKey;
    for (int turn = 0; turn < 18; ++turn) {
        // The initiator has to open the reply before it writes again, because the reply's new
        // ratchet key is what makes its next message start a new chain. Without that no chain
        // would close.
        ASSERT_FALSE(initiator.open(respond()).empty()) << turn;
        ASSERT_EQ(receive(initiator.message("c", "m", "x")), DirectReceiveStatus::kOk) << turn;
        if (turn == 0) {
            const DirectSessionState s = decoded();
            ASSERT_EQ(s.previousSendChainCount, 0u);  // the first step closes a chain nothing was sent on
            ASSERT_EQ(s.previousReceiveChainCount, 1u);
            EXPECT_EQ(s.previousReceiveChains[0].lastIndex, 0u);  // only the first message came on it
        }
        // Turn 1 is the first to leave a closed sending chain, so entry 0 is the oldest there will
        // be. It is copied into a string because later turns replace the state.
        if (turn == 1) firstClosedKey = decoded().previousSendChains[0].ratchetPublicKey;
    }
    const DirectSessionState s = decoded();
    // Seventeen sending chains were closed and sixteen are kept, so the one from turn 1 must be
    // gone; of the eighteen receiving chains two were dropped.
    EXPECT_EQ(s.previousSendChainCount, 16u);
    EXPECT_EQ(s.previousReceiveChainCount, 16u);
    for (std::size_t i = 0; i < s.previousSendChainCount; ++i) {
        // Each turn sends a single reply, so the last index on every kept chain is 0.
        EXPECT_EQ(s.previousSendChains[i].lastIndex, 0u);
        EXPECT_NE(std::string(s.previousSendChains[i].ratchetPublicKey), firstClosedKey);
    }
}

}  // namespace
}  // namespace vesk::crypto::test
