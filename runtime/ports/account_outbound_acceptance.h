// The service's acceptance of one account submission.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::runtime {

struct AccountOutboundAcceptance {
    std::string messageId;
    std::string clientMessageId;
    std::string chatId;
    std::string senderAccountEnvelopeId;
    std::string recipientAccountEnvelopeId;
    std::string createdAt;        // the server time of the accepted message
    std::string status = "sent";
    std::int32_t revision = 0;    // the new revision of an edited message, 0 otherwise
};

}  // namespace vesk::runtime
