// One received direct envelope as the store keeps it, with the crypto context that tells how its
// session is to be found or established, and the answer of the load that reads it back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {

// The sender's key material carried by an envelope that establishes a session: all of it or none.
struct InboundCryptoContext {
    std::string senderUserNumber;
    std::string senderIdentityPublicKey;
    std::string senderSignedPrekeyPublic;
    std::string senderSignedPrekeySignature;
    std::uint32_t senderCryptoVersion = 0;  // 1..4294967295
};

struct InboundEnvelopeRecord {
    std::string envelopeId;
    std::string conversationId;
    std::string senderUserId;
    std::string senderDeviceId;
    std::string recipientUserId;
    std::string recipientDeviceId;
    std::vector<std::uint8_t> ciphertext;
    std::string ciphertextFormat;
    std::string receivedAt;
    std::optional<std::string> resumeCursor;
    // 1 received (waits for decryption), 4 processed, 6 closed, 7 failed.
    std::int32_t state = 1;
    std::optional<std::vector<std::uint8_t>> sessionKey;  // never present and empty
    std::optional<std::string> messageId;
    std::optional<std::string> lastErrorCode;
    std::int64_t generation = 0;
    // The delivery acknowledgement is still owed to the server; only while processed.
    bool deliveryAckPending = false;
    std::int32_t route = 0;  // 0 live (an existing session), 1 establish (a new session)
    std::optional<InboundCryptoContext> cryptoContext;
    std::optional<std::string> ownerUserNumber;
};

struct InboundEnvelopeLoadResult {
    std::uint32_t status = 2;  // 0 found, 1 no such envelope, 2 failure
    std::optional<InboundEnvelopeRecord> envelope;  // present only when found
    std::string reason;                             // empty unless failed
};

}  // namespace vesk::runtime
