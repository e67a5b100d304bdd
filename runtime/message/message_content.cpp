#include "message/message_content.h"

#include "crypto/message_container.h"
#include "crypto_engine/core_result.h"

#include <string>
#include <string_view>

namespace vesk::runtime {
namespace {

constexpr char kInvalidContent[] = "invalid_message_content";
constexpr char kEncodeFailed[] = "message_content_encode_failed";
constexpr char kInvalidContext[] = "invalid_message_content_context";
constexpr char kContentRejected[] = "message_content_rejected";
constexpr char kDecodeFailed[] = "message_content_decode_failed";

// The container binds only UUID texts. A context whose ids are not UUIDs (messages of other
// roads) is parsed under this pair instead, so plain text still decodes there and only a
// container written under the same placeholder ids is taken.
constexpr char kPlaceholderId[] = "00000000-0000-4000-8000-000000000000";

constexpr std::string_view kContainerMagicPrefix =
    crypto::kMessageContainerMagic.substr(0, crypto::kMessageContainerMagicPrefixLength);

using Encode = MessageContentEncodeStatus;
using Decode = MessageContentDecodeStatus;

MessageContentEncodeResult encodeFailure(Encode status, const char* reason) {
    return MessageContentEncodeResult{status, {}, reason};
}

MessageContentDecodeResult decodeFailure(Decode status, const char* reason) {
    return MessageContentDecodeResult{status, std::nullopt, reason};
}

// A parse result, released through the core, which wipes the body.
using ParsedContainer = CoreResult<crypto::ParsedMessageContainer, crypto::messageContainerParsedFree>;

void parse(ParsedContainer& out, std::span<const std::uint8_t> plaintext, const char* conversationId,
           const char* clientMessageId) {
    const crypto::MessageContainerParseRequest request{plaintext.data(), plaintext.size(), conversationId,
                                                       clientMessageId};
    out.value = crypto::messageContainerParseV1(&request);
}

// The body is written straight into the result the caller receives (this function's only return
// is elided into it): a short body lives inside the string object, and moving it from another
// object would leave a copy behind there that no caller could wipe.
MessageContentDecodeResult decodedContent(Decode status, const crypto::ParsedMessageContainer& parsed) {
    MessageContentDecodeResult decoded{status, MessageContent{}, {}};
    decoded.content->body.assign(reinterpret_cast<const char*>(parsed.body), parsed.bodyLength);
    if (parsed.status == crypto::kContainerOk && parsed.replyToMessageId != nullptr) {
        decoded.content->replyToMessageId = std::string(parsed.replyToMessageId);
    }
    return decoded;
}

}  // namespace

MessageContentEncodeResult encodeMessageContent(std::string_view conversationId, std::string_view clientMessageId,
                                                const MessageContent& content) {
    if (conversationId.empty() || clientMessageId.empty() || content.body.empty() ||
        content.body.size() > kMessageBodyMaxBytes) {
        return encodeFailure(Encode::invalidContent, kInvalidContent);
    }
    if (!content.replyToMessageId) {
        // The reader takes a payload that begins with the container's magic prefix for a damaged
        // container, so such a plain body could never be read back: it is refused here, not sent.
        if (content.body.starts_with(kContainerMagicPrefix)) {
            return encodeFailure(Encode::invalidContent, kInvalidContent);
        }
        return MessageContentEncodeResult{
            Encode::encoded, std::vector<std::uint8_t>(content.body.begin(), content.body.end()), {}};
    }
    if (content.body.size() > kReplyBodyMaxBytes || content.replyToMessageId->empty()) {
        return encodeFailure(Encode::invalidContent, kInvalidContent);
    }
    // The core reads NUL-terminated ids; an embedded NUL shortens the text and fails its id rule.
    const std::string conversation(conversationId);
    const std::string clientMessage(clientMessageId);
    const crypto::MessageContainerRequest request{
        conversation.c_str(), clientMessage.c_str(), content.replyToMessageId->c_str(),
        reinterpret_cast<const std::uint8_t*>(content.body.data()), content.body.size()};
    crypto::ContainerBytes container = crypto::messageContainerEncodeV1(&request);
    MessageContentEncodeResult result;
    if (container.status == crypto::kContainerOk && container.bytes != nullptr && container.length > 0) {
        result = MessageContentEncodeResult{
            Encode::encoded, std::vector<std::uint8_t>(container.bytes, container.bytes + container.length), {}};
    } else if (container.status == crypto::kContainerInvalidRequest) {
        result = encodeFailure(Encode::invalidContent, kInvalidContent);
    } else {
        result = encodeFailure(Encode::failed, kEncodeFailed);
    }
    crypto::containerBytesFree(&container);
    return result;
}

MessageContentDecodeResult decodeMessageContent(std::string_view conversationId, std::string_view clientMessageId,
                                                std::span<const std::uint8_t> plaintext) {
    if (conversationId.empty() || clientMessageId.empty() || plaintext.empty()) {
        return decodeFailure(Decode::invalidContext, kInvalidContext);
    }
    const std::string conversation(conversationId);
    const std::string clientMessage(clientMessageId);
    ParsedContainer first;
    parse(first, plaintext, conversation.c_str(), clientMessage.c_str());
    ParsedContainer second;
    const bool placeholders = first.value.status == crypto::kContainerInvalidRequest;
    if (placeholders) parse(second, plaintext, kPlaceholderId, kPlaceholderId);
    const crypto::ParsedMessageContainer& parsed = placeholders ? second.value : first.value;

    switch (parsed.status) {
    case crypto::kContainerOk:
    case crypto::kContainerPlainText: {
        if (parsed.body == nullptr || parsed.bodyLength == 0) {
            return decodeFailure(Decode::failed, kDecodeFailed);
        }
        return decodedContent(parsed.status == crypto::kContainerOk ? Decode::container : Decode::plainBody, parsed);
    }
    case crypto::kContainerRefused:
        return decodeFailure(Decode::rejected, kContentRejected);
    case crypto::kContainerInvalidRequest:
        return decodeFailure(Decode::invalidContext, kInvalidContext);
    default:
        return decodeFailure(Decode::failed, kDecodeFailed);
    }
}

}  // namespace vesk::runtime
