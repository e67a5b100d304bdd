// What a person writes, as the plaintext that is sealed: a plain message is its UTF-8 body alone;
// a reply travels in a version-1 message container that also binds the conversation and the
// client message id.
#pragma once

#include "ports/message_content_record.h"
#include "ports/message_limits.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

enum class MessageContentEncodeStatus : std::uint32_t {
    encoded = 0,
    invalidContent = 1,
    failed = 2,
};

struct MessageContentEncodeResult {
    MessageContentEncodeStatus status = MessageContentEncodeStatus::failed;
    std::vector<std::uint8_t> bytes;
    std::string reason;
};

enum class MessageContentDecodeStatus : std::uint32_t {
    container = 0,       // decoded from a container
    plainBody = 1,       // decoded as a plain body
    rejected = 2,        // content rejected
    invalidContext = 3,
    failed = 4,          // decoding failed
};

struct MessageContentDecodeResult {
    MessageContentDecodeStatus status = MessageContentDecodeStatus::failed;
    std::optional<MessageContent> content;
    std::string reason;
};

MessageContentEncodeResult encodeMessageContent(std::string_view conversationId, std::string_view clientMessageId,
                                                const MessageContent& content);
// The decoded body is the only copy of the plaintext it makes (no moved-from string keeps one):
// the caller wipes it (wipeText) once it is done with it.
MessageContentDecodeResult decodeMessageContent(std::string_view conversationId, std::string_view clientMessageId,
                                                std::span<const std::uint8_t> plaintext);

}  // namespace vesk::runtime
