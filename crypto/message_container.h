// The "VESK-MSG-CONT-V1" message container: what is sealed for a message. Version 1 carries a
// text, version 2 an attachment descriptor ("VAD1"), version 3 one "VESK-MUTATION-V1" record.
//
// Layout, integers big-endian:
//   magic(16) | version(1) | reply flag(1) | 0(1) | 0(1) | body length n(4)
//   | conversation id(36) | client message id or mutation id(36) | [reply-to id(36)] | body(n)
// The total is exactly 96 + n, or 132 + n with the reply flag (never set in version 3).
//
// Ids are 36 bytes of lower-case UUID text; the all-zero id is accepted. Request ids are
// NUL-terminated texts. Every function here takes its request by pointer and returns its
// result by value; a failed result is zeroed except for its status.
#pragma once

#include "crypto/core.h"
#include "crypto/limits.h"
#include "crypto/mutation_record.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk::crypto {

inline constexpr std::string_view kMessageContainerMagic = "VESK-MSG-CONT-V1";
static_assert(kMessageContainerMagic.size() == 16);
// A payload that begins with this but not with the whole magic is a damaged container, never
// plain text.
inline constexpr std::size_t kMessageContainerMagicPrefixLength = 9;  // "VESK-MSG-"

inline constexpr std::uint8_t kMessageContainerVersionText = 1;
inline constexpr std::uint8_t kMessageContainerVersionAttachment = 2;
inline constexpr std::uint8_t kMessageContainerVersionMutation = 3;

// Statuses of the container functions.
enum MessageContainerStatus : std::int32_t {
    kContainerOk = 1,
    kContainerPlainText = 2,  // version-1 parse only
    kContainerInvalidRequest = 3,
    kContainerRefused = 4,
    kContainerOutOfMemory = 5,
};

// 1..5000 bytes of well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF) without control characters other than tab, line feed and carriage return.
bool messageTextValid(CryptoByteSpan text);

// 36 bytes, "-" at 8, 13, 18 and 23, 0-9 or a-f elsewhere.
bool containerIdValid(CryptoByteSpan id);

struct ContainerBytes {
    std::int32_t status;
    std::uint8_t* bytes;
    std::size_t length;
};

struct ParsedMessageContainer {
    std::int32_t status;
    char* conversationId;
    char* clientMessageId;
    char* replyToMessageId;  // null when absent
    std::uint8_t* body;
    std::size_t bodyLength;
};

struct ParsedMutationContainer {
    std::int32_t status;
    std::int32_t kind;
    char* conversationId;
    char* mutationId;
    char* messageId;
    std::int32_t expectedRevision;
    std::uint8_t* body;  // null when absent
    std::size_t bodyLength;
};

struct MessageContainerRequest {
    const char* conversationId;
    const char* clientMessageId;
    const char* replyToMessageId;  // null: none; an empty text is refused
    const std::uint8_t* body;
    std::size_t bodyLength;
};

struct MessageContainerParseRequest {
    const std::uint8_t* payload;
    std::size_t payloadLength;
    const char* expectedConversationId;
    const char* expectedClientMessageId;
};

struct MutationContainerRequest {
    const char* conversationId;
    const char* mutationId;
    const char* messageId;
    std::int32_t kind;
    std::int32_t expectedRevision;
    const std::uint8_t* body;
    std::size_t bodyLength;
};

struct MutationContainerParseRequest {
    const std::uint8_t* payload;
    std::size_t payloadLength;
    const char* expectedConversationId;
    const char* expectedMutationId;
    const char* expectedMessageId;
    std::int32_t expectedKind;
    std::int32_t expectedRevision;  // 0 accepts any
};

ContainerBytes messageContainerEncodeV1(const MessageContainerRequest* request);
ContainerBytes messageContainerEncodeV2(const MessageContainerRequest* request);
ContainerBytes mutationContainerEncode(const MutationContainerRequest* request);
// Wipes and frees the bytes and zeroes the record. Null is ignored.
void containerBytesFree(ContainerBytes* container);

// A version-1 container, or plain text (status 2, only the body copied).
ParsedMessageContainer messageContainerParseV1(const MessageContainerParseRequest* request);
// A version-2 container; its body is a valid "VAD1" descriptor.
ParsedMessageContainer messageContainerParseV2(const MessageContainerParseRequest* request);
// Frees the id texts, wipes and frees the body, zeroes the record. Null is ignored.
void messageContainerParsedFree(ParsedMessageContainer* parsed);

ParsedMutationContainer mutationContainerParse(const MutationContainerParseRequest* request);
// Frees the id texts, wipes and frees the body, zeroes the record. Null is ignored.
void mutationContainerParsedFree(ParsedMutationContainer* parsed);

}  // namespace vesk::crypto
