// One received direct envelope as the store keeps it, with the crypto context that tells how its
// session is to be found or established, and the answer of the load that reads it back.
#pragma once

#include "ports/record_load_status.h"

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

// Stored as its number.
enum class InboundEnvelopeState : std::int32_t {
    received = 1,   // waits for decryption
    processed = 4,
    closed = 6,
    failed = 7,
};

// How the envelope's session is found; stored as its number.
enum class InboundEnvelopeRoute : std::int32_t {
    live = 0,       // an existing session
    establish = 1,  // a new session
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
    InboundEnvelopeState state = InboundEnvelopeState::received;
    std::optional<std::vector<std::uint8_t>> sessionKey;  // never present and empty
    std::optional<std::string> messageId;
    std::optional<std::string> lastErrorCode;
    std::int64_t generation = 0;
    // The delivery acknowledgement is still owed to the server; only while processed.
    bool deliveryAckPending = false;
    InboundEnvelopeRoute route = InboundEnvelopeRoute::live;
    std::optional<InboundCryptoContext> cryptoContext;
    std::optional<std::string> ownerUserNumber;
};

struct InboundEnvelopeLoadResult {
    RecordLoadStatus status = RecordLoadStatus::failed;
    std::optional<InboundEnvelopeRecord> envelope;  // present only when found
    std::string reason;                             // empty unless failed
};

}  // namespace vesk::runtime
