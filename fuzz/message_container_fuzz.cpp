// The "VESK-MSG-CONT-V1" container readers (versions 1, 2 and 3) over arbitrary bytes, with the
// expected ids taken from the bytes themselves so the readers get past the id comparison.
// Properties: a failed parse is all zero but its status; an accepted container re-encodes to the
// same bytes; plain text (version 1) is the whole payload, copied, and never carries the magic's
// prefix; the container id rule and the runtime's lower-case UUID rule agree.
#include "core/text_values.h"
#include "crypto/message_container.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using namespace vesk::crypto;

namespace {

constexpr char kFallbackId[] = "00000000-0000-0000-0000-000000000000";

// The 36 bytes at `offset` as a NUL-terminated request id, or the fallback when they are not one.
std::string idAt(const std::uint8_t* data, std::size_t size, std::size_t offset) {
    if (size < offset + kContainerIdLength) return kFallbackId;
    const std::string id(reinterpret_cast<const char*>(data + offset), kContainerIdLength);
    const bool valid = containerIdValid(CryptoByteSpan{data + offset, kContainerIdLength});
    FUZZ_CHECK(valid == vesk::runtime::isLowercaseUuidText(id));
    return valid ? id : kFallbackId;
}

bool sameBytes(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b, std::size_t bLength) {
    return aLength == bLength && (aLength == 0 || std::memcmp(a, b, aLength) == 0);
}

void checkMessage(std::int32_t version, const std::uint8_t* data, std::size_t size, const std::string& conversation,
                  const std::string& second) {
    const MessageContainerParseRequest request{data, size, conversation.c_str(), second.c_str()};
    ParsedMessageContainer parsed =
        version == 1 ? messageContainerParseV1(&request) : messageContainerParseV2(&request);
    if (parsed.status == kContainerOk) {
        FUZZ_CHECK(parsed.conversationId != nullptr && conversation == parsed.conversationId);
        FUZZ_CHECK(parsed.clientMessageId != nullptr && second == parsed.clientMessageId);
        const MessageContainerRequest again{parsed.conversationId, parsed.clientMessageId, parsed.replyToMessageId,
                                            parsed.body, parsed.bodyLength};
        ContainerBytes encoded = version == 1 ? messageContainerEncodeV1(&again) : messageContainerEncodeV2(&again);
        FUZZ_CHECK(encoded.status == kContainerOk);
        FUZZ_CHECK(sameBytes(encoded.bytes, encoded.length, data, size));
        containerBytesFree(&encoded);
    } else if (parsed.status == kContainerPlainText) {
        FUZZ_CHECK(version == 1);
        FUZZ_CHECK(size < kMessageContainerMagicPrefixLength ||
                   std::memcmp(data, kMessageContainerMagic.data(), kMessageContainerMagicPrefixLength) != 0);
        FUZZ_CHECK(parsed.conversationId == nullptr && parsed.clientMessageId == nullptr &&
                   parsed.replyToMessageId == nullptr);
        FUZZ_CHECK(sameBytes(parsed.body, parsed.bodyLength, data, size));
    } else {
        FUZZ_CHECK(parsed.status == kContainerRefused);
        FUZZ_CHECK(parsed.conversationId == nullptr && parsed.clientMessageId == nullptr &&
                   parsed.replyToMessageId == nullptr && parsed.body == nullptr && parsed.bodyLength == 0);
    }
    messageContainerParsedFree(&parsed);
}

void checkMutation(const std::uint8_t* data, std::size_t size, const std::string& conversation,
                   const std::string& mutation) {
    // The kind and the message id come from the record the body would hold (no reply header).
    std::int32_t kind = kMutationEdit;
    std::string messageId = kFallbackId;
    if (size > kMessageContainerHeaderLength) {
        MutationRecordView view{};
        if (mutationRecordRead(CryptoByteSpan{data + kMessageContainerHeaderLength,
                                              size - kMessageContainerHeaderLength},
                               &view)) {
            kind = view.kind;
            messageId.assign(reinterpret_cast<const char*>(view.messageId.data), view.messageId.length);
        }
    }
    const MutationContainerParseRequest request{data, size, conversation.c_str(), mutation.c_str(),
                                                messageId.c_str(), kind, 0};
    ParsedMutationContainer parsed = mutationContainerParse(&request);
    if (parsed.status == kContainerOk) {
        FUZZ_CHECK(parsed.kind == kind && messageId == parsed.messageId);
        const MutationContainerRequest again{parsed.conversationId, parsed.mutationId, parsed.messageId,
                                             parsed.kind,           parsed.expectedRevision, parsed.body,
                                             parsed.bodyLength};
        ContainerBytes encoded = mutationContainerEncode(&again);
        FUZZ_CHECK(encoded.status == kContainerOk);
        FUZZ_CHECK(sameBytes(encoded.bytes, encoded.length, data, size));
        containerBytesFree(&encoded);
    } else {
        FUZZ_CHECK(parsed.status == kContainerRefused || parsed.status == kContainerInvalidRequest);
        FUZZ_CHECK(parsed.kind == 0 && parsed.conversationId == nullptr && parsed.mutationId == nullptr &&
                   parsed.messageId == nullptr && parsed.expectedRevision == 0 && parsed.body == nullptr &&
                   parsed.bodyLength == 0);
    }
    mutationContainerParsedFree(&parsed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string conversation = idAt(data, size, 24);
    const std::string second = idAt(data, size, 60);
    (void)idAt(data, size, 96);
    checkMessage(1, data, size, conversation, second);
    checkMessage(2, data, size, conversation, second);
    checkMutation(data, size, conversation, second);
    return 0;
}
