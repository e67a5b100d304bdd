// The public direct-message operations end to end: a test initiator opens a session with the
// responder, both sides exchange messages, and the refusals leave the stored states untouched.
#include "direct/direct_test_support.h"

#include "crypto/direct/message_seal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace vesk::crypto::test {
namespace {

const std::string kConversation = "conversation-1";

// Owns one result and frees it at scope end, on success and refusal alike. Assign value once per
// object: a second assignment would drop the earlier pointers unfreed, and a copy would free the
// same pointers twice.
struct Decrypted {
    DirectDecryptResult value{};
    ~Decrypted() { directDecryptResultFree(&value); }
    std::string plaintext() const { return bytesText(value.plaintext, value.plaintextLength); }
};

class DirectSession : public ::testing::Test {
protected:
    // The responder offers a one-time prekey with id 41, while the initiator has id 0 and presents
    // a bundle without one. The store must be installed before a test runs an operation that loads
    // or saves state.
    void SetUp() override {
        responder = makeParty(ctx.get(), "responder", 41);
        initiatorParty = makeParty(ctx.get(), "initiator", 0);
        store.install(ctx.get());
        // The initiator and the request hold their own copies of the parties, so changing a copy
        // in one test step does not alter the fixture's parties.
        initiator = Initiator{ctx.get(), initiatorParty, responder, {}, {}, {}, {}};
        request.self = responder;
        // The bundle holds pointers into the strings of initiatorParty, so that member must stay
        // alive and unmodified while the request uses it.
        request.initiatorBundle = initiatorParty.bundle(false);
    }

    // The responder establishes the session from the initiator's first message.
    void establish(const std::string& plaintext = "hello") {
        // A failed ASSERT returns from this helper only. The calling test carries on, so a failure
        // here can be followed by further failures that merely result from it.
        ASSERT_TRUE(initiator.establish());
        request.envelope = initiator.firstMessage(kConversation, "m-0", plaintext);
        ASSERT_FALSE(request.envelope.empty());
        // r borrows its pointers from request, so the envelope has to be set before this line and
        // must not change until the call returns.
        const DirectInboundEstablishRequest r = request.request();
        Decrypted opened;
        opened.value = directInboundEstablish(ctx.get(), &r);
        ASSERT_EQ(opened.value.failed, 0) << (opened.value.error ? opened.value.error->message : "");
        EXPECT_EQ(opened.plaintext(), plaintext);
    }

    // Decrypts through the current session state, leaving the snapshot key null. The fresh key
    // pair is what the responder needs when the message opens a new chain; passing false withholds
    // it so that a test can provoke the refusal. The caller owns the result and puts it in a
    // Decrypted to have it freed.
    DirectDecryptResult live(const std::string& envelope, bool withNextPair = true) {
        const KeyTexts next = freshKeys(ctx.get());
        const DirectResolvedDecryptRequest r{directNumber(DirectDecryptKind::kLive),
                                             reinterpret_cast<const std::uint8_t*>(request.sessionKey.data()),
                                             request.sessionKey.size(),
                                             nullptr,
                                             0,
                                             "2026-12-17T11:00:00.000000Z",
                                             envelope.c_str(),
                                             withNextPair ? next.publicKey.c_str() : nullptr,
                                             withNextPair ? next.privateKey.c_str() : nullptr};
        return directResolvedDecrypt(ctx.get(), &r);
    }

    // Returns the envelope, or an empty string when the operation refuses. An empty snapshotKey is
    // passed as null with length 0, so no snapshot is requested.
    std::string reply(const std::string& plaintext, const std::string& snapshotKey = {}) {
        const DirectOutboundPrepareRequest r{
            reinterpret_cast<const std::uint8_t*>(request.sessionKey.data()),
            request.sessionKey.size(),
            snapshotKey.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(snapshotKey.data()),
            snapshotKey.size(),
            kConversation.c_str(),
            "reply",
            "2026-12-17T11:00:00.000000Z",
            reinterpret_cast<const std::uint8_t*>(plaintext.data()),
            plaintext.size()};
        DirectOutboundPrepared prepared = directOutboundPrepare(ctx.get(), &r);
        // The text is copied here because the next line frees the buffer that the pointer refers
        // to.
        std::string envelope = prepared.failed == 0 ? std::string(prepared.envelope) : std::string();
        directOutboundPrepareFree(&prepared);
        return envelope;
    }

    // The index operator inserts an empty entry when the key is absent. Call this only once a
    // session is stored, or a later check that the store is empty would fail.
    std::string stored() { return store.values[request.sessionKey]; }

    // Members are destroyed in reverse order, so ctx goes last, after the store whose address its
    // callbacks carry. The release callback leaves that address alone, which is what makes this
    // order workable.
    ContextPtr ctx = makeContext();
    MemoryStore store;
    Party responder;
    Party initiatorParty;
    Initiator initiator{};
    ResponderRequest request;
};

TEST_F(DirectSession, EstablishedStateIsTheResponderFirstState) {
    establish();
    const std::string record = stored();
    DirectSessionState state;
    ASSERT_TRUE(decodeSessionState(reinterpret_cast<const std::uint8_t*>(record.data()), record.size(),
                                   kDirectFullCapacities, &state));
    EXPECT_EQ(state.role, DirectRole::kResponder);
    // The responder has taken in message 0, so it expects index 1 next, but it has sent nothing
    // and still owes the DH step that gives it a sending chain.
    EXPECT_TRUE(state.dhStepPending);
    EXPECT_EQ(state.receiveIndex, 1u);
    EXPECT_EQ(state.sendIndex, 0u);
    EXPECT_EQ(state.establishmentType, DirectEstablishmentType::kSignedPrekeyV3);
    EXPECT_EQ(store.unusedFieldCalls, 0);
}

TEST_F(DirectSession, PingPongWithOutOfOrderDeliveryReplayAndSkippedKeys) {
    establish();
    // Initiator sends three more on its first chain; they arrive 3, 1, 2.
    std::vector<std::string> sent;
    for (int i = 1; i <= 3; ++i) sent.push_back(initiator.message(kConversation, "m-" + std::to_string(i), "p" + std::to_string(i)));
    // The numbers are positions in sent, where position 0 holds chain index 1 because m-0 used
    // index 0. Index 3 arrives first, so the keys for 1 and 2 are set aside, and the next two
    // deliveries use them up.
    for (int i : {2, 0, 1}) {
        Decrypted d;
        d.value = live(sent[i]);
        ASSERT_EQ(d.value.failed, 0) << d.value.error->message;
        EXPECT_EQ(d.plaintext(), "p" + std::to_string(i + 1));
    }
    // Replays: the skipped key was used once and is gone; the current chain does not go back.
    for (int i : {0, 2}) {
        Decrypted d;
        // The whole record is compared after the refusal, so any change a replay made to the state
        // would show, even one that left the indexes alone.
        const std::string before = stored();
        d.value = live(sent[i]);
        EXPECT_EQ(d.value.status, directNumber(DirectDecryptStatus::kRejected));
        EXPECT_EQ(d.value.code, directNumber(DirectCode::kInvalidInput));
        EXPECT_EQ(d.value.plaintext, nullptr);
        EXPECT_EQ(stored(), before);
    }
    // Turns: each side answers, one DH step per turn.
    for (int turn = 0; turn < 3; ++turn) {
        const std::string r = reply("reply " + std::to_string(turn));
        ASSERT_FALSE(r.empty());
        // Opening the reply moves the initiator to a new chain, so the message it sends next makes
        // the responder step as well. The order within a turn therefore matters.
        EXPECT_EQ(initiator.open(r), "reply " + std::to_string(turn));
        const std::string m = initiator.message(kConversation, "t-" + std::to_string(turn), "again");
        Decrypted d;
        d.value = live(m);
        ASSERT_EQ(d.value.failed, 0) << d.value.error->message;
        EXPECT_EQ(d.plaintext(), "again");
    }
}

TEST_F(DirectSession, NewChainWithoutNextKeyPairIsRefused) {
    establish();
    // This first reply is never delivered. The initiator opens only the second one, so it also has
    // to skip a key before it turns to a new chain.
    ASSERT_FALSE(reply("r").empty());
    DirectReceiveStatus status{};
    ASSERT_FALSE(initiator.open(reply("r2"), &status).empty());
    const std::string m = initiator.message(kConversation, "x", "new chain");
    Decrypted refused;
    refused.value = live(m, false);
    EXPECT_EQ(refused.value.status, directNumber(DirectDecryptStatus::kRejected));
    Decrypted accepted;
    // The same envelope is accepted once a key pair comes with it, which shows that the refusal
    // neither used up the message nor moved the state.
    accepted.value = live(m, true);
    EXPECT_EQ(accepted.value.failed, 0);
}

TEST_F(DirectSession, SkipLimits) {
    struct Case {
        int stored;  // keys skipped before
        int gap;
        bool accepted;
    };
    // Keys already set aside and keys newly skipped count together against a limit of 64: 0 + 64
    // and 10 + 54 pass, while 0 + 65 and 10 + 55 are refused.
    for (const Case c : {Case{0, 64, true}, Case{0, 65, false}, Case{10, 54, true}, Case{10, 55, false}}) {
        SCOPED_TRACE(testing::Message() << c.stored << " stored, gap " << c.gap);
        // Each case needs an empty store, since establishing over an active session is refused.
        store.values.clear();
        establish();
        std::vector<std::string> sent;
        for (int i = 0; i < c.stored + 2 + c.gap; ++i) sent.push_back(initiator.message(kConversation, "k", "x"));
        if (c.stored > 0) {
            Decrypted first;
            // With 10 stored, position 10 carries chain index 11, so the responder sets aside the
            // keys for indexes 1 to 10.
            first.value = live(sent[c.stored]);
            ASSERT_EQ(first.value.failed, 0);
        }
        // Next expected index is c.stored + 1 (or 1); the message c.gap further.
        const std::size_t target = (c.stored > 0 ? c.stored + 1 : 0) + c.gap;
        Decrypted d;
        d.value = live(sent[target]);
        EXPECT_EQ(d.value.failed == 0, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(d.value.status, directNumber(DirectDecryptStatus::kTooFarAhead));
        }
    }
}

TEST_F(DirectSession, TamperedAssociatedDataFailsAuthentication) {
    establish();
    std::string m = initiator.message(kConversation, "m-1", "secret");
    // The searched text is 21 characters long, so the insertion lands at the start of the value
    // and gives "xresponder-device". The JSON stays well formed, and the refusal comes from
    // authentication rather than from parsing.
    const std::size_t at = m.find("\"recipientDeviceId\":\"") + 21;
    m.insert(at, "x");
    Decrypted d;
    d.value = live(m);
    EXPECT_EQ(d.value.status, directNumber(DirectDecryptStatus::kAuthenticationFailed));
    EXPECT_EQ(d.value.plaintext, nullptr);
}

TEST_F(DirectSession, EstablishmentOverAnActiveStateIsRefusedAndTheStateKept) {
    establish();
    const std::string before = stored();
    // A second initiator for the same two devices builds the same session id but draws new
    // ephemeral and ratchet keys. Its first message is well made, so the active session is the
    // only ground for refusing it.
    Initiator second{ctx.get(), initiatorParty, responder, {}, {}, {}, {}};
    ASSERT_TRUE(second.establish());
    request.envelope = second.firstMessage(kConversation, "again", "hi");
    const DirectInboundEstablishRequest r = request.request();
    Decrypted d;
    d.value = directInboundEstablish(ctx.get(), &r);
    EXPECT_EQ(d.value.status, directNumber(DirectDecryptStatus::kInactiveOrConflict));
    EXPECT_STREQ(d.value.error->message, "public direct inbound establish conflicts with current session");
    EXPECT_EQ(stored(), before);
}

TEST_F(DirectSession, FailingSaveReturnsNoPlaintext) {
    establish();
    const std::string before = stored();
    // Loading still works and the message itself is valid, so the failure arises only when the
    // advanced state is saved. Plaintext may be handed out only after that save succeeds.
    store.failSaves = true;
    Decrypted d;
    d.value = live(initiator.message(kConversation, "m-1", "secret"));
    EXPECT_EQ(d.value.failed, 1);
    EXPECT_EQ(d.value.code, directNumber(DirectCode::kFailed));
    EXPECT_EQ(d.value.status, directNumber(DirectDecryptStatus::kStore));
    EXPECT_EQ(d.value.plaintext, nullptr);
    EXPECT_EQ(stored(), before);
}

TEST_F(DirectSession, WrongEstablishmentDerivationFailsAuthentication) {
    // Each variant makes the initiator derive a different secret from the one the responder
    // computes. The envelope is well formed, so the mismatch appears only when the first message
    // is authenticated.
    for (const auto derivation : {Initiator::Derivation::kSwappedOrder, Initiator::Derivation::kType3Info}) {
        store.values.clear();
        Initiator wrong{ctx.get(), initiatorParty, responder, {}, {}, {}, {}};
        ASSERT_TRUE(wrong.establish(derivation));
        request.envelope = wrong.firstMessage(kConversation, "m-0", "hello");
        const DirectInboundEstablishRequest r = request.request();
        Decrypted d;
        d.value = directInboundEstablish(ctx.get(), &r);
        EXPECT_EQ(d.value.status, directNumber(DirectDecryptStatus::kAuthenticationFailed));
        EXPECT_TRUE(store.values.empty());
    }
}

TEST_F(DirectSession, EstablishmentRefusalsStoreNothing) {
    ASSERT_TRUE(initiator.establish());
    // One envelope serves nearly all cases. That works because no refusal stores anything, so each
    // case starts from an empty store.
    const std::string envelope = initiator.firstMessage(kConversation, "m-0", "hello");
    Party badSignature = initiatorParty;
    // The signature is genuine but covers the signed prekey of another party, so it has a valid
    // form and fails only against this bundle's keys.
    badSignature.signature = makeParty(ctx.get(), "other", 0).signature;  // made over another key
    const std::string otherPrekey = freshKeys(ctx.get()).publicKey;
    struct Case {
        const char* name;
        std::function<void(ResponderRequest&, Party&)> change;
        DirectCode code;
        DirectDecryptStatus status;
        const char* message;
        // The default lets a case leave the version out; only the version 2 case sets it.
        std::uint32_t bundleVersion = kDirectCryptoVersion;
    };
    const std::vector<Case> cases = {
        {"signature over another key", [&](ResponderRequest&, Party& p) { p = badSignature; },
         DirectCode::kInvalidInput, DirectDecryptStatus::kSignatureInvalid,
         "public direct inbound establish derivation rejected"},
        {"another signed prekey in the bundle", [&](ResponderRequest&, Party& p) { p.signedPrekey.publicKey = otherPrekey; },
         DirectCode::kFailed, DirectDecryptStatus::kRejected, "public direct inbound establish derivation rejected"},
        {"another one-time prekey expected", [](ResponderRequest& r, Party&) { r.self.oneTimePrekeyId = 42; },
         DirectCode::kInvalidInput, DirectDecryptStatus::kRejected,
         "public direct inbound establish one-time prekey mismatch"},
        {"a local key pair that does not match",
         [&](ResponderRequest& r, Party&) { r.self.identity.publicKey = otherPrekey; }, DirectCode::kInvalidInput,
         DirectDecryptStatus::kKeyMaterial, "public direct inbound establish local keypair mismatch"},
        {"a bundle of version 2", [](ResponderRequest&, Party&) {}, DirectCode::kInvalidInput, DirectDecryptStatus::kNone,
         "public direct inbound establish request invalid", 2},
        {"an envelope without establishment", [&](ResponderRequest& r, Party&) { r.envelope = initiator.message(kConversation, "m", "x"); },
         DirectCode::kInvalidInput, DirectDecryptStatus::kRejected, "public direct inbound establish payload invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResponderRequest changed = request;
        // The shared envelope is set before the change runs, so that the last case can replace it
        // with one of its own.
        changed.envelope = envelope;
        Party bundleParty = initiatorParty;
        c.change(changed, bundleParty);
        // The bundle is built after the change so that its pointers and values come from the
        // altered party. The version is set afterwards because bundle() writes the current one.
        changed.initiatorBundle = bundleParty.bundle(false);
        changed.initiatorBundle.cryptoVersion = c.bundleVersion;
        const DirectInboundEstablishRequest r = changed.request();
        Decrypted d;
        d.value = directInboundEstablish(ctx.get(), &r);
        EXPECT_EQ(d.value.code, directNumber(c.code));
        EXPECT_EQ(d.value.status, directNumber(c.status));
        ASSERT_NE(d.value.error, nullptr);
        EXPECT_STREQ(d.value.error->message, c.message);
        EXPECT_TRUE(store.values.empty());
    }
    const DirectPeerBundle good = initiatorParty.bundle(false);
    EXPECT_EQ(signedPrekeySignatureVerify(ctx.get(), &good).status, directNumber(SignedPrekeyVerifyStatus::kValid));
    // The same pair of signatures is checked directly, without an establishment around it, and the
    // bad one must be named as a signature failure here too.
    const DirectPeerBundle bad = badSignature.bundle(false);
    const SignedPrekeyVerifyResult refused = signedPrekeySignatureVerify(ctx.get(), &bad);
    EXPECT_EQ(refused.status, directNumber(SignedPrekeyVerifyStatus::kSignatureInvalid));
    EXPECT_EQ(refused.code, directNumber(DirectCode::kInvalidInput));
}

// History decryption and the snapshot save go through fields 4 and 5 under the snapshot key.
TEST_F(DirectSession, SnapshotSaveAndHistoryDecryption) {
    establish();
    // m1 stays undelivered while the initiator moves to a new chain.
    const std::string late = initiator.message(kConversation, "m-1", "late");
    // Opening a reply moves the initiator to a new chain, so m-2 below belongs to the new chain
    // while m-1 belongs to the one before.
    ASSERT_FALSE(initiator.open(reply("r1")).empty());
    Decrypted stepped;
    stepped.value = live(initiator.message(kConversation, "m-2", "next chain"));
    ASSERT_EQ(stepped.value.failed, 0);
    // The pre-message state of the next reply keeps the closed chain: m1 follows its last index.
    const std::string snapshotKey = "snapshot-1";
    const int savesBefore = store.saves;
    ASSERT_FALSE(reply("r2", snapshotKey).empty());
    // One save is for the session state and the other for the snapshot under its own key.
    EXPECT_EQ(store.saves, savesBefore + 2);
    // The presence is checked with count first, because indexing an absent key would create it.
    ASSERT_EQ(store.values.count(snapshotKey), 1u);
    const std::string snapshot = store.values[snapshotKey];

    // A history request names the snapshot key only: the session key, the touch mark and the next
    // key pair stay null. The mark is a parameter so that the last check can show that a request
    // carrying one is refused.
    const auto history = [&](const std::string& envelope, const char* touchMark = nullptr) {
        const DirectResolvedDecryptRequest h{directNumber(DirectDecryptKind::kHistory), nullptr, 0,
                                             reinterpret_cast<const std::uint8_t*>(snapshotKey.data()),
                                             snapshotKey.size(), touchMark, envelope.c_str(), nullptr, nullptr};
        return directResolvedDecrypt(ctx.get(), &h);
    };
    const int loads = store.loads;
    const int saves = store.saves;
    Decrypted opened;
    opened.value = history(late);
    ASSERT_EQ(opened.value.failed, 0) << opened.value.error->message;
    EXPECT_EQ(opened.plaintext(), "late");
    EXPECT_EQ(store.loads, loads + 1);
    EXPECT_EQ(store.saves, saves);  // the snapshot is never rewritten
    EXPECT_EQ(store.values[snapshotKey], snapshot);

    Decrypted establishing;
    // request.envelope is still the first message that establish() sent, so it carries the
    // establishment fields.
    establishing.value = history(request.envelope);  // establishment fields are refused here
    EXPECT_EQ(establishing.value.status, directNumber(DirectDecryptStatus::kRejected));
    Decrypted withMark;
    withMark.value = history(late, "mark");
    EXPECT_STREQ(withMark.value.error->message, "public direct resolved history decrypt request invalid");
    EXPECT_EQ(store.unusedFieldCalls, 0);
}

TEST_F(DirectSession, PlaintextSizes) {
    establish();
    struct Case {
        std::size_t size;
        bool accepted;
    };
    // An empty plaintext still yields a non-empty envelope, so an empty string from reply() can
    // only mean a refusal. Refused sizes must also leave the stored state as it was, since no
    // message key may be spent on them.
    for (const Case c : {Case{0, true}, Case{1024, true}, Case{49136, false}, Case{49137, false}}) {
        SCOPED_TRACE(c.size);
        const std::string plaintext(c.size, 'p');
        const std::string before = stored();
        const std::string envelope = reply(plaintext);
        EXPECT_EQ(!envelope.empty(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(stored(), before);
            continue;
        }
        EXPECT_EQ(initiator.open(envelope), plaintext);
    }
    const std::string big(49136, 'p');
    // The request is built by hand because reply() drops the status and the error code.
    const DirectOutboundPrepareRequest r{reinterpret_cast<const std::uint8_t*>(request.sessionKey.data()),
                                         request.sessionKey.size(), nullptr, 0, kConversation.c_str(), "big",
                                         "mark", reinterpret_cast<const std::uint8_t*>(big.data()), big.size()};
    DirectOutboundPrepared refused = directOutboundPrepare(ctx.get(), &r);
    EXPECT_EQ(refused.status, directNumber(DirectOutboundStatus::kTooLarge));
    EXPECT_EQ(refused.code, directNumber(DirectCode::kInvalidInput));
    directOutboundPrepareFree(&refused);
    // Freeing clears the error pointer but keeps the failed flag, so the outcome can still be read
    // afterwards.
    EXPECT_EQ(refused.error, nullptr);
    EXPECT_EQ(refused.failed, 1);
}

TEST_F(DirectSession, SnapshotKeyEqualToSessionKeyIsRefusedBeforeLoading) {
    establish();
    // An unchanged load count shows that the two keys are compared before the store is touched.
    const int loads = store.loads;
    EXPECT_TRUE(reply("x", request.sessionKey).empty());
    EXPECT_EQ(store.loads, loads);
}

}  // namespace
}  // namespace vesk::crypto::test
