// The requests of the direct-message crypto: establishing a session from its first inbound
// envelope, decrypting a further envelope on a live session, and encrypting an outgoing message.
//
// Session keys are opaque bytes carried in a string (the text of makeDirectSessionKey as the
// pipelines build it); the store binds them as BLOBs. Private key texts are key material: the
// caller wipes its copies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::runtime {

// This device's keys and the sender's bundle for establishing a session; what the establishing
// envelope itself carries (session key, receipt time, envelope bytes) is added by the request.
struct InboundEstablishContext {
    std::string localUserNumber;
    std::string localDeviceId;
    std::string localIdentityPublicKey;      // Base64 of the 65-byte point
    std::string localSignedPrekeyPublicKey;  // Base64 of the 65-byte point
    std::string localIdentityPrivateKey;
    std::string localSignedPrekeyPrivateKey;
    std::string localOneTimePrekeyPrivateKey;
    std::string senderUserNumber;
    std::string senderDeviceId;
    std::string senderIdentityPublicKey;
    std::string senderSignedPrekeyPublic;
    std::string senderSignedPrekeySignature;
    std::uint32_t bundleVersion = 0;
    std::uint32_t optionalKeyFlag = 0;
    std::string optionalKey;  // empty: absent
    // Carried for the caller; not read by the crypto.
    std::string senderUserId;
    std::string senderCryptoVersion;
    std::uint32_t localOneTimePrekeyId = 0;  // 0: none
};

struct InboundEstablishRequest : InboundEstablishContext {
    std::string sessionKey;
    std::string receivedAt;
    std::vector<std::uint8_t> envelope;  // the direct envelope JSON as received
};

struct LiveDecryptRequest {
    std::string sessionKey;
    std::string messageId;  // read by the commit port only
    std::string receivedAt;
    std::vector<std::uint8_t> envelope;
};

struct OutboundEncryptRequest {
    std::string sessionKey;
    std::string conversationId;
    std::string clientMessageId;
    std::string contextText;
    std::vector<std::uint8_t> plaintext;
};

}  // namespace vesk::runtime
