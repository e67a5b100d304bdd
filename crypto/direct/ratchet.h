// The double ratchet of "vesk-direct-v1": the key schedule, the sending and receiving steps, the
// Diffie-Hellman steps and the store of skipped message keys.
//
// Every step is a pure transformation: it decodes an encoded session state, and on success
// returns the encoded successor (and what the step derived); on any failure it produces no
// state, the input is unchanged, and every key text, decoded key and partial buffer it made is
// wiped. Inside the ratchet each 32-byte secret travels as canonical Base64 of exactly 44
// characters (a "key text"). Two steps on one session must not overlap: the caller serialises
// them per session key.
//
// Work per step is bounded: at most 64 message-key/chain-key derivation pairs on receipt, one
// ECDH and three HKDF calls per DH step.
#pragma once

#include "crypto/core.h"
#include "crypto/direct/direct_status.h"
#include "crypto/direct/session_state.h"
#include "crypto/limits.h"
#include "crypto/wipe.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk::crypto {

// A key text and its terminating zero.
using DirectKeyText = char[kDirectKeyTextLength + 1];

// 44 characters, exactly one "=" and that one last, 32 bytes, and the identical text when the
// bytes are encoded again.
bool decodeKey32(const char* text, std::uint8_t out[kDirectKeyLength]);
void encodeKey32(const std::uint8_t key[kDirectKeyLength], DirectKeyText out);

// HKDF-SHA256 of the 32 bytes of `key` with the chain-KDF salt and `label` as info.
DirectKdfStatus deriveChainValue(CryptoCoreContext* ctx, const char* key, std::string_view label, DirectKeyText out);
// HKDF-SHA256 of the ECDH output's 32 bytes with the root key's 32 bytes as salt.
DirectKdfStatus deriveDhStepRoot(CryptoCoreContext* ctx, const char* rootKey, const char* ecdhOutput,
                                 DirectKeyText out);

// ECDH of a private key text with a public key text into a key text.
enum class DirectEcdhStatus : std::int32_t {
    kOk = 1,
    kUndecodable = 2,     // a key text that does not decode as Base64
    kProviderFailed = 3,  // provider not ready or failed, an invalid point included
    kOutOfMemory = 4,
};
DirectEcdhStatus directEcdhKeyText(CryptoCoreContext* ctx, const char* privateKeyText, const char* publicKeyText,
                                   DirectKeyText out);

// A ratchet key pair as texts: Base64 of the 65-byte point and of the DER private key.
struct DirectRatchetKeyTexts {
    char publicKey[kDirectPublicKeyTextLength + 1];
    char privateKey[kDirectPrivateKeyTextMax + 1];
};
DirectKeypairStatus generateRatchetKeypair(CryptoCoreContext* ctx, DirectRatchetKeyTexts* out);
DirectKeypairCheck checkRatchetKeypair(CryptoCoreContext* ctx, const char* publicKey, const char* privateKey);

// The encoded state into `out`: kOk, kInvalid (does not validate) or kOutOfMemory.
enum class DirectEncodeStatus : std::int32_t { kOk = 1, kInvalid = 2, kOutOfMemory = 3 };
DirectEncodeStatus encodeSessionStateInto(const DirectSessionState& state, WipedBuffer& out);

// The first state of a session from the establishment secret: `base` carries every field but the
// keys, indices, lists, scheme, status and marks (its role, dhStepPending, identity and peer
// fields, own ratchet pair, peer ratchet key, session id, establishment type and createdMark).
DirectFirstStateStatus buildFirstSessionState(CryptoCoreContext* ctx, const DirectSessionState& base,
                                              const char* establishmentSecret, WipedBuffer& out);

struct DirectSendStep {
    explicit DirectSendStep(const CryptoCoreContext* ctx = nullptr) : nextState(ctx), preMessageState(ctx) {}
    ~DirectSendStep() { secureWipe(messageKey, sizeof messageKey); }
    DirectSendStep(const DirectSendStep&) = delete;
    DirectSendStep& operator=(const DirectSendStep&) = delete;

    WipedBuffer nextState;
    WipedBuffer preMessageState;  // the stepped state whose sendChainKey still derives this message
    std::uint32_t messageIndex = 0;
    std::uint32_t previousChainLength = 0;
    DirectKeyText messageKey = {};
    char senderRatchetPublicKey[kDirectPublicKeyTextLength + 1] = {};
};
// False only for a malformed call.
bool ratchetSendStep(CryptoCoreContext* ctx, CryptoByteSpan state, const char* touchMark, DirectSendStatus* status,
                     DirectSendStep* out);

struct DirectReceivedKey {
    explicit DirectReceivedKey(const CryptoCoreContext* ctx = nullptr) : nextState(ctx) {}
    ~DirectReceivedKey() { secureWipe(messageKey, sizeof messageKey); }
    DirectReceivedKey(const DirectReceivedKey&) = delete;
    DirectReceivedKey& operator=(const DirectReceivedKey&) = delete;

    WipedBuffer nextState;
    DirectKeyText messageKey = {};
    std::uint32_t messageIndex = 0;
};
bool ratchetReceiveMessageKey(CryptoCoreContext* ctx, CryptoByteSpan state, const char* senderRatchetPublicKey,
                              std::uint32_t messageIndex, const char* touchMark, DirectReceiveKeyStatus* status,
                              DirectReceivedKey* out);

bool ratchetReceiveDhStep(CryptoCoreContext* ctx, CryptoByteSpan state, const char* newPeerRatchetPublic,
                          std::uint32_t previousChainLength, const char* nextOwnPublic, const char* nextOwnPrivate,
                          const char* touchMark, DirectReceiveDhStatus* status, WipedBuffer* newState);

}  // namespace vesk::crypto
