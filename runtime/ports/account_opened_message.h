// The opened content of an admitted account text copy, ready to be shown in its conversation.
#pragma once

#include "ports/account_limits.h"

#include "core/sensitive_bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk::runtime {

// Built by the caller from the envelope and the opened content. Every identifier, seq, generation
// and time must equal the envelope's: the conversation id is its chat id, the copy generation its
// generation (the owner key's) and createdAt its created-at text as the service stated it.
struct AccountOpenedMessage {
    std::string accountEnvelopeId;
    std::string messageId;
    std::string conversationId;  // the envelope's chat id
    std::string clientMessageId;
    std::string senderUserId;
    std::string senderDeviceId;
    SensitiveBytes body;            // 1..kAccountOpenedBodyMaxBytes bytes of message text
    std::string replyToMessageId;   // read only when hasReply; then a non-nil UUID
    bool hasReply = false;
    std::int64_t seq = 0;
    std::uint32_t copyGeneration = 0;
    std::string createdAt;
};

}  // namespace vesk::runtime
