// The message content codec. The first byte picks the context (UUID ids, the placeholder ids, or
// ids that are no UUIDs) and whether the text is sent as a reply; the rest is both the plaintext
// to decode and the body to encode. Properties: decoding arbitrary bytes gives a known status; a
// plain body is the input itself (1..5000 bytes, not beginning with the container's magic
// prefix) and a container's body is message text; content that encodes decodes back, under the
// same context, to the same body and reply (as a container for a reply, as a plain body
// otherwise), so encode o decode is the identity on every body the encoder accepts.
#include "crypto/message_container.h"
#include "fuzz_check.h"
#include "message/message_content.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

using namespace vesk::runtime;

namespace {

struct Context {
    const char* conversation;
    const char* clientMessage;
};

constexpr Context kContexts[] = {
    {"3f2a9c1e-7b4d-4e8a-9c0f-1a2b3c4d5e6f", "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"},
    {"00000000-0000-4000-8000-000000000000", "00000000-0000-4000-8000-000000000000"},
    {"chat-7", "m-1"},
    {"3f2a9c1e-7b4d-4e8a-9c0f-1a2b3c4d5e6f", "m-1"},
};
constexpr char kReplyTo[] = "0badf00d-1234-4567-89ab-cdef01234567";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Context context = kContexts[data[0] % std::size(kContexts)];
    const bool reply = (data[0] & 0x80) != 0;
    const std::span<const std::uint8_t> payload(data + 1, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    const std::string_view prefix =
        vesk::crypto::kMessageContainerMagic.substr(0, vesk::crypto::kMessageContainerMagicPrefixLength);

    const MessageContentDecodeResult decoded = decodeMessageContent(context.conversation, context.clientMessage, payload);
    switch (decoded.status) {
    case MessageContentDecodeStatus::plainBody:
        FUZZ_CHECK(decoded.content && !decoded.content->replyToMessageId);
        FUZZ_CHECK(decoded.content->body == text);
        FUZZ_CHECK(!text.empty() && text.size() <= kMessageBodyMaxBytes && !text.starts_with(prefix));
        break;
    case MessageContentDecodeStatus::container: {
        FUZZ_CHECK(decoded.content && text.starts_with(vesk::crypto::kMessageContainerMagic));
        const std::string& body = decoded.content->body;
        FUZZ_CHECK(vesk::crypto::messageTextValid(vesk::crypto::byteSpan(body.data(), body.size())));
        break;
    }
    case MessageContentDecodeStatus::rejected:
    case MessageContentDecodeStatus::invalidContext:
    case MessageContentDecodeStatus::failed:
        FUZZ_CHECK(!decoded.content && !decoded.reason.empty());
        break;
    }

    MessageContent content{std::string(text), std::nullopt};
    if (reply) content.replyToMessageId = kReplyTo;
    const MessageContentEncodeResult encoded = encodeMessageContent(context.conversation, context.clientMessage, content);
    if (encoded.status != MessageContentEncodeStatus::encoded) {
        FUZZ_CHECK(encoded.bytes.empty() && !encoded.reason.empty());
        return 0;
    }
    FUZZ_CHECK(!content.body.empty() && content.body.size() <= kMessageBodyMaxBytes);
    const MessageContentDecodeResult back =
        decodeMessageContent(context.conversation, context.clientMessage, encoded.bytes);
    FUZZ_CHECK(back.status == (reply ? MessageContentDecodeStatus::container : MessageContentDecodeStatus::plainBody));
    FUZZ_CHECK(back.content && back.content->body == content.body);
    FUZZ_CHECK(back.content->replyToMessageId == content.replyToMessageId);
    return 0;
}
