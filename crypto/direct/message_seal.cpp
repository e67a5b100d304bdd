/*
 * Seals outgoing messages of a direct session and opens incoming ones with AES-GCM under keys
 * taken from the ratchet. Incoming text is parsed, refused if it carries establishment fields, and
 * passed to the live, ratchet-step or history path; these differ in how they find the message key,
 * and all end in openMessage and finish. Outgoing messages are measured first, then sealed by
 * encryptOutboundMessage and written as an envelope. The advanced session state is handed back to
 * the caller and not stored here. A false return carries no status, while other outcomes are
 * reported through the status argument.
 */
#include "crypto/direct/message_seal.h"

#include "crypto/labels.h"

#include <cstring>

namespace vesk::crypto {
namespace {

// A null equals nothing, not even another null, so two absent ratchet keys are not taken for a
// match.
bool sameText(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

// Fails only when the allocation does. text must not be null, because its length is taken straight
// away.
bool copyText(const char* text, WipedBuffer& out) {
    const std::size_t length = std::strlen(text);
    if (!out.allocate(length + 1)) return false;
    std::memcpy(out.data(), text, length);
    return true;
}

// A missing message key becomes kRejected, the same answer a malformed envelope gets. kTooFarAhead
// keeps its own status, and this is the only mapping here that produces it.
DirectReceiveStatus fromKeyStep(DirectReceiveKeyStatus s) {
    switch (s) {
        case DirectReceiveKeyStatus::kOk: return DirectReceiveStatus::kOk;
        case DirectReceiveKeyStatus::kInvalid: return DirectReceiveStatus::kInvalid;
        case DirectReceiveKeyStatus::kInactive: return DirectReceiveStatus::kInactive;
        case DirectReceiveKeyStatus::kKeyUnavailable: return DirectReceiveStatus::kRejected;
        case DirectReceiveKeyStatus::kKeyNotCanonical: return DirectReceiveStatus::kKeyInvalid;
        case DirectReceiveKeyStatus::kProviderFailed: return DirectReceiveStatus::kProviderFailed;
        case DirectReceiveKeyStatus::kOutOfMemory: return DirectReceiveStatus::kOutOfMemory;
        case DirectReceiveKeyStatus::kTooFarAhead: return DirectReceiveStatus::kTooFarAhead;
    }
    // A value outside the enum falls through to a failure, so finish clears the output.
    return DirectReceiveStatus::kProviderFailed;
}

// A refused DH step is reported as kRejected, which puts the blame on the envelope and not on the
// stored state.
DirectReceiveStatus fromDhStep(DirectReceiveDhStatus s) {
    switch (s) {
        case DirectReceiveDhStatus::kOk: return DirectReceiveStatus::kOk;
        case DirectReceiveDhStatus::kInvalid: return DirectReceiveStatus::kInvalid;
        case DirectReceiveDhStatus::kInactive: return DirectReceiveStatus::kInactive;
        case DirectReceiveDhStatus::kRefused: return DirectReceiveStatus::kRejected;
        case DirectReceiveDhStatus::kKeyInvalid: return DirectReceiveStatus::kKeyInvalid;
        case DirectReceiveDhStatus::kProviderFailed: return DirectReceiveStatus::kProviderFailed;
        case DirectReceiveDhStatus::kOutOfMemory: return DirectReceiveStatus::kOutOfMemory;
    }
    return DirectReceiveStatus::kProviderFailed;
}

// kDecryptFailed becomes kAuthenticationFailed. directAeadOpen gives that status for every failed
// decrypt call, so a provider error during decryption shows up here as well.
DirectReceiveStatus fromOpen(DirectAeadOpenStatus s) {
    switch (s) {
        case DirectAeadOpenStatus::kOk: return DirectReceiveStatus::kOk;
        case DirectAeadOpenStatus::kKeyNotCanonical: return DirectReceiveStatus::kKeyInvalid;
        case DirectAeadOpenStatus::kSizeInvalid: return DirectReceiveStatus::kRejected;
        case DirectAeadOpenStatus::kDecryptFailed: return DirectReceiveStatus::kAuthenticationFailed;
        case DirectAeadOpenStatus::kProviderNotReady: return DirectReceiveStatus::kProviderFailed;
        case DirectAeadOpenStatus::kOutOfMemory: return DirectReceiveStatus::kOutOfMemory;
    }
    return DirectReceiveStatus::kProviderFailed;
}

// Opens the envelope's ciphertext under `messageKey` with its associated data and fills the
// plaintext and the two id copies.
DirectReceiveStatus openMessage(CryptoCoreContext* ctx, const char* messageKey, const DirectEnvelope& envelope,
                                DirectOpened& out) {
    // The associated data is rebuilt from the received envelope. A field it covers that was
    // changed on the way makes the tag check fail, even though the ciphertext itself is intact.
    WipedBuffer aad(ctx);
    std::size_t aadLength = 0;
    const DirectReadStatus built = buildDirectAad(directAadOfEnvelope(envelope), aad, &aadLength);
    if (built != DirectReadStatus::kOk) {
        return built == DirectReadStatus::kOutOfMemory ? DirectReceiveStatus::kOutOfMemory
                                                       : DirectReceiveStatus::kRejected;
    }
    const DirectAeadOpenStatus opened =
        directAeadOpen(ctx, messageKey, byteSpan(aad.data(), aadLength), byteSpan(envelope.nonce, kDirectNonceLength),
                       byteSpan(envelope.ciphertext, envelope.ciphertextLength), out.plaintext);
    if (opened != DirectAeadOpenStatus::kOk) return fromOpen(opened);
    // The ids are copied only after the tag has been checked. Copies are needed because the text
    // entry points keep the parsed envelope in a local that ends with the call. If a copy fails,
    // out.plaintext is already filled, and the caller has to pass the status through finish to
    // clear it.
    if (!copyText(envelope.header.conversationId, out.conversationId) ||
        !copyText(envelope.header.clientMessageId, out.clientMessageId)) {
        return DirectReceiveStatus::kOutOfMemory;
    }
    return DirectReceiveStatus::kOk;
}

// Used both at the start of a receive, to drop an earlier result, and by finish after a failure.
void clear(DirectOpened& out) {
    out.nextState.reset();
    out.plaintext.reset();
    out.conversationId.reset();
    out.clientMessageId.reset();
}

// Common exit of the receive paths. It keeps the rule that any status but kOk leaves no plaintext,
// ids or next state in *out. It returns true so that callers can end with one return statement.
bool finish(DirectReceiveStatus status, DirectReceiveStatus* statusOut, DirectOpened* out) {
    if (status != DirectReceiveStatus::kOk) clear(*out);
    *statusOut = status;
    return true;
}

// One field of the three is enough, so an incomplete establishment header is noticed too.
bool hasEstablishment(const DirectEnvelope& e) {
    return e.header.establishmentType != nullptr || e.header.establishPublicKey != nullptr || e.header.hasPrekeyId;
}

// Parses the envelope text for the live, ratchet and history forms: parse status 2 gives 4 and 3
// gives 8; establishment fields give 4.
DirectReceiveStatus parseForSession(const char* text, DirectEnvelope& envelope) {
    switch (parseDirectEnvelope(text, &envelope)) {
        case DirectReadStatus::kOk: break;
        case DirectReadStatus::kOutOfMemory: return DirectReceiveStatus::kOutOfMemory;
        case DirectReadStatus::kRejected: return DirectReceiveStatus::kRejected;
    }
    // An envelope that opens a new session does not belong to an existing one, so it is refused
    // before the session state is touched.
    return hasEstablishment(envelope) ? DirectReceiveStatus::kRejected : DirectReceiveStatus::kOk;
}

bool idArgumentValid(const char* text) { return directIdTextValid(text); }

}  // namespace

// Draws a fresh nonce, then writes the ciphertext followed by room for the tag. nonce may already
// be overwritten when a later step fails, so it has meaning only together with kOk.
DirectAeadSealStatus directAeadSeal(CryptoCoreContext* ctx, const char* messageKey, CryptoByteSpan aad,
                                    CryptoByteSpan plaintext, std::uint8_t nonce[kDirectNonceLength],
                                    WipedBuffer& ciphertext) {
    ciphertext.reset();
    std::uint8_t key[kDirectKeyLength];
    const WipeGuard wipeKey(ctx, key);
    if (!decodeKey32(messageKey, key)) return DirectAeadSealStatus::kKeyNotCanonical;
    if (!cryptoProviderReady(ctx)) return DirectAeadSealStatus::kProviderFailed;
    // The nonce is made here and not accepted from the caller, because using one nonce twice under
    // the same key breaks AES-GCM.
    if (ctx->providerOps->randomBytes(ctx->providerState, outSpan(nonce, kDirectNonceLength)) != kProviderOk) {
        return DirectAeadSealStatus::kProviderFailed;
    }
    // GCM does not pad. A 100-byte plaintext needs 100 + kAesGcmTagLength bytes, and an empty one
    // still needs room for the tag.
    if (!ciphertext.allocate(plaintext.length + kAesGcmTagLength)) return DirectAeadSealStatus::kOutOfMemory;
    if (ctx->providerOps->aesGcmEncrypt(ctx->providerState, byteSpan(key, sizeof key),
                                        byteSpan(nonce, kDirectNonceLength), aad, plaintext,
                                        outSpan(ciphertext.data(), ciphertext.size())) != kProviderOk) {
        ciphertext.reset();
        return DirectAeadSealStatus::kProviderFailed;
    }
    return DirectAeadSealStatus::kOk;
}

// Provider readiness is tested first, then sizes, then the key text, so with several faults the
// earliest of these is reported.
DirectAeadOpenStatus directAeadOpen(CryptoCoreContext* ctx, const char* messageKey, CryptoByteSpan aad,
                                    CryptoByteSpan nonce, CryptoByteSpan ciphertext, WipedBuffer& plaintext) {
    plaintext.reset();
    if (!cryptoProviderReady(ctx)) return DirectAeadOpenStatus::kProviderNotReady;
    // The lower bound has to be at least kAesGcmTagLength, otherwise the subtraction that sizes
    // the plaintext below would wrap around.
    if (nonce.data == nullptr || nonce.length != kDirectNonceLength || ciphertext.data == nullptr ||
        ciphertext.length < kDirectCiphertextMin || ciphertext.length > kDirectCiphertextMax) {
        return DirectAeadOpenStatus::kSizeInvalid;
    }
    std::uint8_t key[kDirectKeyLength];
    const WipeGuard wipeKey(ctx, key);
    if (!decodeKey32(messageKey, key)) return DirectAeadOpenStatus::kKeyNotCanonical;
    if (!plaintext.allocate(ciphertext.length - kAesGcmTagLength)) return DirectAeadOpenStatus::kOutOfMemory;
    if (ctx->providerOps->aesGcmDecrypt(ctx->providerState, byteSpan(key, sizeof key), nonce, aad, ciphertext,
                                        outSpan(plaintext.data(), plaintext.size())) != kProviderOk) {
        // The provider may have written bytes before the tag check failed. They are dropped so
        // that unauthenticated plaintext does not reach the caller.
        plaintext.reset();
        return DirectAeadOpenStatus::kDecryptFailed;
    }
    return DirectAeadOpenStatus::kOk;
}

// Opens a message whose key the given state can supply without a DH step. The ratchet provides the
// message key together with the state that follows it, and that state is released only if the
// message opens.
bool receiveOnSession(CryptoCoreContext* ctx, CryptoByteSpan state, const DirectEnvelope& envelope,
                      const char* touchMark, DirectReceiveStatus* status, DirectOpened* out) {
    if (status == nullptr || out == nullptr || envelope.header.senderRatchetPublicKey == nullptr) return false;
    clear(*out);
    DirectReceivedKey key(ctx);
    DirectReceiveKeyStatus keyStatus = DirectReceiveKeyStatus::kInvalid;
    if (!ratchetReceiveMessageKey(ctx, state, envelope.header.senderRatchetPublicKey, envelope.header.messageIndex,
                                  touchMark, &keyStatus, &key)) {
        return false;
    }
    if (keyStatus != DirectReceiveKeyStatus::kOk) return finish(fromKeyStep(keyStatus), status, out);
    const DirectReceiveStatus opened = openMessage(ctx, key.messageKey, envelope, *out);
    // The next state is moved out only after authentication. A forged message therefore cannot
    // advance the chain or use up a stored key, because the caller gets no new state to keep.
    if (opened == DirectReceiveStatus::kOk) out->nextState.takeFrom(key.nextState);
    return finish(opened, status, out);
}

// Decides whether the sender's ratchet key is new. If it is, a DH step is applied to a temporary
// state and the message is opened on that. nextPublic and nextPrivate are used only for the step.
bool receiveWithRatchetStep(CryptoCoreContext* ctx, CryptoByteSpan state, const DirectEnvelope& envelope,
                            const char* nextPublic, const char* nextPrivate, const char* touchMark,
                            DirectReceiveStatus* status, DirectOpened* out) {
    if (status == nullptr || out == nullptr || envelope.header.senderRatchetPublicKey == nullptr) return false;
    clear(*out);
    DirectSessionState decoded;
    const WipeGuard wipeDecoded(ctx, decoded);
    if (!decodeSessionState(state.data, state.length, kDirectFullCapacities, &decoded)) {
        return finish(DirectReceiveStatus::kInvalid, status, out);
    }
    if (decoded.sessionStatus != DirectSessionStatus::kActive) return finish(DirectReceiveStatus::kInactive, status, out);
    const char* senderKey = envelope.header.senderRatchetPublicKey;
    // A late message from an earlier chain carries an old ratchet key, which differs from the
    // current peer key just as a new one does. The skipped keys tell the two apart: if index 3 was
    // stored under that old key, message 3 is opened on the unchanged state. Without this search
    // it would set off a DH step. Index and ratchet key must both match, since indices repeat from
    // chain to chain.
    bool skipped = false;
    for (std::size_t i = 0; i < decoded.skippedKeyCount; ++i) {
        skipped = skipped || (decoded.skippedKeys[i].messageIndex == envelope.header.messageIndex &&
                              sameText(decoded.skippedKeys[i].ratchetPublicKey, senderKey));
    }
    if (sameText(senderKey, decoded.peerRatchetPublic) || skipped) {
        return receiveOnSession(ctx, state, envelope, touchMark, status, out);
    }
    // The stepped state lives only in this local buffer. If the message then fails to open, it is
    // wiped with the buffer and the caller still holds the state from before the step.
    WipedBuffer stepped(ctx);
    DirectReceiveDhStatus dh = DirectReceiveDhStatus::kInvalid;
    if (!ratchetReceiveDhStep(ctx, state, senderKey, envelope.header.previousChainLength, nextPublic, nextPrivate,
                              touchMark, &dh, &stepped)) {
        return false;
    }
    if (dh != DirectReceiveDhStatus::kOk) return finish(fromDhStep(dh), status, out);
    // The state this returns contains both the DH step and the message's own chain advance, so the
    // caller saves them as one change.
    return receiveOnSession(ctx, byteSpan(stepped.data(), stepped.size()), envelope, touchMark, status, out);
}

// Opens one message from a snapshot without advancing anything. It looks only at the previous
// receive chains, and out->nextState stays empty even on kOk.
bool historyDecrypt(CryptoCoreContext* ctx, CryptoByteSpan snapshot, const DirectEnvelope& envelope,
                    DirectReceiveStatus* status, DirectOpened* out) {
    if (status == nullptr || out == nullptr || envelope.header.senderRatchetPublicKey == nullptr) return false;
    clear(*out);
    DirectSessionState decoded;
    const WipeGuard wipeDecoded(ctx, decoded);
    if (snapshot.data == nullptr ||
        !decodeSessionState(snapshot.data, snapshot.length, kDirectFullCapacities, &decoded)) {
        return finish(DirectReceiveStatus::kInvalid, status, out);
    }
    if (decoded.sessionStatus != DirectSessionStatus::kActive) return finish(DirectReceiveStatus::kInactive, status, out);
    // A chain key can serve only the message right after its lastIndex here. With lastIndex 4 the
    // chain matches message 5, while messages 4 and 6 are rejected unless another record fits.
    const DirectChainRecord* chain = nullptr;
    for (std::size_t i = 0; i < decoded.previousReceiveChainCount && chain == nullptr; ++i) {
        const DirectChainRecord& c = decoded.previousReceiveChains[i];
        // The test against kDirectIndexMax comes first so that lastIndex + 1 is not computed at
        // the top of the index range.
        if (c.lastIndex != kDirectIndexMax && c.lastIndex + 1 == envelope.header.messageIndex &&
            sameText(c.ratchetPublicKey, envelope.header.senderRatchetPublicKey)) {
            chain = &c;
        }
    }
    if (chain == nullptr) return finish(DirectReceiveStatus::kRejected, status, out);
    DirectKeyText messageKey;
    const WipeGuard wipeMessageKey(ctx, messageKey);
    // The message key is derived straight from the stored chain key. The next chain key is not
    // computed, so the same snapshot can be used again for the same message.
    switch (deriveChainValue(ctx, chain->chainKey, labels::kDirectMessageInfo, messageKey)) {
        case DirectKdfStatus::kOk: break;
        case DirectKdfStatus::kKeyNotCanonical: return finish(DirectReceiveStatus::kKeyInvalid, status, out);
        case DirectKdfStatus::kOutOfMemory: return finish(DirectReceiveStatus::kOutOfMemory, status, out);
        case DirectKdfStatus::kProviderFailed: return finish(DirectReceiveStatus::kProviderFailed, status, out);
    }
    return finish(openMessage(ctx, messageKey, envelope, *out), status, out);
}

// Text form of receiveOnSession. It takes no key pair for a DH step, so a message that needs one
// has to go through ratchetDecryptEnvelope.
bool liveDecryptEnvelope(CryptoCoreContext* ctx, CryptoByteSpan state, const char* text, const char* touchMark,
                         DirectReceiveStatus* status, DirectOpened* out) {
    if (status == nullptr || out == nullptr || text == nullptr) return false;
    HeldDirectEnvelope envelope;
    const DirectReceiveStatus parsed = parseForSession(text, envelope.value);
    if (parsed != DirectReceiveStatus::kOk) return finish(parsed, status, out);
    return receiveOnSession(ctx, state, envelope.value, touchMark, status, out);
}

// Text form of receiveWithRatchetStep. The caller supplies the next key pair up front, before it
// is known whether a step is needed.
bool ratchetDecryptEnvelope(CryptoCoreContext* ctx, CryptoByteSpan state, const char* text, const char* nextPublic,
                            const char* nextPrivate, const char* touchMark, DirectReceiveStatus* status,
                            DirectOpened* out) {
    if (status == nullptr || out == nullptr || text == nullptr) return false;
    HeldDirectEnvelope envelope;
    const DirectReceiveStatus parsed = parseForSession(text, envelope.value);
    if (parsed != DirectReceiveStatus::kOk) return finish(parsed, status, out);
    return receiveWithRatchetStep(ctx, state, envelope.value, nextPublic, nextPrivate, touchMark, status, out);
}

// Text form of historyDecrypt. There is no touchMark argument because no updated state is
// produced.
bool historyDecryptEnvelope(CryptoCoreContext* ctx, CryptoByteSpan snapshot, const char* text,
                            DirectReceiveStatus* status, DirectOpened* out) {
    if (status == nullptr || out == nullptr || text == nullptr) return false;
    HeldDirectEnvelope envelope;
    const DirectReceiveStatus parsed = parseForSession(text, envelope.value);
    if (parsed != DirectReceiveStatus::kOk) return finish(parsed, status, out);
    return historyDecrypt(ctx, snapshot, envelope.value, status, out);
}

// Takes one send step of the ratchet and seals the plaintext under the key it yields. With kOk,
// out holds the header, nonce, ciphertext and both states, and also still the message key in
// out->step.
bool encryptOutboundMessage(CryptoCoreContext* ctx, CryptoByteSpan state, const char* conversationId,
                            const char* clientMessageId, const char* touchMark, CryptoByteSpan plaintext,
                            DirectSealStatus* status, DirectOutboundSealed* out) {
    // A null plaintext is allowed when its length is 0, so an empty message can be sent and its
    // ciphertext is then just the tag.
    if (status == nullptr || out == nullptr || !idArgumentValid(conversationId) ||
        !idArgumentValid(clientMessageId) || touchMark == nullptr || touchMark[0] == '\0' ||
        (plaintext.data == nullptr && plaintext.length != 0)) {
        return false;
    }
    DirectSendStatus sent = DirectSendStatus::kInvalid;
    if (!ratchetSendStep(ctx, state, touchMark, &sent, &out->step)) return false;
    // The cast relies on both enums giving the same number to the same outcome. Renumbering one of
    // them alone would silently change the meaning of the status.
    if (sent != DirectSendStatus::kOk) {
        *status = static_cast<DirectSealStatus>(directNumber(sent));  // the step's numbers pass through
        return true;
    }
    // This decodes the state from before the send step. The ratchet key, message index and
    // previous chain length must therefore come from out->step, because a pending DH step changes
    // them. The other header fields are read from the old state.
    DirectSessionState decoded;
    const WipeGuard wipeDecoded(ctx, decoded);
    decodeSessionState(state.data, state.length, kDirectFullCapacities, &decoded);
    // The establishment fields are left absent, which parseForSession on the receiving side
    // requires.
    out->header = DirectEnvelopeValues{
        DirectHeaderValues{conversationId, clientMessageId, decoded.localSignedPrekeyPublic,
                           out->step.senderRatchetPublicKey, decoded.peer.peerDeviceId, decoded.sessionId,
                           out->step.messageIndex, out->step.previousChainLength, nullptr, nullptr, false, 0},
        decoded.localDeviceId, decoded.scheme, decoded.peer.cryptoVersion};
    const DirectHeaderValues& h = out->header.header;
    // These values have to agree with the header above. The receiver rebuilds the associated data
    // from the envelope, and any difference would make its tag check fail.
    const DirectAadValues aadValues{conversationId,         clientMessageId,   decoded.localDeviceId,
                                    h.senderRatchetPublicKey, h.recipientDeviceId, h.sessionId,
                                    h.messageIndex,         h.previousChainLength, nullptr,
                                    nullptr,                false,             0,
                                    decoded.scheme,         decoded.peer.cryptoVersion};
    WipedBuffer aad(ctx);
    std::size_t aadLength = 0;
    DirectSealStatus result = DirectSealStatus::kOk;
    switch (buildDirectAad(aadValues, aad, &aadLength)) {
        case DirectReadStatus::kOk: break;
        case DirectReadStatus::kRejected: result = DirectSealStatus::kInvalid; break;
        case DirectReadStatus::kOutOfMemory: result = DirectSealStatus::kOutOfMemory; break;
    }
    // Sealing runs only on complete associated data. A failure of either stage ends in the cleanup
    // below.
    if (result == DirectSealStatus::kOk) {
        switch (directAeadSeal(ctx, out->step.messageKey, byteSpan(aad.data(), aadLength), plaintext, out->nonce,
                               out->ciphertext)) {
            case DirectAeadSealStatus::kOk: break;
            case DirectAeadSealStatus::kKeyNotCanonical: result = DirectSealStatus::kKeyInvalid; break;
            case DirectAeadSealStatus::kProviderFailed: result = DirectSealStatus::kProviderFailed; break;
            case DirectAeadSealStatus::kOutOfMemory: result = DirectSealStatus::kOutOfMemory; break;
        }
    }
    // Nothing usable may remain after a failure. If the advanced state stayed in out, a caller
    // could save it for a message that was never sealed, and the message key would stay in memory.
    if (result != DirectSealStatus::kOk) {
        out->step.nextState.reset();
        out->step.preMessageState.reset();
        out->ciphertext.reset();
        secureWipe(out->step.messageKey, sizeof out->step.messageKey);
        out->header = DirectEnvelopeValues{};
    }
    *status = result;
    return true;
}

// Goes from plaintext to finished envelope. The size is worked out from the current state first,
// so an oversized message is refused before a ratchet step is taken. The two states in *out are
// filled only with kOk.
bool prepareOutboundEnvelope(CryptoCoreContext* ctx, CryptoByteSpan state, const char* conversationId,
                             const char* clientMessageId, const char* touchMark, CryptoByteSpan plaintext,
                             DirectPrepareStatus* status, DirectOutboundEnvelope* out) {
    if (status == nullptr || out == nullptr || !idArgumentValid(conversationId) ||
        !idArgumentValid(clientMessageId) || touchMark == nullptr || touchMark[0] == '\0' ||
        (plaintext.data == nullptr && plaintext.length != 0)) {
        return false;
    }
    // The estimate: the envelope this state would write, with the indices the step will use.
    DirectSessionState decoded;
    const WipeGuard wipeDecoded(ctx, decoded);
    // Unlike a bad argument, a state that does not decode is a reported result: the call returns
    // true with kInvalid.
    if (state.data == nullptr || !decodeSessionState(state.data, state.length, kDirectFullCapacities, &decoded)) {
        *status = DirectPrepareStatus::kInvalid;
        return true;
    }
    // This limit also bounds the sum of plaintext and tag length used for the estimate. It comes
    // before the send step, so an oversized message on an inactive session gives kTooLarge and not
    // kInactive.
    if (plaintext.length > kDirectPlaintextMax) {
        *status = DirectPrepareStatus::kTooLarge;
        return true;
    }
    // With sendIndex 7 and previousChainLength 3, a pending DH step gives message index 0 and
    // previous length 7, because the old chain is closed. Without one the values are 7 and 3. The
    // current ratchet public key is used although a step may replace it, since only the size
    // counts here.
    const DirectEnvelopeValues estimate{
        DirectHeaderValues{conversationId, clientMessageId, decoded.localSignedPrekeyPublic, decoded.ownRatchetPublic,
                           decoded.peer.peerDeviceId, decoded.sessionId,
                           decoded.dhStepPending ? 0 : decoded.sendIndex,
                           decoded.dhStepPending ? decoded.sendIndex : decoded.previousChainLength, nullptr, nullptr,
                           false, 0},
        decoded.localDeviceId, decoded.scheme, decoded.peer.cryptoVersion};
    std::size_t size = 0;
    switch (directEnvelopeSize(estimate, kDirectNonceLength, plaintext.length + kAesGcmTagLength, &size)) {
        case DirectWriteStatus::kOk: break;
        case DirectWriteStatus::kTooLarge: *status = DirectPrepareStatus::kTooLarge; return true;
        default: *status = DirectPrepareStatus::kInvalid; return true;
    }
    // sealed owns the message key, both states and the ciphertext until the envelope is written.
    // The early returns below release them without passing a state to the caller.
    DirectOutboundSealed sealed(ctx);
    DirectSealStatus sealStatus = DirectSealStatus::kInvalid;
    if (!encryptOutboundMessage(ctx, state, conversationId, clientMessageId, touchMark, plaintext, &sealStatus,
                                &sealed)) {
        return false;
    }
    // The outcomes of sealing are mapped one to one by name, so both enums need a matching entry
    // when one is added.
    switch (sealStatus) {
        case DirectSealStatus::kOk: break;
        case DirectSealStatus::kInvalid: *status = DirectPrepareStatus::kInvalid; return true;
        case DirectSealStatus::kInactive: *status = DirectPrepareStatus::kInactive; return true;
        case DirectSealStatus::kKeyInvalid: *status = DirectPrepareStatus::kKeyInvalid; return true;
        case DirectSealStatus::kProviderFailed: *status = DirectPrepareStatus::kProviderFailed; return true;
        case DirectSealStatus::kOutOfMemory: *status = DirectPrepareStatus::kOutOfMemory; return true;
    }
    // The real header is used here, not the estimate. The writer has its own size limit, so
    // kTooLarge can still come back at this point.
    switch (writeDirectEnvelope(sealed.header, byteSpan(sealed.nonce, kDirectNonceLength),
                                byteSpan(sealed.ciphertext.data(), sealed.ciphertext.size()), &out->written)) {
        case DirectWriteStatus::kOk: break;
        case DirectWriteStatus::kInvalid: *status = DirectPrepareStatus::kInvalid; return true;
        case DirectWriteStatus::kTooLarge: *status = DirectPrepareStatus::kTooLarge; return true;
        case DirectWriteStatus::kOutOfMemory: *status = DirectPrepareStatus::kOutOfMemory; return true;
    }
    // The states are moved out last, once the envelope exists. A failed write thus leaves the
    // caller with its old state, and the same message can be prepared again from there.
    out->nextState.takeFrom(sealed.step.nextState);
    out->preMessageState.takeFrom(sealed.step.preMessageState);
    *status = DirectPrepareStatus::kOk;
    return true;
}

}  // namespace vesk::crypto
