// The message content codec: plain bodies travel as their bytes, replies in a version-1 container
// bound to the conversation and the client message id.
#include "message/message_content.h"

#include "crypto/message_container.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Drives encodeMessageContent and decodeMessageContent with plain bodies and replies and checks
// status, bytes and reason. One table feeds the encoder sizes and ids at and beyond their limits;
// two tests pass its output on to the decoder; a last table decodes bytes under matching and
// mismatched ids. Most container inputs come from the encoder itself, so a fault there can surface
// as a decode failure. The tests share only these ids, so they can run in any order.
constexpr char kContentConversation[] = "3f2a9c1e-7b4d-4e8a-9c0f-1a2b3c4d5e6f";
constexpr char kClientMessage[] = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";
// Doubles as "another conversation" and "another client message" in the decode table, so it must
// differ from both ids above or those rows would match instead of being rejected.
constexpr char kReplyTo[] = "0badf00d-1234-4567-89ab-cdef01234567";
// A container bound to this id on both sides is the one the decoder accepts from a caller whose
// own ids are not UUIDs.
constexpr char kPlaceholder[] = "00000000-0000-4000-8000-000000000000";

// Copies by length, so no terminator is added and bytes of 0x80 and above keep their bit pattern.
Bytes contentBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(MessageContentCodec, EncodeLimitsAndRefusals) {
    struct Case {
        const char* name;
        const char* conversation;
        const char* clientMessage;
        std::size_t bodyLength;
        // No value means a plain body. An empty string is something else: a reply whose id is not
        // a UUID, which is refused.
        std::optional<std::string> replyTo;
        MessageContentEncodeStatus status;
        // Refused rows hold 0, because the size is compared for them too.
        std::size_t encodedLength;  // when encoded
    };
    constexpr auto kEncoded = MessageContentEncodeStatus::encoded;
    constexpr auto kInvalid = MessageContentEncodeStatus::invalidContent;
    // The limit of 5000 applies to the encoded bytes, not the body. A plain body may use all of
    // it; a reply also pays for its 132-byte header, so 4868 + 132 = 5000 passes and 4869 is
    // refused. Ids need to be UUIDs only when a container is made: "chat-7" works for a plain body
    // and fails for a reply.
    const Case cases[] = {
        {"plain at the limit", kContentConversation, kClientMessage, 5000, std::nullopt, kEncoded, 5000},
        {"plain over the limit", kContentConversation, kClientMessage, 5001, std::nullopt, kInvalid, 0},
        {"plain under non-UUID ids", "chat-7", "m-1", 12, std::nullopt, kEncoded, 12},
        {"empty body", kContentConversation, kClientMessage, 0, std::nullopt, kInvalid, 0},
        {"empty body with a reply", kContentConversation, kClientMessage, 0, kReplyTo, kInvalid, 0},
        {"reply at the limit", kContentConversation, kClientMessage, 4868, kReplyTo, kEncoded, 5000},
        {"reply over the limit", kContentConversation, kClientMessage, 4869, kReplyTo, kInvalid, 0},
        {"empty reply id", kContentConversation, kClientMessage, 10, std::string(), kInvalid, 0},
        {"reply id that is no UUID", kContentConversation, kClientMessage, 10, std::string("reply"), kInvalid, 0},
        {"reply under a non-UUID conversation", "chat-7", kClientMessage, 10, kReplyTo, kInvalid, 0},
        {"empty conversation id", "", kClientMessage, 10, std::nullopt, kInvalid, 0},
        {"empty client message id", kContentConversation, "", 10, std::nullopt, kInvalid, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A body of only 'x' can't start with the container prefix, so length and ids alone decide
        // each row.
        const MessageContent content{std::string(c.bodyLength, 'x'), c.replyTo};
        const MessageContentEncodeResult result = encodeMessageContent(c.conversation, c.clientMessage, content);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.bytes.size(), c.encodedLength);
        // Every kind of refusal gives the same reason; only the row name in the trace tells which
        // rule was hit.
        EXPECT_EQ(result.reason, c.status == kEncoded ? "" : "invalid_message_content");
        if (c.status == kEncoded && !c.replyTo) {
            EXPECT_EQ(result.bytes, contentBytes(content.body));  // no container around a plain body
        }
    }
}

// A plain body that begins with the container's magic prefix would be read back as a damaged
// container, so the encoder refuses it; a reply carries it inside a container and round-trips.
TEST(MessageContentCodec, PlainBodyWithTheContainerMagicPrefixIsRefused) {
    // The bare nine-character prefix, the full 16-character magic with text after it, and the
    // prefix followed by a different character: the refusal hangs on the nine characters, not on a
    // complete magic.
    for (const std::string& body : {std::string("VESK-MSG-"), std::string("VESK-MSG-CONT-V1 hello"),
                                   std::string("VESK-MSG-x")}) {
        SCOPED_TRACE(body);
        // The empty braces leave the reply id without a value, which makes this a plain body.
        const MessageContentEncodeResult plain = encodeMessageContent(kContentConversation, kClientMessage, {body, {}});
        EXPECT_EQ(plain.status, MessageContentEncodeStatus::invalidContent);
        EXPECT_EQ(plain.reason, "invalid_message_content");
        EXPECT_TRUE(plain.bytes.empty());
        // The reader refuses the same bytes, so nothing that encodes is lost on the way back.
        EXPECT_EQ(decodeMessageContent(kContentConversation, kClientMessage, contentBytes(body)).status,
                  MessageContentDecodeStatus::rejected);

        const MessageContentEncodeResult reply =
            encodeMessageContent(kContentConversation, kClientMessage, {body, std::string(kReplyTo)});
        ASSERT_EQ(reply.status, MessageContentEncodeStatus::encoded);
        const MessageContentDecodeResult decoded =
            decodeMessageContent(kContentConversation, kClientMessage, reply.bytes);
        // Must stop the test on failure: the next line dereferences content, which holds a value
        // only when decoding succeeded.
        ASSERT_EQ(decoded.status, MessageContentDecodeStatus::container);
        EXPECT_EQ(decoded.content->body, body);
    }
    // A shorter part of the prefix is ordinary text.
    const MessageContentEncodeResult shortPrefix = encodeMessageContent(kContentConversation, kClientMessage, {"VESK-MSG", {}});
    ASSERT_EQ(shortPrefix.status, MessageContentEncodeStatus::encoded);
    // "VESK-MSG" lacks only the last hyphen, so eight matching characters still read as text and
    // nine do not.
    EXPECT_EQ(decodeMessageContent(kContentConversation, kClientMessage, shortPrefix.bytes).status,
              MessageContentDecodeStatus::plainBody);
}

TEST(MessageContentCodec, ReplyRoundTripsThroughTheContainer) {
    // The escaped bytes are one four-byte UTF-8 character, so the length check below counts bytes
    // rather than characters.
    const MessageContent sent{"Sure — see you at 5 \xF0\x9F\x98\x80", std::string(kReplyTo)};
    const MessageContentEncodeResult encoded = encodeMessageContent(kContentConversation, kClientMessage, sent);
    ASSERT_EQ(encoded.status, MessageContentEncodeStatus::encoded);
    // The container adds a fixed header and leaves the body length unchanged. Stopping here on a
    // wrong size also keeps the 16-byte slice below inside the buffer.
    ASSERT_EQ(encoded.bytes.size(), crypto::kMessageContainerReplyHeaderLength + sent.body.size());
    EXPECT_EQ(std::string(encoded.bytes.begin(), encoded.bytes.begin() + 16), crypto::kMessageContainerMagic);

    const MessageContentDecodeResult decoded =
        decodeMessageContent(kContentConversation, kClientMessage, encoded.bytes);
    ASSERT_EQ(decoded.status, MessageContentDecodeStatus::container);
    ASSERT_TRUE(decoded.content.has_value());
    EXPECT_EQ(decoded.content->body, sent.body);
    EXPECT_EQ(decoded.content->replyToMessageId, sent.replyToMessageId);
    EXPECT_TRUE(decoded.reason.empty());
}

TEST(MessageContentCodec, DecodeOutcomes) {
    // Hands back the bytes without checking the status. Had the encoder refused, they would be
    // empty and the row would end as invalidContext, so a row that expects rejected also shows
    // that a container was really built.
    const auto container = [](const char* conversation, const char* clientMessage) {
        return encodeMessageContent(conversation, clientMessage, MessageContent{"hello", std::string(kReplyTo)})
            .bytes;
    };
    // Starts with the nine-character prefix but differs from the magic in its version digit, so it
    // has to be rejected and not shown as text.
    Bytes damaged = contentBytes("VESK-MSG-CONT-V9 almost a container");
    struct Case {
        const char* name;
        const char* conversation;
        const char* clientMessage;
        Bytes plaintext;
        MessageContentDecodeStatus status;
        const char* reason;
        // nullptr means that no content may come back; the reply flag is then not looked at.
        const char* body;  // when decoded
        bool reply;
    };
    using Status = MessageContentDecodeStatus;
    constexpr auto kContainer = Status::container;
    constexpr auto kPlainBody = Status::plainBody;
    constexpr auto kRejected = Status::rejected;
    constexpr auto kInvalidContext = Status::invalidContext;
    // Two failures are kept apart: invalidContext for an empty id or empty plaintext, rejected for
    // bytes that can't be accepted under the given ids. Under "chat-7" and "m-1" a container bound
    // to real ids is rejected, while one bound to the placeholder ids opens.
    const Case cases[] = {
        {"plain text", kContentConversation, kClientMessage, contentBytes("hi there"), kPlainBody, "", "hi there",
         false},
        {"plain text under non-UUID ids", "chat-7", "m-1", contentBytes("hi there"), kPlainBody, "", "hi there", false},
        {"container under non-UUID ids", "chat-7", "m-1", container(kContentConversation, kClientMessage), kRejected,
         "message_content_rejected", nullptr, false},
        {"placeholder container under non-UUID ids", "chat-7", "m-1", container(kPlaceholder, kPlaceholder), kContainer,
         "", "hello", true},
        {"container of another client message", kContentConversation, kClientMessage,
         container(kContentConversation, kReplyTo), kRejected, "message_content_rejected", nullptr, false},
        {"container of another conversation", kContentConversation, kClientMessage, container(kReplyTo, kClientMessage),
         kRejected, "message_content_rejected", nullptr, false},
        {"damaged container", kContentConversation, kClientMessage, damaged, kRejected, "message_content_rejected",
         nullptr, false},
        {"plain text over the limit", kContentConversation, kClientMessage, Bytes(5001, 'x'), kRejected,
         "message_content_rejected", nullptr, false},
        {"empty plaintext", kContentConversation, kClientMessage, Bytes{}, kInvalidContext,
         "invalid_message_content_context", nullptr, false},
        {"empty conversation id", "", kClientMessage, contentBytes("hi"), kInvalidContext,
         "invalid_message_content_context", nullptr, false},
        {"empty client message id", kContentConversation, "", contentBytes("hi"), kInvalidContext,
         "invalid_message_content_context", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MessageContentDecodeResult result = decodeMessageContent(c.conversation, c.clientMessage, c.plaintext);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason, c.reason);
        // Checks both directions, content where expected and none elsewhere, and guards the
        // dereferences below. A failure here ends the whole test, so later rows do not run.
        ASSERT_EQ(result.content.has_value(), c.body != nullptr);
        if (c.body != nullptr) {
            EXPECT_EQ(result.content->body, c.body);
            // Only the presence of the reply id is compared; its value is checked in the
            // round-trip test.
            EXPECT_EQ(result.content->replyToMessageId.has_value(), c.reply);
        }
    }
}

}  // namespace
}  // namespace vesk::runtime::testing
