// The opened content of an admitted account attachment copy: its message and inbound transfer.
#pragma once

#include "attachment/attachment_transfer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::runtime {

// Every identifier, seq, generation and time must equal the envelope's.
struct AccountOpenedAttachmentMessage {
    std::string accountEnvelopeId;
    std::string messageId;
    std::string conversationId;  // the envelope's chat id
    std::string clientMessageId;
    std::string senderUserId;
    std::string senderDeviceId;
    std::string createdAt;
    std::string replyToMessageId;  // read only when hasReply; then a non-nil UUID
    bool hasReply = false;
    AttachmentTransfer transfer;
    std::vector<std::uint8_t> applicationMetadata;  // at most 16384 bytes
    std::int64_t seq = 0;
    std::uint32_t copyGeneration = 0;
};

}  // namespace vesk::runtime
