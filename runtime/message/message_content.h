// What a person writes, as the plaintext that is sealed: a plain message is its UTF-8 body alone;
// a reply travels in a version-1 message container that also binds the conversation and the
// client message id.
#pragma once

#include "ports/message_limits.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

struct MessageContent {
    std::string body;
    std::optional<std::string> replyToMessageId;
};

struct MessageContentEncodeResult {
    std::uint32_t status = 2;  // 0 encoded, 1 invalid content, 2 encoding failed
    std::vector<std::uint8_t> bytes;
    std::string reason;
};

struct MessageContentDecodeResult {
    // 0 decoded from a container, 1 decoded as a plain body, 2 content rejected, 3 invalid
    // context, 4 decoding failed.
    std::uint32_t status = 4;
    std::optional<MessageContent> content;
    std::string reason;
};

MessageContentEncodeResult encodeMessageContent(std::string_view conversationId, std::string_view clientMessageId,
                                                const MessageContent& content);
MessageContentDecodeResult decodeMessageContent(std::string_view conversationId, std::string_view clientMessageId,
                                                std::span<const std::uint8_t> plaintext);

}  // namespace vesk::runtime
