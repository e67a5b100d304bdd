// A received account copy, exactly as the service delivered it.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::runtime {

struct AccountInboundEnvelopeV2 {
    std::string accountEnvelopeId;
    std::string messageId;
    std::string clientMessageId;
    std::string chatId;
    std::string kind;
    std::string senderUserId;
    std::string senderSecurityAccountId;
    std::string senderDeviceId;
    std::string logicalRecipientUserId;
    std::string logicalRecipientSecurityAccountId;
    std::string copyOwnerUserId;
    std::string copyOwnerSecurityAccountId;
    std::int32_t copyRole = 0;  // 1 the sender's own copy, 2 the recipient copy
    std::int32_t senderSigningGeneration = 0;
    std::int32_t generation = 0;
    std::int64_t seq = 0;
    std::string header;
    std::string ciphertext;
    std::string nonce;
    std::string createdAt;
};

}  // namespace vesk::runtime
