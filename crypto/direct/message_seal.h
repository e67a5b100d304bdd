// Sealing one plaintext into a direct envelope on a session, and opening one envelope back into
// plaintext, over the ratchet's steps, the envelope and its associated data, and AES-256-GCM.
//
// Like the ratchet these keep nothing: each takes an encoded session state and returns the
// successor, which the public operations persist. On any failure nothing is returned; the
// plaintext, message key, associated data and both states are wiped before they are freed.
// Outbound messages of this device never carry establishment fields.
#pragma once

#include "crypto/core.h"
#include "crypto/direct/direct_status.h"
#include "crypto/direct/envelope.h"
#include "crypto/direct/ratchet.h"
#include "crypto/wipe.h"

#include <cstddef>
#include <cstdint>

namespace vesk::crypto {

// Nonce: 12 fresh random bytes. Ciphertext: the encrypted bytes followed by the 16-byte tag.
DirectAeadSealStatus directAeadSeal(CryptoCoreContext* ctx, const char* messageKey, CryptoByteSpan aad,
                                    CryptoByteSpan plaintext, std::uint8_t nonce[kDirectNonceLength],
                                    WipedBuffer& ciphertext);
DirectAeadOpenStatus directAeadOpen(CryptoCoreContext* ctx, const char* messageKey, CryptoByteSpan aad,
                                    CryptoByteSpan nonce, CryptoByteSpan ciphertext, WipedBuffer& plaintext);

// What opening yields: the successor state (empty for history), the plaintext and zero-terminated
// copies of "conversationId" and "clientMessageId".
struct DirectOpened {
    explicit DirectOpened(const CryptoCoreContext* ctx = nullptr)
        : nextState(ctx), plaintext(ctx), conversationId(ctx), clientMessageId(ctx) {}
    WipedBuffer nextState;
    WipedBuffer plaintext;
    WipedBuffer conversationId;
    WipedBuffer clientMessageId;
};

// Each returns false only for a malformed call; the outcome is in *status.
bool receiveOnSession(CryptoCoreContext* ctx, CryptoByteSpan state, const DirectEnvelope& envelope,
                      const char* touchMark, DirectReceiveStatus* status, DirectOpened* out);
// Runs the receiving DH step with the next own key pair when the envelope starts a new peer
// chain (no skipped key of that key and index); otherwise the pair stays unused.
bool receiveWithRatchetStep(CryptoCoreContext* ctx, CryptoByteSpan state, const DirectEnvelope& envelope,
                            const char* nextPublic, const char* nextPrivate, const char* touchMark,
                            DirectReceiveStatus* status, DirectOpened* out);
// On a stored snapshot (never rewritten): the message right after a closed receiving chain.
bool historyDecrypt(CryptoCoreContext* ctx, CryptoByteSpan snapshot, const DirectEnvelope& envelope,
                    DirectReceiveStatus* status, DirectOpened* out);

// The same on envelope text: parsed first; establishment fields are refused here.
bool liveDecryptEnvelope(CryptoCoreContext* ctx, CryptoByteSpan state, const char* envelope, const char* touchMark,
                         DirectReceiveStatus* status, DirectOpened* out);
bool ratchetDecryptEnvelope(CryptoCoreContext* ctx, CryptoByteSpan state, const char* envelope,
                            const char* nextPublic, const char* nextPrivate, const char* touchMark,
                            DirectReceiveStatus* status, DirectOpened* out);
bool historyDecryptEnvelope(CryptoCoreContext* ctx, CryptoByteSpan snapshot, const char* envelope,
                            DirectReceiveStatus* status, DirectOpened* out);

// One sealed message. The header's texts borrow from the input state bytes and from `step`, so
// the caller keeps the state alive while it uses them.
struct DirectOutboundSealed {
    explicit DirectOutboundSealed(const CryptoCoreContext* ctx = nullptr) : step(ctx), ciphertext(ctx) {}
    DirectSendStep step;  // nextState, preMessageState, indices, sender ratchet key
    DirectEnvelopeValues header = {};
    std::uint8_t nonce[kDirectNonceLength] = {};
    WipedBuffer ciphertext;
};
bool encryptOutboundMessage(CryptoCoreContext* ctx, CryptoByteSpan state, const char* conversationId,
                            const char* clientMessageId, const char* touchMark, CryptoByteSpan plaintext,
                            DirectSealStatus* status, DirectOutboundSealed* out);

struct DirectOutboundEnvelope {
    explicit DirectOutboundEnvelope(const CryptoCoreContext* ctx = nullptr) : nextState(ctx), preMessageState(ctx) {}
    ~DirectOutboundEnvelope() { directEnvelopeWrittenFree(&written); }
    DirectOutboundEnvelope(const DirectOutboundEnvelope&) = delete;
    DirectOutboundEnvelope& operator=(const DirectOutboundEnvelope&) = delete;
    WipedBuffer nextState;
    WipedBuffer preMessageState;
    DirectEnvelopeWritten written = {};  // envelope text, nonce text, version
};
bool prepareOutboundEnvelope(CryptoCoreContext* ctx, CryptoByteSpan state, const char* conversationId,
                             const char* clientMessageId, const char* touchMark, CryptoByteSpan plaintext,
                             DirectPrepareStatus* status, DirectOutboundEnvelope* out);

}  // namespace vesk::crypto
