/*
 * Plays the counterpart of the public direct-message operations and supplies their state store.
 * Parties are made with fresh keys and a signed prekey, and the initiator derives the shared
 * secret from them, builds its first state and then sends or opens envelopes. It keeps its session
 * as a serialized record that each successful step replaces, so establish must succeed before the
 * first message, and later messages follow from the updated record. The in-memory store counts its
 * calls and can be told to fail saves. Requests and bundles carry pointers into the objects that
 * built them, so those objects must outlive the call.
 */
#include "direct/direct_test_support.h"

#include "crypto/base64.h"
#include "crypto/direct/message_seal.h"
#include "crypto/labels.h"

#include <cstdlib>
#include <cstring>

namespace vesk::crypto::test {

std::string text(const WipedBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

// The length is explicit, so zero bytes inside a record or key are kept. The store relies on this
// for its binary values.
std::string bytesText(const std::uint8_t* data, std::size_t length) {
    return std::string(reinterpret_cast<const char*>(data), length);
}

// Returns empty texts when generation fails, so the failure surfaces at the first use of the keys.
KeyTexts freshKeys(CryptoCoreContext* ctx) {
    DirectRatchetKeyTexts pair{};
    if (generateRatchetKeypair(ctx, &pair) != DirectKeypairStatus::kOk) return {};
    return KeyTexts{pair.publicKey, pair.privateKey};
}

// The result borrows the strings of this Party and is valid only while they live unchanged.
// Without the one-time prekey, its id is 0 and its key is null.
DirectPeerBundle Party::bundle(bool withOneTimePrekey) const {
    return DirectPeerBundle{ownerId.c_str(),
                            deviceId.c_str(),
                            identity.publicKey.c_str(),
                            signedPrekey.publicKey.c_str(),
                            signature.c_str(),
                            kDirectCryptoVersion,
                            withOneTimePrekey ? oneTimePrekeyId : 0,
                            withOneTimePrekey ? oneTimePrekey.publicKey.c_str() : nullptr};
}

// The signature is made with the identity private key over the decoded bytes of the signed prekey,
// not over its base64 text. A one-time key pair is generated even for id 0; bundle(false) leaves
// it out.
Party makeParty(CryptoCoreContext* ctx, const std::string& name, std::uint32_t oneTimePrekeyId) {
    Party p;
    p.ownerId = name + "-owner";
    p.deviceId = name + "-device";
    p.identity = freshKeys(ctx);
    p.signedPrekey = freshKeys(ctx);
    p.oneTimePrekey = freshKeys(ctx);
    p.oneTimePrekeyId = oneTimePrekeyId;
    std::vector<std::uint8_t> prekey;
    std::vector<std::uint8_t> privateKey;
    base64DecodeToBytes(p.signedPrekey.publicKey, prekey);
    base64DecodeToBytes(p.identity.privateKey, privateKey);
    std::uint8_t signature[72];
    CryptoKeyOutSpan out{kKeyEncodingDefault, signature, sizeof signature};
    ctx->providerOps->ecdsaSign(ctx->providerState, keySpan(privateKey.data(), privateKey.size()),
                                byteSpan(prekey.data(), prekey.size()), &out, CryptoKeyLifetime::kLongTerm);
    // Only the length reported by the signer is encoded, not the whole buffer, because the
    // signature can be shorter.
    p.signature = base64Encode(signature, out.length);
    return p;
}

// Builds a table of captureless callbacks that find the store through userData. This object must
// therefore stay at its address for as long as the context may call them.
CryptoStateStoreOps MemoryStore::ops() {
    CryptoStateStoreOps ops{};
    ops.userData = this;
    // The test owns the store, so there is nothing to release.
    ops.release = [](void*) {};
    // The extra callbacks only count and fail. Tests expect the count to stay at 0, which shows
    // that the direct operations use just load and save.
    ops.extraLoad = [](void* user, CryptoStateBuffer*) {
        ++static_cast<MemoryStore*>(user)->unusedFieldCalls;
        return int{kStateStoreFailed};
    };
    ops.extraLoadKeyed = [](void* user, CryptoByteSpan, CryptoStateBuffer*) {
        ++static_cast<MemoryStore*>(user)->unusedFieldCalls;
        return int{kStateStoreFailed};
    };
    ops.extraLoadKeyed2 = ops.extraLoadKeyed;
    ops.extraKeyed = [](void* user, CryptoByteSpan) {
        ++static_cast<MemoryStore*>(user)->unusedFieldCalls;
        return int{kStateStoreFailed};
    };
    ops.extraSave = [](void* user, CryptoByteSpan, CryptoByteSpan) {
        ++static_cast<MemoryStore*>(user)->unusedFieldCalls;
        return int{kStateStoreFailed};
    };
    ops.load = [](void* user, CryptoByteSpan key, CryptoStateBuffer* out) {
        auto* s = static_cast<MemoryStore*>(user);
        ++s->loads;
        const auto found = s->values.find(bytesText(key.data, key.length));
        // Each return spells out int so that the lambda deduces one return type, as the callback
        // type needs.
        if (found == s->values.end()) return int{kStateStoreNotFound};
        // The extra byte keeps the request above zero for an empty value, where malloc could
        // otherwise return null. The buffer passes to the caller and comes back through
        // freeBuffer.
        out->data = static_cast<std::uint8_t*>(std::malloc(found->second.size() + 1));
        std::memcpy(out->data, found->second.data(), found->second.size());
        out->length = found->second.size();
        return int{kStateStoreOk};
    };
    ops.save = [](void* user, CryptoByteSpan key, CryptoByteSpan value) {
        auto* s = static_cast<MemoryStore*>(user);
        // The attempt is counted before the failure switch is tested, so refused saves count too.
        // A refused save leaves the earlier value in place.
        ++s->saves;
        if (s->failSaves) return int{kStateStoreFailed};
        s->values[bytesText(key.data, key.length)] = bytesText(value.data, value.length);
        return int{kStateStoreOk};
    };
    ops.freeBuffer = [](void*, CryptoStateBuffer* buffer) {
        std::free(buffer->data);
        // Clearing the pointer makes a second call harmless, since free does nothing with null.
        buffer->data = nullptr;
        buffer->length = 0;
    };
    return ops;
}

void MemoryStore::install(CryptoCoreContext* ctx) {
    const CryptoStateStoreOps table = ops();
    cryptoCoreSetStateStore(ctx, &table);
}

// Computes four ECDH values, derives the secret from them and builds the initiator's first state.
// It returns false at the first failure. By then the ephemeral key, the ratchet key and the
// session id may already be new, but state changes only on success.
bool Initiator::establish(Derivation derivation) {
    ephemeral = freshKeys(ctx);
    ratchet = freshKeys(ctx);
    sessionId = "session-" + self.deviceId + "-" + responder.deviceId;
    DirectKeyText values[4];
    // Each row pairs an initiator private key with a responder public key. The row order is part
    // of the derivation: the responder must combine the same four values in the same order to
    // reach the same secret.
    const char* pairs[4][2] = {
        {self.identity.privateKey.c_str(), responder.signedPrekey.publicKey.c_str()},
        {ephemeral.privateKey.c_str(), responder.identity.publicKey.c_str()},
        {ephemeral.privateKey.c_str(), responder.signedPrekey.publicKey.c_str()},
        {ephemeral.privateKey.c_str(), responder.oneTimePrekey.publicKey.c_str()},
    };
    const char* ordered[4];
    for (int i = 0; i < 4; ++i) {
        if (directEcdhKeyText(ctx, pairs[i][0], pairs[i][1], values[i]) != DirectEcdhStatus::kOk) return false;
        ordered[i] = values[i];
    }
    // Only the pointers to the second and third values change places. The values stay correct, yet
    // the derived secret no longer matches the responder's.
    if (derivation == Derivation::kSwappedOrder) std::swap(ordered[1], ordered[2]);
    DirectKeyText secret;
    DirectKdfStatus kdf = DirectKdfStatus::kProviderFailed;
    if (derivation == Derivation::kType3Info) {
        // Type 4's salt and inputs with type 3's info label.
        std::uint8_t material[128];
        // The decoded values lie end to end, 32 bytes each: the last one, i = 3, fills bytes 96 to
        // 127 of the 128.
        for (int i = 0; i < 4; ++i) decodeKey32(ordered[i], material + 32 * i);
        std::uint8_t derived[32];
        const auto salt = labels::kDirectEstablishSaltType4;
        const auto info = labels::kDirectEstablishInfoType3;
        if (ctx->providerOps->hkdfSha256(ctx->providerState, byteSpan(material, sizeof material),
                                         byteSpan(salt.data(), salt.size()), byteSpan(info.data(), info.size()),
                                         outSpan(derived, sizeof derived)) != kProviderOk) {
            return false;
        }
        encodeKey32(derived, secret);
    } else if (!deriveEstablishmentSecret(ctx, ordered, 4, DirectEstablishmentType::kSignedPrekeyV3, &kdf, secret) ||
               kdf != DirectKdfStatus::kOk) {
        return false;
    }
    DirectSessionState base{};
    base.localOwnerId = self.ownerId.c_str();
    base.localDeviceId = self.deviceId.c_str();
    base.localIdentityPublic = self.identity.publicKey.c_str();
    base.localSignedPrekeyPublic = self.signedPrekey.publicKey.c_str();
    base.sessionId = sessionId.c_str();
    base.ownRatchetPublic = ratchet.publicKey.c_str();
    base.ownRatchetPrivate = ratchet.privateKey.c_str();
    // The responder's signed prekey serves as its first ratchet key. With no DH step pending the
    // initiator can send at once, while the responder's own first state has the step pending.
    base.peerRatchetPublic = responder.signedPrekey.publicKey.c_str();
    base.dhStepPending = false;
    base.role = DirectRole::kInitiator;
    base.establishmentType = DirectEstablishmentType::kSignedPrekeyV3;
    base.createdMark = "2026-12-17T09:59:00.000000Z";
    // The one-time prekey is included because the fourth ECDH value was computed with it.
    base.peer = responder.bundle(true);
    WipedBuffer first;
    if (buildFirstSessionState(ctx, base, secret, first) != DirectFirstStateStatus::kOk) return false;
    state = text(first);
    return true;
}

// Assembles the establishing message from the single steps: advance the chain, build the
// associated data, seal, write the envelope. The new state is stored last, so a failure on the way
// returns an empty string and leaves the session where it was.
std::string Initiator::firstMessage(const std::string& conversationId, const std::string& clientMessageId,
                                    const std::string& plaintext) {
    DirectSendStep step;
    DirectSendStatus status = DirectSendStatus::kInvalid;
    const CryptoByteSpan blob = byteSpan(state.data(), state.size());
    if (!ratchetSendStep(ctx, blob, "2026-12-17T10:00:00.000000Z", &status, &step) || status != DirectSendStatus::kOk) {
        return {};
    }
    const std::uint32_t prekeyId = responder.oneTimePrekeyId;
    // These values must agree with the ones written into the envelope below. The receiver
    // authenticates against what the envelope says, so a field that differs between the two makes
    // opening fail.
    const DirectAadValues aadValues{conversationId.c_str(),  clientMessageId.c_str(),
                                    self.deviceId.c_str(),    step.senderRatchetPublicKey,
                                    responder.deviceId.c_str(), sessionId.c_str(),
                                    step.messageIndex,        step.previousChainLength,
                                    "signed-prekey-v3",       ephemeral.publicKey.c_str(),
                                    true,                     prekeyId,
                                    "vesk-direct-v1",         1};
    WipedBuffer aad;
    std::size_t aadLength = 0;
    if (buildDirectAad(aadValues, aad, &aadLength) != DirectReadStatus::kOk) return {};
    // The seal call fills the nonce, and the envelope has to carry that same nonce.
    std::uint8_t nonce[12];
    WipedBuffer ciphertext;
    if (directAeadSeal(ctx, step.messageKey, byteSpan(aad.data(), aadLength),
                       byteSpan(plaintext.data(), plaintext.size()), nonce, ciphertext) != DirectAeadSealStatus::kOk) {
        return {};
    }
    const DirectEnvelopeValues values{
        DirectHeaderValues{conversationId.c_str(), clientMessageId.c_str(), self.signedPrekey.publicKey.c_str(),
                           step.senderRatchetPublicKey, responder.deviceId.c_str(), sessionId.c_str(),
                           step.messageIndex, step.previousChainLength, "signed-prekey-v3",
                           ephemeral.publicKey.c_str(), true, prekeyId},
        self.deviceId.c_str(), "vesk-direct-v1", 1};
    DirectEnvelopeWritten written{};
    if (writeDirectEnvelope(values, byteSpan(nonce, 12), byteSpan(ciphertext.data(), ciphertext.size()), &written) !=
        DirectWriteStatus::kOk) {
        return {};
    }
    // The text is copied out before the written buffer is freed.
    std::string envelope(written.envelope, written.envelopeLength);
    directEnvelopeWrittenFree(&written);
    state = text(step.nextState);
    return envelope;
}

// Sends a later message, without establishment fields. A failure returns an empty string and keeps
// the old state; success advances it, so each call uses the next index of the chain.
std::string Initiator::message(const std::string& conversationId, const std::string& clientMessageId,
                               const std::string& plaintext) {
    DirectOutboundEnvelope out;
    DirectPrepareStatus status = DirectPrepareStatus::kInvalid;
    if (!prepareOutboundEnvelope(ctx, byteSpan(state.data(), state.size()), conversationId.c_str(),
                                 clientMessageId.c_str(), "2026-12-17T10:01:00.000000Z",
                                 byteSpan(plaintext.data(), plaintext.size()), &status, &out) ||
        status != DirectPrepareStatus::kOk) {
        return {};
    }
    state = text(out.nextState);
    return std::string(out.written.envelope, out.written.envelopeLength);
}

// Offers a fresh key pair on every call, for the case that the envelope starts a new chain. An
// empty string is returned both for a refusal and for an empty plaintext, so pass statusOut to
// tell them apart. The state advances only on success.
std::string Initiator::open(const std::string& envelope, DirectReceiveStatus* statusOut) {
    const KeyTexts next = freshKeys(ctx);
    DirectOpened opened;
    DirectReceiveStatus status = DirectReceiveStatus::kInvalid;
    const bool called = ratchetDecryptEnvelope(ctx, byteSpan(state.data(), state.size()), envelope.c_str(),
                                               next.publicKey.c_str(), next.privateKey.c_str(),
                                               "2026-12-17T10:02:00.000000Z", &status, &opened);
    // The status is handed out before the check below, so the caller also sees it for a refused
    // envelope.
    if (statusOut != nullptr) *statusOut = status;
    if (!called || status != DirectReceiveStatus::kOk) return {};
    state = text(opened.nextState);
    return text(opened.plaintext);
}

// The result borrows the strings of this object, and the bundle inside it still points into the
// Party that made it. Both must stay unchanged until the establish call returns.
DirectInboundEstablishRequest ResponderRequest::request() const {
    return DirectInboundEstablishRequest{
        reinterpret_cast<const std::uint8_t*>(sessionKey.data()),
        sessionKey.size(),
        self.ownerId.c_str(),
        self.deviceId.c_str(),
        self.identity.publicKey.c_str(),
        self.signedPrekey.publicKey.c_str(),
        self.identity.privateKey.c_str(),
        self.signedPrekey.privateKey.c_str(),
        self.oneTimePrekeyId,
        self.oneTimePrekey.privateKey.c_str(),
        initiatorBundle,
        createdMark.c_str(),
        envelope.c_str()};
}

}  // namespace vesk::crypto::test
