// The opened content of an admitted account attachment copy: its message and inbound transfer.
#pragma once

#include "ports/attachment_transfer_record.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

// An account copy's download is named by this prefix followed by its account envelope id.
inline constexpr std::string_view kAccountInboundTransferIdPrefix = "account-envelope:";

// Built by the caller from the envelope and the opened content. Every identifier, seq, generation
// and time must equal the envelope's, as in AccountOpenedMessage.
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
    // A fresh download (inbound, AwaitingDownload) of the applying call's generation, with its
    // attachment id and crypto record, named kAccountInboundTransferIdPrefix + envelope id.
    AttachmentTransfer transfer;
    std::vector<std::uint8_t> applicationMetadata;  // at most 16384 bytes; kept with the descriptor
    std::int64_t seq = 0;
    std::uint32_t copyGeneration = 0;
};

}  // namespace vesk::runtime
