// The message a conversation shows for an outgoing direct message, as its draft or its
// attachment descriptor hands it to the store together with the outbox entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {

struct MessageProjectionRecord {
    std::optional<std::string> messageId;  // absent until the server accepts the message
    std::string conversationId;
    std::optional<std::string> clientMessageId;
    std::vector<std::uint8_t> body;
    std::string createdAt;  // a UTC time; stored in its canonical form
    std::uint32_t direction = 0;  // a ProjectionDirection
    std::uint32_t state = 0;      // a ProjectionState
    std::optional<std::string> sourceOutboxId;
    std::optional<std::string> sourceEnvelopeId;
    std::uint64_t generation = 0;
    std::optional<std::string> replyToMessageId;  // never present and empty
};

}  // namespace vesk::runtime
