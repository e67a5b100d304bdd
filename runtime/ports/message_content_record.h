// The records that carry one message's content across the ports: what a person wrote (its body
// and the message it answers), a borrowed view of a body, and the ids that name the message in
// its conversation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vesk::runtime {

struct MessageContent {
    std::string body;
    std::optional<std::string> replyToMessageId;  // never present and empty
};

// A body the caller owns for the duration of one call; it carries no reply.
struct MessageContentView {
    std::span<const std::uint8_t> body;
};

// The conversation a direct message belongs to and the id its sender gave it.
struct DirectMessageIds {
    std::string conversationId;
    std::string clientMessageId;
};

}  // namespace vesk::runtime
