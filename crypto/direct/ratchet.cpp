/*
 * Moves an encoded session forward: builds its first state, then takes it through sending a
 * message, receiving a message, or a DH step on a new peer key. Each of the three steps decodes
 * the blob, changes the decoded fields and encodes a successor, leaving the input bytes alone.
 * Decoded fields are pointers, so new keys live in local buffers that must outlast the encoding
 * and are wiped on return. A receiving DH step replaces the own key pair and marks the sending
 * half as pending; the next send completes it. Keys travel between the helpers as Base64 text and
 * become raw bytes just around a provider call.
 */
#include "crypto/direct/ratchet.h"

#include "crypto/base64.h"
#include "crypto/keypair.h"
#include "crypto/labels.h"

#include <cstring>

namespace vesk::crypto {
namespace {

// Compares the texts, not the decoded bytes. A null matches nothing, not even another null, so an
// absent key cannot be taken for a match.
bool sameKey(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

// Expects exactly 32 bytes at key and gives 32 derived bytes back as text. When the provider is
// not ready or fails, out is left unwritten, so callers must look at the status before using it.
DirectKdfStatus hkdf32(CryptoCoreContext* ctx, const std::uint8_t* key, std::string_view salt,
                       std::string_view info, DirectKeyText out) {
    if (!cryptoProviderReady(ctx)) return DirectKdfStatus::kProviderFailed;
    std::uint8_t derived[kDirectKeyLength];
    // The guard covers the provider failure return too, where derived may already be partly
    // filled.
    const WipeGuard wipeDerived(ctx, derived);
    if (ctx->providerOps->hkdfSha256(ctx->providerState, byteSpan(key, kDirectKeyLength),
                                     byteSpan(salt.data(), salt.size()), byteSpan(info.data(), info.size()),
                                     outSpan(derived, sizeof derived)) != kProviderOk) {
        return DirectKdfStatus::kProviderFailed;
    }
    encodeKey32(derived, out);
    return DirectKdfStatus::kOk;
}

// The closed-chain list rule: keep the entries of another key, the newest `max` of them with
// room for the one appended.
void rebuildChains(DirectChainRecord* list, std::size_t* count, std::size_t max, const char* closedKey,
                   const DirectChainRecord* appended) {
    // Compacts in place: kept is at most i, so a write cannot overtake an entry still to be read,
    // and the oldest-first order is preserved.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < *count; ++i) {
        if (!sameKey(list[i].ratchetPublicKey, closedKey)) list[kept++] = list[i];
    }
    if (appended != nullptr) {
        // A full list loses its oldest entry, at the front. With max 3, the entries A, B, C and an
        // appended D become B, C, D. This relies on the incoming count being no more than max.
        if (kept == max) {
            std::memmove(list, list + 1, (max - 1) * sizeof *list);
            --kept;
        }
        list[kept++] = *appended;
    }
    *count = kept;
}

// Non-canonical key text becomes kKeyInvalid here. The return after the switch handles a value
// outside the enumerators by reporting a provider failure instead of success.
DirectSendStatus sendKdfStatus(DirectKdfStatus s) {
    switch (s) {
        case DirectKdfStatus::kOk: return DirectSendStatus::kOk;
        case DirectKdfStatus::kKeyNotCanonical: return DirectSendStatus::kKeyInvalid;
        case DirectKdfStatus::kProviderFailed: return DirectSendStatus::kProviderFailed;
        case DirectKdfStatus::kOutOfMemory: return DirectSendStatus::kOutOfMemory;
    }
    return DirectSendStatus::kProviderFailed;
}

// Unlike the send and DH mappings, this one keeps non-canonical key text as a status of its own.
DirectReceiveKeyStatus receiveKdfStatus(DirectKdfStatus s) {
    switch (s) {
        case DirectKdfStatus::kOk: return DirectReceiveKeyStatus::kOk;
        case DirectKdfStatus::kKeyNotCanonical: return DirectReceiveKeyStatus::kKeyNotCanonical;
        case DirectKdfStatus::kProviderFailed: return DirectReceiveKeyStatus::kProviderFailed;
        case DirectKdfStatus::kOutOfMemory: return DirectReceiveKeyStatus::kOutOfMemory;
    }
    return DirectReceiveKeyStatus::kProviderFailed;
}

DirectReceiveDhStatus dhKdfStatus(DirectKdfStatus s) {
    switch (s) {
        case DirectKdfStatus::kOk: return DirectReceiveDhStatus::kOk;
        case DirectKdfStatus::kKeyNotCanonical: return DirectReceiveDhStatus::kKeyInvalid;
        case DirectKdfStatus::kProviderFailed: return DirectReceiveDhStatus::kProviderFailed;
        case DirectKdfStatus::kOutOfMemory: return DirectReceiveDhStatus::kOutOfMemory;
    }
    return DirectReceiveDhStatus::kProviderFailed;
}

// From DH-step root material M: the new chain key in `direction` and the next root key.
DirectKdfStatus dhStepKeys(CryptoCoreContext* ctx, const char* rootKey, const char* ecdhOutput,
                           std::string_view direction, DirectKeyText chainOut, DirectKeyText rootOut) {
    // The material is an intermediate secret that stays in this function. Both outputs come from
    // it under different labels, so the chain key and the next root key are separate values. If
    // the second derivation fails, chainOut is already written, so the outputs count only on kOk.
    DirectKeyText material;
    const WipeGuard wipeMaterial(ctx, material);
    DirectKdfStatus s = deriveDhStepRoot(ctx, rootKey, ecdhOutput, material);
    if (s == DirectKdfStatus::kOk) s = deriveChainValue(ctx, material, direction, chainOut);
    if (s == DirectKdfStatus::kOk) s = deriveChainValue(ctx, material, labels::kDirectNextRootInfo, rootOut);
    return s;
}

}  // namespace

bool decodeKey32(const char* text, std::uint8_t out[kDirectKeyLength]) {
    // The scan stops one character past the expected length, which is enough to tell an overlong
    // text from a correct one without reading further.
    if (text == nullptr || out == nullptr || strnlen(text, kDirectKeyTextLength + 1) != kDirectKeyTextLength) {
        return false;
    }
    std::size_t length = 0;
    // Canonical Base64 of 44 characters decodes to 32 bytes only with exactly one "=".
    return base64DecodeCanonical(text, kDirectKeyTextLength, out, kDirectKeyLength, &length) &&
           length == kDirectKeyLength;
}

// The encoder's result needs no check: 32 bytes always make 44 Base64 characters, and the capacity
// given includes the terminator.
void encodeKey32(const std::uint8_t key[kDirectKeyLength], DirectKeyText out) {
    std::size_t length = 0;
    base64EncodeText(key, kDirectKeyLength, out, kDirectKeyTextLength + 1, &length);
}

// The one-way step behind the symmetric ratchet. Calling it twice on one chain key, with the
// message label and with the chain label, yields the message key and the following chain key;
// neither lets a holder compute the chain key it came from. A null or non-canonical key gives
// kKeyNotCanonical.
DirectKdfStatus deriveChainValue(CryptoCoreContext* ctx, const char* key, std::string_view label, DirectKeyText out) {
    std::uint8_t bytes[kDirectKeyLength];
    const WipeGuard wipeBytes(ctx, bytes);
    if (!decodeKey32(key, bytes)) return DirectKdfStatus::kKeyNotCanonical;
    return hkdf32(ctx, bytes, labels::kDirectChainKdfSalt, label, out);
}

DirectKdfStatus deriveDhStepRoot(CryptoCoreContext* ctx, const char* rootKey, const char* ecdhOutput,
                                 DirectKeyText out) {
    std::uint8_t root[kDirectKeyLength];
    std::uint8_t shared[kDirectKeyLength];
    const WipeGuard wipeRoot(ctx, root);
    const WipeGuard wipeShared(ctx, shared);
    if (!decodeKey32(rootKey, root) || !decodeKey32(ecdhOutput, shared)) return DirectKdfStatus::kKeyNotCanonical;
    // The ECDH output is the input key material and the current root key is the salt. Both peers
    // must keep these places, since swapping them gives a different root and the two sessions stop
    // agreeing.
    return hkdf32(ctx, shared, std::string_view(reinterpret_cast<const char*>(root), sizeof root),
                  labels::kDirectDhRootInfo, out);
}

// Computes the P-256 shared secret from two Base64 texts. The private key may vary in length up to
// kKeypairPrivateMax, while the public key must have one exact length. kUndecodable is returned
// when a text has no valid decoded length; a wrong size or a later decoding failure is reported as
// kProviderFailed.
DirectEcdhStatus directEcdhKeyText(CryptoCoreContext* ctx, const char* privateKeyText, const char* publicKeyText,
                                   DirectKeyText out) {
    std::uint8_t privateKey[kKeypairPrivateMax];
    std::uint8_t publicKey[kP256PublicKeyLength];
    std::uint8_t shared[kEcdhSharedSecretLength];
    const WipeGuard wipePrivate(ctx, privateKey);
    const WipeGuard wipeShared(ctx, shared);
    std::size_t privateLength = 0;
    std::size_t publicLength = 0;
    if (!base64DecodedLength(privateKeyText, &privateLength) || !base64DecodedLength(publicKeyText, &publicLength)) {
        return DirectEcdhStatus::kUndecodable;
    }
    // The sizes are tested before anything is decoded, because the destinations are fixed stack
    // buffers.
    if (privateLength > sizeof privateKey || publicLength != sizeof publicKey || !cryptoProviderReady(ctx) ||
        !base64DecodeInto(privateKeyText, privateKey, privateLength) ||
        !base64DecodeInto(publicKeyText, publicKey, publicLength)) {
        return DirectEcdhStatus::kProviderFailed;
    }
    if (ctx->providerOps->p256Ecdh(ctx->providerState, keySpan(privateKey, privateLength),
                                   keySpan(publicKey, publicLength), outSpan(shared, sizeof shared)) != kProviderOk) {
        return DirectEcdhStatus::kProviderFailed;
    }
    // The secret goes back to text because deriveDhStepRoot takes its inputs in that form.
    encodeKey32(shared, out);
    return DirectEcdhStatus::kOk;
}

// Makes an own key pair in the text form that ratchetReceiveDhStep takes as its next pair. With a
// non-null out, a failure leaves the whole structure zeroed, not half filled.
DirectKeypairStatus generateRatchetKeypair(CryptoCoreContext* ctx, DirectRatchetKeyTexts* out) {
    if (out == nullptr) return DirectKeypairStatus::kProviderFailed;
    std::memset(out, 0, sizeof *out);
    if (!cryptoProviderReady(ctx)) return DirectKeypairStatus::kProviderFailed;
    std::uint8_t privateDer[kKeypairPrivateMax];
    std::uint8_t publicKey[kP256PublicKeyLength];
    const WipeGuard wipePrivate(ctx, privateDer);
    CryptoKeyOutSpan privateOut{kKeyEncodingDefault, privateDer, sizeof privateDer};
    CryptoKeyOutSpan publicOut{kKeyEncodingDefault, publicKey, sizeof publicKey};
    std::size_t length = 0;
    // The order matters: the lengths reported by the provider are checked before privateOut.length
    // is used to read the buffer. The leading 0x04 is the mark of an uncompressed curve point, so
    // another point form is refused.
    if (ctx->providerOps->p256Generate(ctx->providerState, &privateOut, &publicOut) != kProviderOk ||
        publicOut.length != kP256PublicKeyLength || publicKey[0] != 0x04 || privateOut.length == 0 ||
        privateOut.length > kKeypairPrivateMax ||
        !base64EncodeText(publicKey, sizeof publicKey, out->publicKey, sizeof out->publicKey, &length) ||
        !base64EncodeText(privateDer, privateOut.length, out->privateKey, sizeof out->privateKey, &length)) {
        // The public text may already be written when encoding the private one fails, so both are
        // cleared together.
        secureWipe(out, sizeof *out);
        return DirectKeypairStatus::kProviderFailed;
    }
    return DirectKeypairStatus::kOk;
}

// Tells whether the private key belongs to the public key. Text that cannot be decoded or has a
// wrong size counts as a mismatch, which leaves kProviderFailed for a failing provider alone.
DirectKeypairCheck checkRatchetKeypair(CryptoCoreContext* ctx, const char* publicKey, const char* privateKey) {
    std::uint8_t publicBytes[kP256PublicKeyLength];
    std::uint8_t privateBytes[kKeypairPrivateMax];
    const WipeGuard wipePrivate(ctx, privateBytes);
    std::size_t publicLength = 0;
    std::size_t privateLength = 0;
    if (!base64DecodedLength(publicKey, &publicLength) || publicLength != sizeof publicBytes ||
        !base64DecodedLength(privateKey, &privateLength) || privateLength > sizeof privateBytes ||
        !base64DecodeInto(publicKey, publicBytes, publicLength) ||
        !base64DecodeInto(privateKey, privateBytes, privateLength)) {
        return DirectKeypairCheck::kMismatch;
    }
    switch (keypairMatches(ctx, byteSpan(publicBytes, publicLength), byteSpan(privateBytes, privateLength),
                           CryptoKeyLifetime::kEphemeral)) {
        case kCryptoOk: return DirectKeypairCheck::kMatches;
        case kCryptoProviderFailed: return DirectKeypairCheck::kProviderFailed;
        default: return DirectKeypairCheck::kMismatch;
    }
}

// Sizes the state first, allocates exactly that much and then encodes. The buffer is reset at the
// start, so a state from an earlier call cannot survive a failure and pass for the new one.
DirectEncodeStatus encodeSessionStateInto(const DirectSessionState& state, WipedBuffer& out) {
    out.reset();
    const std::size_t size = encodedSessionStateSize(state);
    // A size of zero is how the encoder reports a state it cannot represent.
    if (size == 0) return DirectEncodeStatus::kInvalid;
    if (!out.allocate(size)) return DirectEncodeStatus::kOutOfMemory;
    if (!encodeSessionState(state, out.data(), size)) {
        // Drops a buffer that may be partly written, so callers do not find an unfinished state in
        // it.
        out.reset();
        return DirectEncodeStatus::kInvalid;
    }
    return DirectEncodeStatus::kOk;
}

// Derives both chains and the root from the establishment secret and resets the counters and
// lists. Fields not assigned here, such as the role, the ratchet keys and dhStepPending, are taken
// from base as they are, so the caller must have set them.
DirectFirstStateStatus buildFirstSessionState(CryptoCoreContext* ctx, const DirectSessionState& base,
                                              const char* establishmentSecret, WipedBuffer& out) {
    out.reset();
    std::string_view sendLabel;
    std::string_view receiveLabel;
    if (base.role == DirectRole::kInitiator) {
        sendLabel = labels::kDirectInitiatorSendInfo;
        receiveLabel = labels::kDirectInitiatorReceiveInfo;
    } else if (base.role == DirectRole::kResponder) {
        // The responder uses the same two labels the other way round. Its receive chain therefore
        // equals the initiator's send chain, and the reverse, without anything being exchanged.
        sendLabel = labels::kDirectInitiatorReceiveInfo;
        receiveLabel = labels::kDirectInitiatorSendInfo;
    } else {
        return DirectFirstStateStatus::kRoleInvalid;
    }
    DirectKeyText initial, sendChain, receiveChain, root;
    const WipeGuard wipeInitial(ctx, initial);
    const WipeGuard wipeSend(ctx, sendChain);
    const WipeGuard wipeReceive(ctx, receiveChain);
    const WipeGuard wipeRoot(ctx, root);
    // The secret first becomes an intermediate value, and the two chains and the root are derived
    // from that. After the first failure the remaining derivations are skipped.
    DirectKdfStatus s = deriveChainValue(ctx, establishmentSecret, labels::kDirectInitialSecretInfo, initial);
    if (s == DirectKdfStatus::kOk) s = deriveChainValue(ctx, initial, sendLabel, sendChain);
    if (s == DirectKdfStatus::kOk) s = deriveChainValue(ctx, initial, receiveLabel, receiveChain);
    if (s == DirectKdfStatus::kOk) s = deriveChainValue(ctx, initial, labels::kDirectNextRootInfo, root);
    if (s == DirectKdfStatus::kOutOfMemory) return DirectFirstStateStatus::kOutOfMemory;
    if (s != DirectKdfStatus::kOk) return DirectFirstStateStatus::kProviderFailed;
    // Copies the structure including its pointers. The key fields are then aimed at the local
    // buffers above, which is why encoding has to finish before this function returns.
    DirectSessionState state = base;
    state.stateRevision = kDirectStateRevision;
    state.sendChainKey = sendChain;
    state.receiveChainKey = receiveChain;
    state.rootKey = root;
    state.sendIndex = 0;
    state.receiveIndex = 0;
    state.previousChainLength = 0;
    state.previousSendChainCount = 0;
    state.previousReceiveChainCount = 0;
    state.skippedKeyCount = 0;
    state.scheme = kDirectScheme.data();
    state.sessionStatus = DirectSessionStatus::kActive;
    state.inactiveReason = 0;
    state.inactiveNote = nullptr;
    state.touchedMark = state.createdMark;
    const DirectEncodeStatus encoded = encodeSessionStateInto(state, out);
    secureWipe(&state, sizeof state);
    if (encoded == DirectEncodeStatus::kOutOfMemory) return DirectFirstStateStatus::kOutOfMemory;
    return encoded == DirectEncodeStatus::kOk ? DirectFirstStateStatus::kOk : DirectFirstStateStatus::kInvalid;
}

// Produces the key for one outgoing message together with the states before and after it. False
// means a malformed call and leaves *status unset; after true, *status tells the outcome. When a
// DH step is pending it runs first, so the message opens a new sending chain at index 0.
bool ratchetSendStep(CryptoCoreContext* ctx, CryptoByteSpan blob, const char* touchMark, DirectSendStatus* status,
                     DirectSendStep* out) {
    if (status == nullptr || out == nullptr || blob.data == nullptr || blob.length == 0 || touchMark == nullptr) {
        return false;
    }
    DirectSessionState state;
    const WipeGuard wipeState(ctx, state);
    if (!decodeSessionState(blob.data, blob.length, kDirectFullCapacities, &state)) {
        *status = DirectSendStatus::kInvalid;
        return true;
    }
    // An inactive session is refused before any key is derived.
    if (state.sessionStatus != DirectSessionStatus::kActive) {
        *status = DirectSendStatus::kInactive;
        return true;
    }
    DirectKeyText ecdh, newChain, newRoot, messageKey, nextChain;
    const WipeGuard wipeEcdh(ctx, ecdh);
    const WipeGuard wipeNewChain(ctx, newChain);
    const WipeGuard wipeNewRoot(ctx, newRoot);
    const WipeGuard wipeMessageKey(ctx, messageKey);
    const WipeGuard wipeNextChain(ctx, nextChain);
    // Changes go into copy while state keeps the old values, which are still needed below for the
    // length of the finished chain.
    DirectSessionState copy = state;
    const WipeGuard wipeCopy(ctx, copy);
    // ratchetReceiveDhStep sets this flag after installing a new own key pair. The matching
    // sending half is done here, with that new private key and the peer's current public key.
    if (state.dhStepPending) {
        std::string_view direction;
        // The labels are named from the initiator's side: its sending direction is the responder's
        // receiving one. ratchetReceiveDhStep makes the opposite choice for each role, so both
        // ends derive the same chain key.
        if (state.role == DirectRole::kInitiator) {
            direction = labels::kDirectDhSendInfo;
        } else if (state.role == DirectRole::kResponder) {
            direction = labels::kDirectDhReceiveInfo;
        } else {
            *status = DirectSendStatus::kProviderFailed;
            return true;
        }
        switch (directEcdhKeyText(ctx, state.ownRatchetPrivate, state.peerRatchetPublic, ecdh)) {
            case DirectEcdhStatus::kOk: break;
            case DirectEcdhStatus::kUndecodable: *status = DirectSendStatus::kKeyInvalid; return true;
            case DirectEcdhStatus::kOutOfMemory: *status = DirectSendStatus::kOutOfMemory; return true;
            case DirectEcdhStatus::kProviderFailed: *status = DirectSendStatus::kProviderFailed; return true;
        }
        const DirectKdfStatus kdf = dhStepKeys(ctx, state.rootKey, ecdh, direction, newChain, newRoot);
        if (kdf != DirectKdfStatus::kOk) {
            *status = sendKdfStatus(kdf);
            return true;
        }
        copy.sendChainKey = newChain;
        copy.rootKey = newRoot;
        // Records how many messages the finished sending chain held. If indices 0 to 4 were used,
        // sendIndex is 5 and so is this length, while the new chain starts again at 0.
        copy.previousChainLength = state.sendIndex;
        copy.sendIndex = 0;
        copy.dhStepPending = false;
        const DirectChainRecord closed{state.ownRatchetPublic, state.sendChainKey, state.sendIndex - 1};
        rebuildChains(copy.previousSendChains, &copy.previousSendChainCount, kDirectSendChainsMax,
                      state.ownRatchetPublic, state.sendIndex != 0 ? &closed : nullptr);
    } else if (state.sendIndex == kDirectIndexMax) {
        *status = DirectSendStatus::kInvalid;
        return true;
    }
    // Both values must come from the same chain key, so copy.sendChainKey is replaced after the
    // two derivations and not between them.
    DirectKdfStatus kdf = deriveChainValue(ctx, copy.sendChainKey, labels::kDirectMessageInfo, messageKey);
    if (kdf == DirectKdfStatus::kOk) kdf = deriveChainValue(ctx, copy.sendChainKey, labels::kDirectChainInfo, nextChain);
    if (kdf != DirectKdfStatus::kOk) {
        *status = sendKdfStatus(kdf);
        return true;
    }
    copy.touchedMark = touchMark;
    DirectSendStep& step = *out;
    // Encoded before the chain moves on, so this state can still derive the key of this very
    // message. It already contains the finished DH step and the new touch mark.
    DirectEncodeStatus encoded = encodeSessionStateInto(copy, step.preMessageState);
    const std::uint32_t messageIndex = copy.sendIndex;
    // The successor holds the following chain key and index, from which the key just used cannot
    // be derived again.
    copy.sendChainKey = nextChain;
    copy.sendIndex = messageIndex + 1;
    if (encoded == DirectEncodeStatus::kOk) encoded = encodeSessionStateInto(copy, step.nextState);
    if (encoded != DirectEncodeStatus::kOk) {
        step.preMessageState.reset();
        step.nextState.reset();
        *status = encoded == DirectEncodeStatus::kOutOfMemory ? DirectSendStatus::kOutOfMemory
                                                              : DirectSendStatus::kInvalid;
        return true;
    }
    // The length is bounded by the destination, so the copy below fits with its terminator. Both
    // states are already encoded at this point and are dropped if the key is too long.
    const std::size_t publicLength = strnlen(state.ownRatchetPublic, sizeof step.senderRatchetPublicKey);
    if (publicLength >= sizeof step.senderRatchetPublicKey) {
        step.preMessageState.reset();
        step.nextState.reset();
        *status = DirectSendStatus::kKeyInvalid;
        return true;
    }
    step.messageIndex = messageIndex;
    step.previousChainLength = copy.previousChainLength;
    std::memcpy(step.messageKey, messageKey, sizeof messageKey);
    std::memcpy(step.senderRatchetPublicKey, state.ownRatchetPublic, publicLength + 1);
    *status = DirectSendStatus::kOk;
    return true;
}

// Finds the key for the message at index under senderKey, either among the stored skipped keys or
// by moving the receiving chain forward. The successor state reflects that use and must replace
// the old one, or the same message key could be obtained again. False means a malformed call;
// otherwise *status has the outcome.
bool ratchetReceiveMessageKey(CryptoCoreContext* ctx, CryptoByteSpan blob, const char* senderKey,
                              std::uint32_t index, const char* touchMark, DirectReceiveKeyStatus* status,
                              DirectReceivedKey* out) {
    if (status == nullptr || out == nullptr || blob.data == nullptr || blob.length == 0 || senderKey == nullptr ||
        touchMark == nullptr) {
        return false;
    }
    DirectSessionState state;
    const WipeGuard wipeState(ctx, state);
    if (!decodeSessionState(blob.data, blob.length, kDirectFullCapacities, &state)) {
        *status = DirectReceiveKeyStatus::kInvalid;
        return true;
    }
    if (state.sessionStatus != DirectSessionStatus::kActive) {
        *status = DirectReceiveKeyStatus::kInactive;
        return true;
    }
    // The count itself stands for "not found", as valid positions end one below it.
    std::size_t found = state.skippedKeyCount;
    for (std::size_t i = 0; i < state.skippedKeyCount; ++i) {
        if (state.skippedKeys[i].messageIndex == index && sameKey(state.skippedKeys[i].ratchetPublicKey, senderKey)) {
            found = i;
            break;
        }
    }
    DirectKeyText messageKey;
    const WipeGuard wipeMessageKey(ctx, messageKey);
    // Keys of the skipped messages derived on the way; the chain key after the message.
    DirectKeyText derived[kDirectSkippedKeysMax];
    DirectKeyText chain[2];
    const WipeGuard wipeDerived(ctx, derived);
    const WipeGuard wipeChain(ctx, chain);
    // A message of another chain, or one behind the current position, can be served from the
    // stored keys alone, because the chain cannot run backwards. A message already opened has no
    // entry left and yields kKeyUnavailable.
    if (!sameKey(senderKey, state.peerRatchetPublic) || index < state.receiveIndex) {
        if (found == state.skippedKeyCount) {
            *status = DirectReceiveKeyStatus::kKeyUnavailable;
            return true;
        }
        if (strnlen(state.skippedKeys[found].messageKey, sizeof messageKey) >= sizeof messageKey) {
            *status = DirectReceiveKeyStatus::kKeyNotCanonical;
            return true;
        }
        // The key is copied out before the entries behind it move down, since the move overwrites
        // its slot. Removing the entry makes the stored key usable once along the succession of
        // states.
        std::memcpy(messageKey, state.skippedKeys[found].messageKey, std::strlen(state.skippedKeys[found].messageKey) + 1);
        std::memmove(state.skippedKeys + found, state.skippedKeys + found + 1,
                     (state.skippedKeyCount - found - 1) * sizeof state.skippedKeys[0]);
        --state.skippedKeyCount;
    } else {
        if (state.receiveIndex == kDirectIndexMax) {
            *status = DirectReceiveKeyStatus::kInvalid;
            return true;
        }
        // Keeps index + 1, the next receiveIndex, from exceeding kDirectIndexMax.
        if (index == kDirectIndexMax) {
            *status = DirectReceiveKeyStatus::kKeyUnavailable;
            return true;
        }
        const std::uint32_t gap = index - state.receiveIndex;
        // The gap is the number of keys that must be stored on the way. If three places are taken,
        // the gap may be at most kDirectSkippedKeysMax - 3. Checking before the loop bounds the
        // derivation work and keeps the writes inside both arrays.
        if (gap > kDirectSkippedKeysMax || gap > kDirectSkippedKeysMax - state.skippedKeyCount) {
            *status = DirectReceiveKeyStatus::kTooFarAhead;
            return true;
        }
        const char* ck = state.receiveChainKey;
        // With receiveIndex 4 and index 6, the keys of 4 and 5 go to derived[0] and derived[1] and
        // are stored as skipped, and the key of 6 goes to messageKey. The chain ends in chain[0]
        // and receiveIndex becomes 7.
        for (std::uint32_t j = state.receiveIndex; j <= index; ++j) {
            char* mk = j < index ? derived[j - state.receiveIndex] : messageKey;
            // Two buffers alternate, so the chain key being read and the one being written are
            // kept apart.
            char* next = chain[(j - state.receiveIndex) % 2];
            DirectKdfStatus kdf = deriveChainValue(ctx, ck, labels::kDirectMessageInfo, mk);
            if (kdf == DirectKdfStatus::kOk) kdf = deriveChainValue(ctx, ck, labels::kDirectChainInfo, next);
            if (kdf != DirectKdfStatus::kOk) {
                *status = receiveKdfStatus(kdf);
                return true;
            }
            if (j < index) {
                // The stored entry points into derived, so that array has to live until the state
                // is encoded below.
                state.skippedKeys[state.skippedKeyCount++] = SkippedMessageKey{state.peerRatchetPublic, j, mk};
            }
            ck = next;
        }
        state.receiveChainKey = ck;
        state.receiveIndex = index + 1;
    }
    state.touchedMark = touchMark;
    const DirectEncodeStatus encoded = encodeSessionStateInto(state, out->nextState);
    if (encoded != DirectEncodeStatus::kOk) {
        *status = encoded == DirectEncodeStatus::kOutOfMemory ? DirectReceiveKeyStatus::kOutOfMemory
                                                              : DirectReceiveKeyStatus::kInvalid;
        return true;
    }
    std::memcpy(out->messageKey, messageKey, sizeof messageKey);
    out->messageIndex = index;
    *status = DirectReceiveKeyStatus::kOk;
    return true;
}

// Closes the current receiving chain and opens the one that belongs to newKey, installing the next
// own key pair as it does so. pn is the total number of messages in the chain being closed. No
// message key is returned: the new chain stands at index 0, ready for ratchetReceiveMessageKey on
// the new state.
bool ratchetReceiveDhStep(CryptoCoreContext* ctx, CryptoByteSpan blob, const char* newKey, std::uint32_t pn,
                          const char* nextPublic, const char* nextPrivate, const char* touchMark,
                          DirectReceiveDhStatus* status, WipedBuffer* newState) {
    if (status == nullptr || newState == nullptr || blob.data == nullptr || blob.length == 0 || newKey == nullptr ||
        nextPublic == nullptr || nextPrivate == nullptr || touchMark == nullptr) {
        return false;
    }
    newState->reset();
    DirectSessionState state;
    const WipeGuard wipeState(ctx, state);
    if (!decodeSessionState(blob.data, blob.length, kDirectFullCapacities, &state)) {
        *status = DirectReceiveDhStatus::kInvalid;
        return true;
    }
    if (state.sessionStatus != DirectSessionStatus::kActive) {
        *status = DirectReceiveDhStatus::kInactive;
        return true;
    }
    // The current peer key needs no step, and a key from a remembered closed chain must not open a
    // second chain under the same name.
    bool refused = sameKey(newKey, state.peerRatchetPublic);
    for (std::size_t i = 0; i < state.previousReceiveChainCount; ++i) {
        refused = refused || sameKey(newKey, state.previousReceiveChains[i].ratchetPublicKey);
    }
    // A pn below receiveIndex contradicts the messages already received. Testing that first also
    // keeps the unsigned subtraction from wrapping. The difference is the number of keys still to
    // store: receiveIndex 3 and pn 5 need two free places.
    if (refused || pn < state.receiveIndex || pn - state.receiveIndex > kDirectSkippedKeysMax - state.skippedKeyCount) {
        *status = DirectReceiveDhStatus::kRefused;
        return true;
    }
    // The pair is verified before it enters the state. With halves that do not match, the peer
    // would compute a different shared secret from the public key it is sent, and the next sending
    // chain could not be read.
    switch (checkRatchetKeypair(ctx, nextPublic, nextPrivate)) {
        case DirectKeypairCheck::kMatches: break;
        case DirectKeypairCheck::kMismatch: *status = DirectReceiveDhStatus::kKeyInvalid; return true;
        case DirectKeypairCheck::kProviderFailed: *status = DirectReceiveDhStatus::kProviderFailed; return true;
    }
    DirectKeyText ecdh, receiveChain, root;
    const WipeGuard wipeEcdh(ctx, ecdh);
    const WipeGuard wipeReceiveChain(ctx, receiveChain);
    const WipeGuard wipeRoot(ctx, root);
    // Uses the own private key from before this step, because the peer knew the public half of
    // that pair when it made newKey. The next pair comes into play with the following send.
    switch (directEcdhKeyText(ctx, state.ownRatchetPrivate, newKey, ecdh)) {
        case DirectEcdhStatus::kOk: break;
        case DirectEcdhStatus::kUndecodable: *status = DirectReceiveDhStatus::kKeyInvalid; return true;
        case DirectEcdhStatus::kOutOfMemory: *status = DirectReceiveDhStatus::kOutOfMemory; return true;
        case DirectEcdhStatus::kProviderFailed: *status = DirectReceiveDhStatus::kProviderFailed; return true;
    }
    std::string_view direction;
    if (state.role == DirectRole::kInitiator) {
        direction = labels::kDirectDhReceiveInfo;
    } else if (state.role == DirectRole::kResponder) {
        direction = labels::kDirectDhSendInfo;
    } else {
        *status = DirectReceiveDhStatus::kProviderFailed;
        return true;
    }
    DirectKdfStatus kdf = dhStepKeys(ctx, state.rootKey, ecdh, direction, receiveChain, root);
    if (kdf != DirectKdfStatus::kOk) {
        *status = dhKdfStatus(kdf);
        return true;
    }
    // Close the old receiving chain: the keys of the messages it still owes us.
    DirectKeyText derived[kDirectSkippedKeysMax];
    DirectKeyText chain[2];
    const WipeGuard wipeDerived(ctx, derived);
    const WipeGuard wipeChain(ctx, chain);
    const char* oldPeer = state.peerRatchetPublic;
    const char* ck = state.receiveChainKey;
    // Stores the keys of messages not yet received. With receiveIndex 3 and pn 5, t takes 3 and 4;
    // when pn equals receiveIndex the loop does nothing.
    for (std::uint32_t t = state.receiveIndex; t < pn; ++t) {
        char* mk = derived[t - state.receiveIndex];
        kdf = deriveChainValue(ctx, ck, labels::kDirectMessageInfo, mk);
        // The last missing message needs its message key but no further chain key, so the chain is
        // not advanced past it.
        if (kdf == DirectKdfStatus::kOk && t + 1 < pn) {
            char* next = chain[(t - state.receiveIndex) % 2];
            kdf = deriveChainValue(ctx, ck, labels::kDirectChainInfo, next);
            ck = next;
        }
        if (kdf != DirectKdfStatus::kOk) {
            *status = dhKdfStatus(kdf);
            return true;
        }
        state.skippedKeys[state.skippedKeyCount++] = SkippedMessageKey{oldPeer, t, mk};
    }
    // The loop moved ck and not the state, so the record holds the chain key for the message right
    // after the last one passed in order. When receiveIndex is 0 the subtraction wraps, but a null
    // is then passed below and the record is not used.
    const DirectChainRecord closed{oldPeer, state.receiveChainKey, state.receiveIndex - 1};
    rebuildChains(state.previousReceiveChains, &state.previousReceiveChainCount, kDirectReceiveChainsMax, oldPeer,
                  state.receiveIndex != 0 ? &closed : nullptr);
    // These fields now borrow from the arguments and local buffers, all of which must stay valid
    // until the encoding is done.
    state.ownRatchetPublic = nextPublic;
    state.ownRatchetPrivate = nextPrivate;
    state.peerRatchetPublic = newKey;
    state.rootKey = root;
    state.receiveChainKey = receiveChain;
    state.receiveIndex = 0;
    // The sending chain key and sendIndex are deliberately left untouched: ratchetSendStep needs
    // the old index for previousChainLength before it starts the new chain from the root stored
    // here.
    state.dhStepPending = true;
    state.touchedMark = touchMark;
    const DirectEncodeStatus encoded = encodeSessionStateInto(state, *newState);
    if (encoded != DirectEncodeStatus::kOk) {
        *status = encoded == DirectEncodeStatus::kOutOfMemory ? DirectReceiveDhStatus::kOutOfMemory
                                                              : DirectReceiveDhStatus::kInvalid;
        return true;
    }
    *status = DirectReceiveDhStatus::kOk;
    return true;
}

}  // namespace vesk::crypto
