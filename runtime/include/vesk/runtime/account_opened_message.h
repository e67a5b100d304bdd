// The opened content of an admitted account text copy, ready to be shown in its conversation.
#pragma once

#include "core/sensitive_bytes.h"

#include <cstdint>
#include <string>

namespace vesk::runtime {

// Every identifier, seq, generation and time must equal the envelope's.
struct AccountOpenedMessage {
    std::string accountEnvelopeId;
    std::string messageId;
    std::string conversationId;  // the envelope's chat id
    std::string clientMessageId;
    std::string senderUserId;
    std::string senderDeviceId;
    SensitiveBytes body;            // 1..5000 bytes
    std::string replyToMessageId;   // read only when hasReply; then a non-nil UUID
    bool hasReply = false;
    std::int64_t seq = 0;
    std::uint32_t copyGeneration = 0;
    std::string createdAt;
};

}  // namespace vesk::runtime
