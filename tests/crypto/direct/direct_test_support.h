// Parties, an in-memory state store and the test-only initiator for the direct-message tests.
//
// Only the responder side exists in the product. The initiator here builds the first message of a
// session from the establishment derivation as the responder computes it, mirrored: ECDH of its
// identity key with the responder's signed prekey, then of its ephemeral key with the responder's
// identity, signed-prekey and one-time prekey keys (type 4), the type's HKDF, and a role-1 first
// state whose peer ratchet key is the responder's signed prekey.
#pragma once

#include "crypto/direct/direct_operations.h"
#include "crypto/direct/envelope.h"
#include "crypto/direct/establishment.h"
#include "crypto/direct/message_seal.h"
#include "crypto/direct/ratchet.h"
#include "crypto/direct/session_state.h"
#include "crypto_test_support.h"

#include <map>
#include <string>
#include <vector>

namespace vesk::crypto::test {

std::string text(const WipedBuffer& buffer);
std::string bytesText(const std::uint8_t* data, std::size_t length);

struct KeyTexts {
    std::string publicKey;
    std::string privateKey;
};
KeyTexts freshKeys(CryptoCoreContext* ctx);

// One device's published keys.
struct Party {
    std::string ownerId;
    std::string deviceId;
    KeyTexts identity;
    KeyTexts signedPrekey;
    std::string signature;  // over the signed prekey's 65 bytes, by the identity key
    KeyTexts oneTimePrekey;
    std::uint32_t oneTimePrekeyId = 0;

    // The bundle this party publishes; with the one-time prekey when asked.
    DirectPeerBundle bundle(bool withOneTimePrekey) const;
};
Party makeParty(CryptoCoreContext* ctx, const std::string& name, std::uint32_t oneTimePrekeyId);

// A recording in-memory CryptoStateStoreOps; fields 2, 3, 6, 7, 8 count their calls and fail.
struct MemoryStore {
    std::map<std::string, std::string> values;
    bool failSaves = false;
    int unusedFieldCalls = 0;
    int loads = 0;
    int saves = 0;
    CryptoStateStoreOps ops();
    void install(CryptoCoreContext* ctx);
};

// The test initiator's session with one responder.
struct Initiator {
    CryptoCoreContext* ctx;
    Party self;
    Party responder;
    KeyTexts ephemeral;
    KeyTexts ratchet;
    std::string sessionId;
    std::string state;  // the encoded role-1 state

    enum class Derivation { kAsResponder, kSwappedOrder, kType3Info };
    // Builds the first state; false when a step fails.
    bool establish(Derivation derivation = Derivation::kAsResponder);
    // The first envelope: establishment header, message index 0. Advances the state.
    std::string firstMessage(const std::string& conversationId, const std::string& clientMessageId,
                             const std::string& plaintext);
    // A later message through the core's own sealing (role 1). Advances the state.
    std::string message(const std::string& conversationId, const std::string& clientMessageId,
                        const std::string& plaintext);
    // Opens a reply, with a fresh next key pair when it starts a new chain. Empty on failure.
    std::string open(const std::string& envelope, DirectReceiveStatus* status = nullptr);
};

// The responder's establish request over `store`'s session key.
struct ResponderRequest {
    Party self;
    DirectPeerBundle initiatorBundle{};
    std::string sessionKey = "session-key-1";
    std::string createdMark = "2026-12-17T10:00:00.000000Z";
    std::string envelope;
    DirectInboundEstablishRequest request() const;
};

}  // namespace vesk::crypto::test
