/*
 * Builds and takes apart the byte containers that wrap a text, an attachment descriptor or a
 * mutation record. Encoding validates the request, allocates the exact size, has writeContainer
 * lay down header and ids, and then fills in the body. Parsing first reads the payload into a
 * borrowed ContainerView, applies the rules of the wanted version, compares the ids with those the
 * caller expects, and copies out the fields only after all of that has passed. Results own malloc
 * memory and go back through the matching free function, which wipes the body.
 */
#include "crypto/message_container.h"

#include "crypto/attachment/attachment_material.h"
#include "crypto/byte_order.h"
#include "crypto/wipe.h"

#include <cstdlib>
#include <cstring>

namespace vesk::crypto {
namespace {

using byte_order::getU32;
using byte_order::putU32;

constexpr std::size_t kContainerMagicLength = kMessageContainerMagic.size();
// These checks tie limits that are declared separately; changing one without its partner stops the
// build instead of letting the encoder and parser disagree.
static_assert(kMessageContainerReplyHeaderLength == kMessageContainerHeaderLength + kContainerIdLength);
static_assert(kAttachmentContainerBodyMin == kAttachmentDescriptorFixedLength);
static_assert(kAttachmentContainerBodyMax == kAttachmentDescriptorMax);
static_assert(kAttachmentContainerMax == kMessageContainerReplyHeaderLength + kAttachmentContainerBodyMax);
// A mutation container holds a record with three 36-byte ids after its own header.
static_assert(kMutationContainerTextMax == kMutationContainerMax - kMessageContainerHeaderLength -
                                               kMutationRecordHeaderLength - 3 * kContainerIdLength);

// One container's fields, borrowed from the payload. replyToId is empty without the flag.
struct ContainerView {
    // Copied from byte 16 without a check; each parser compares it with the one version it takes.
    std::uint8_t version;
    CryptoByteSpan conversationId;
    // The client message id in versions 1 and 2, the mutation id in version 3.
    CryptoByteSpan secondId;
    CryptoByteSpan replyToId;
    CryptoByteSpan body;
};

bool hasFullMagic(CryptoByteSpan payload) {
    return payload.length >= kContainerMagicLength &&
           std::memcmp(payload.data, kMessageContainerMagic.data(), kContainerMagicLength) == 0;
}

// Catches payloads that start like a container but fail hasFullMagic. "VESK-MSG-CONT-V2", for
// example, matches the first 9 bytes but not all 16.
bool hasMagicPrefix(CryptoByteSpan payload) {
    return payload.length >= kMessageContainerMagicPrefixLength &&
           std::memcmp(payload.data, kMessageContainerMagic.data(), kMessageContainerMagicPrefixLength) == 0;
}

// A request id: a NUL-terminated text of exactly 36 characters in id form. Reading stops at 37.
bool requestIdValid(const char* text) {
    return text != nullptr && strnlen(text, kContainerIdLength + 1) == kContainerIdLength &&
           containerIdValid(byteSpan(text, kContainerIdLength));
}

// The caller must have passed text through requestIdValid, since 36 bytes of it are read without
// looking for a terminator.
bool sameId(CryptoByteSpan id, const char* text) {
    return id.length == kContainerIdLength && std::memcmp(id.data, text, kContainerIdLength) == 0;
}

// Header and framing only: magic, version byte, reply flag 0 or 1, two zero bytes and a total
// of exactly header + n. Per-version rules are the caller's.
bool readContainer(CryptoByteSpan payload, ContainerView* out) {
    *out = ContainerView{};
    // The fixed 96 header bytes must be present before any offset below is read; the longest of
    // those reads, the second id, ends at byte 96.
    if (payload.data == nullptr || payload.length < kMessageContainerHeaderLength || !hasFullMagic(payload)) {
        return false;
    }
    const std::uint8_t* p = payload.data;
    const std::uint8_t replyFlag = p[17];
    if (replyFlag > 1 || p[18] != 0 || p[19] != 0) return false;
    // Held in 64 bits so that adding the header to the largest 32-bit length cannot wrap.
    const std::uint64_t bodyLength = getU32(p + 20);
    const std::size_t header = replyFlag == 1 ? kMessageContainerReplyHeaderLength : kMessageContainerHeaderLength;
    // Exact equality refuses both truncated and trailing bytes: with n = 5 the payload must be 101
    // bytes, or 137 with a reply id. It also protects the reply id read at offset 96, because a
    // flagged payload shorter than 132 bytes can't satisfy it.
    if (header + bodyLength != payload.length) return false;
    out->version = p[16];
    out->conversationId = byteSpan(p + 24, kContainerIdLength);
    out->secondId = byteSpan(p + 60, kContainerIdLength);
    out->replyToId = replyFlag == 1 ? byteSpan(p + 96, kContainerIdLength) : byteSpan(nullptr, 0);
    // An empty body gets a null pointer rather than one past the end of the payload. Whether an
    // empty body is acceptable is left to the version rules.
    out->body = byteSpan(bodyLength > 0 ? p + header : nullptr, static_cast<std::size_t>(bodyLength));
    // The view is already filled when an id is refused here, so its contents count only if the
    // result is true.
    return containerIdValid(out->conversationId) && containerIdValid(out->secondId) &&
           (replyFlag == 0 || containerIdValid(out->replyToId));
}

// The attachment rules of a version-2 body: one decodable descriptor, whose decoded copy (it
// holds the file key) is wiped at once.
bool attachmentBodyValid(CryptoByteSpan body) {
    if (body.length < kAttachmentContainerBodyMin || body.length > kAttachmentContainerBodyMax) return false;
    AttachmentMaterial material{};
    const bool valid = attachmentDescriptorDecode(body, &material);
    // Runs whether or not decoding succeeded, because a failed decode may have filled part of the
    // material.
    attachmentMaterialWipe(&material);
    return valid;
}

// A version-3 container: framing, one record filling the body, and the container's own rules
// for that record.
bool readMutationContainer(CryptoByteSpan payload, ContainerView* container, MutationRecordView* record) {
    *record = MutationRecordView{};
    // A reply id is refused here because version 3 has no use for the flag. The record must also
    // parse as a whole, so no bytes can hide between it and the end of the container.
    if (payload.length < kMessageContainerHeaderLength || payload.length > kMutationContainerMax ||
        !readContainer(payload, container) || container->version != kMessageContainerVersionMutation ||
        container->replyToId.length != 0 || !mutationRecordRead(container->body, record)) {
        return false;
    }
    // Bare records allow ids of other lengths, so the id form must be checked before the fixed
    // 36-byte comparisons, which would otherwise read past a shorter id. The conversation and
    // mutation ids appear in both header and record and have to agree. Empty text skips
    // messageTextValid, which refuses it, since a revoke carries none.
    return containerIdValid(record->conversationId) && containerIdValid(record->messageId) &&
           containerIdValid(record->mutationId) &&
           std::memcmp(record->conversationId.data, container->conversationId.data, kContainerIdLength) == 0 &&
           std::memcmp(record->mutationId.data, container->secondId.data, kContainerIdLength) == 0 &&
           record->text.length <= kMutationContainerTextMax &&
           (record->text.length == 0 || messageTextValid(record->text));
}

// Computes the exact size, refuses any other output length, then writes header and fields.
bool writeContainer(std::uint8_t version, const char* conversationId, const char* secondId, const char* replyToId,
                    std::size_t bodyLength, CryptoOutSpan out, std::uint8_t** bodyOut) {
    // The same null test picks the header size here and the flag byte below, so the two can't
    // disagree.
    const std::size_t header =
        replyToId != nullptr ? kMessageContainerReplyHeaderLength : kMessageContainerHeaderLength;
    // The length field is four bytes wide, so a larger body would be cut short by the cast below.
    if (bodyLength > UINT32_MAX || out.data == nullptr || out.length != header + bodyLength) return false;
    std::uint8_t* p = out.data;
    std::memcpy(p, kMessageContainerMagic.data(), kContainerMagicLength);
    p[16] = version;
    p[17] = replyToId != nullptr ? 1 : 0;
    p[18] = 0;
    p[19] = 0;
    putU32(p + 20, static_cast<std::uint32_t>(bodyLength));
    // The ids are copied without terminators and are not checked here; callers validate them
    // first. They lie at 24, 60 and 96, the offsets readContainer uses.
    std::memcpy(p + 24, conversationId, kContainerIdLength);
    std::memcpy(p + 60, secondId, kContainerIdLength);
    if (replyToId != nullptr) std::memcpy(p + 96, replyToId, kContainerIdLength);
    *bodyOut = p + header;
    return true;
}

// Value initialisation leaves the pointer null and the length 0, so a failed result can still be
// handed to containerBytesFree.
ContainerBytes containerFailure(std::int32_t status) {
    ContainerBytes result{};
    result.status = status;
    return result;
}

// Shared by versions 1 and 2, which differ only in the version byte and the body rule. On success
// the caller owns the bytes and releases them with containerBytesFree.
ContainerBytes encodeMessageContainer(std::uint8_t version, const MessageContainerRequest* request) {
    if (request == nullptr || !requestIdValid(request->conversationId) ||
        !requestIdValid(request->clientMessageId) ||
        (request->replyToMessageId != nullptr && !requestIdValid(request->replyToMessageId))) {
        return containerFailure(kContainerInvalidRequest);
    }
    const CryptoByteSpan body = byteSpan(request->body, request->bodyLength);
    // Every version other than text is held to the attachment rule, so a new version needs its own
    // branch here. Both rules refuse a null body, which the copy at the end relies on.
    const bool bodyValid = version == kMessageContainerVersionText
                               ? messageTextValid(body)
                               : body.data != nullptr && attachmentBodyValid(body);
    if (!bodyValid) return containerFailure(kContainerInvalidRequest);
    // Must match the size writeContainer works out for itself. A 5-byte text without a reply takes
    // 101 bytes, with one 137.
    const std::size_t length =
        (request->replyToMessageId != nullptr ? kMessageContainerReplyHeaderLength : kMessageContainerHeaderLength) +
        body.length;
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(length));
    if (bytes == nullptr) return containerFailure(kContainerOutOfMemory);
    std::uint8_t* bodyOut = nullptr;
    if (!writeContainer(version, request->conversationId, request->clientMessageId, request->replyToMessageId,
                        body.length, outSpan(bytes, length), &bodyOut)) {
        // The body has not been copied yet at this point, so a plain free is enough.
        std::free(bytes);
        return containerFailure(kContainerInvalidRequest);
    }
    std::memcpy(bodyOut, body.data, body.length);
    return ContainerBytes{kContainerOk, bytes, length};
}

// The ids in a payload have no terminator, so one byte is added for it.
char* copyText(CryptoByteSpan bytes) {
    auto* text = static_cast<char*>(std::malloc(bytes.length + 1));
    if (text == nullptr) return nullptr;
    if (bytes.length > 0) std::memcpy(text, bytes.data, bytes.length);
    text[bytes.length] = '\0';
    return text;
}

// Call with at least one byte: malloc(0) may return null, which callers take to mean out of
// memory.
std::uint8_t* copyBytes(CryptoByteSpan bytes) {
    auto* copy = static_cast<std::uint8_t*>(std::malloc(bytes.length));
    if (copy != nullptr) std::memcpy(copy, bytes.data, bytes.length);
    return copy;
}

ParsedMessageContainer parsedFailure(std::int32_t status) {
    ParsedMessageContainer result{};
    result.status = status;
    return result;
}

// Copies the ids and the body of an accepted container into a result of the given status.
ParsedMessageContainer parsedCopies(std::int32_t status, const ContainerView& view) {
    ParsedMessageContainer result{};
    // Every accepted body has at least one byte, so a null copy can only mean that allocation
    // failed.
    result.body = copyBytes(view.body);
    result.bodyLength = view.body.length;
    bool complete = result.body != nullptr;
    // Plain text has no ids to copy; those pointers stay null and only the body decides whether
    // the result is complete.
    if (status == kContainerOk) {
        result.conversationId = copyText(view.conversationId);
        result.clientMessageId = copyText(view.secondId);
        if (view.replyToId.length > 0) result.replyToMessageId = copyText(view.replyToId);
        complete = complete && result.conversationId != nullptr && result.clientMessageId != nullptr &&
                   (view.replyToId.length == 0 || result.replyToMessageId != nullptr);
    }
    if (!complete) {
        // Copies that were not made are still null from the initialisation, so the ordinary free
        // function handles a half-filled result.
        messageContainerParsedFree(&result);
        return parsedFailure(kContainerOutOfMemory);
    }
    result.status = status;
    return result;
}

// Refusals here are the caller's mistake and give kContainerInvalidRequest; a bad payload gives
// kContainerRefused later. It also establishes the 36-byte ids that sameId needs.
bool parseRequestValid(const MessageContainerParseRequest* request) {
    return request != nullptr && request->payload != nullptr && request->payloadLength > 0 &&
           requestIdValid(request->expectedConversationId) && requestIdValid(request->expectedClientMessageId);
}

bool idsExpected(const ContainerView& view, const MessageContainerParseRequest* request) {
    return sameId(view.conversationId, request->expectedConversationId) &&
           sameId(view.secondId, request->expectedClientMessageId);
}

}  // namespace

// Works on raw bytes with no terminator. Upper-case hex is refused, so equal ids have a single
// spelling and can be compared with memcmp.
bool containerIdValid(CryptoByteSpan id) {
    if (id.data == nullptr || id.length != kContainerIdLength) return false;
    for (std::size_t i = 0; i < kContainerIdLength; ++i) {
        const std::uint8_t c = id.data[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Walks the text one character at a time. The lead byte sets the sequence length and the range of
// the second byte; further bytes need only be 0x80 to 0xBF. For example, C3 A9 passes as two
// bytes, while E0 80 80 fails because 80 is below A0.
bool messageTextValid(CryptoByteSpan text) {
    if (text.data == nullptr || text.length == 0 || text.length > kMessageTextMax) return false;
    const std::uint8_t* p = text.data;
    const std::size_t n = text.length;
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t lead = p[i];
        if (lead < 0x80) {
            if ((lead < 0x20 && lead != 0x09 && lead != 0x0A && lead != 0x0D) || lead == 0x7F) return false;
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint8_t secondMin = 0x80;
        std::uint8_t secondMax = 0xBF;
        // C0 and C1 are left out because they could only start overlong forms. Together with stray
        // continuation bytes and leads above F4 they reach the final refusal.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) secondMin = 0xA0;  // overlong
            if (lead == 0xED) secondMax = 0x9F;  // UTF-16 surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) secondMin = 0x90;  // overlong
            if (lead == 0xF4) secondMax = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        // The remaining length is tested first, so a text cut off inside a character, such as a
        // final lone E2, is refused without reading past its end.
        if (n - i < length || p[i + 1] < secondMin || p[i + 1] > secondMax) return false;
        for (std::size_t k = 2; k < length; ++k) {
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

ContainerBytes messageContainerEncodeV1(const MessageContainerRequest* request) {
    return encodeMessageContainer(kMessageContainerVersionText, request);
}

ContainerBytes messageContainerEncodeV2(const MessageContainerRequest* request) {
    return encodeMessageContainer(kMessageContainerVersionAttachment, request);
}

ContainerBytes mutationContainerEncode(const MutationContainerRequest* request) {
    if (request == nullptr || request->bodyLength > kMutationContainerTextMax ||
        (request->bodyLength > 0 && request->body == nullptr) || !requestIdValid(request->conversationId) ||
        !requestIdValid(request->mutationId) || !requestIdValid(request->messageId)) {
        return containerFailure(kContainerInvalidRequest);
    }
    // The view borrows the request's memory and lives only for this call; mutationRecordWrite
    // copies from it.
    MutationRecordView fields{};
    fields.kind = request->kind;
    // A negative revision would turn into a large number here, but mutationKindRevisionFit below
    // tests the original signed value and refuses it before anything is written.
    fields.expectedRevision = static_cast<std::uint32_t>(request->expectedRevision);
    fields.conversationId = byteSpan(request->conversationId, kContainerIdLength);
    fields.messageId = byteSpan(request->messageId, kContainerIdLength);
    fields.mutationId = byteSpan(request->mutationId, kContainerIdLength);
    fields.text = byteSpan(request->bodyLength > 0 ? request->body : nullptr, request->bodyLength);
    std::size_t recordLength = 0;
    // mutationRecordSize repeats the kind and length rules and supplies the exact record size,
    // which both the allocation and the write depend on.
    if (!mutationKindRevisionFit(request->kind, request->expectedRevision) ||
        (fields.text.length > 0 && !messageTextValid(fields.text)) || !mutationRecordSize(fields, &recordLength) ||
        kMessageContainerHeaderLength + recordLength > kMutationContainerMax) {
        return containerFailure(kContainerInvalidRequest);
    }
    const std::size_t length = kMessageContainerHeaderLength + recordLength;
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(length));
    if (bytes == nullptr) return containerFailure(kContainerOutOfMemory);
    std::uint8_t* recordOut = nullptr;
    // The mutation id takes the second id slot and no reply id is passed. The same ids go into the
    // record, as readMutationContainer demands.
    if (!writeContainer(kMessageContainerVersionMutation, request->conversationId, request->mutationId, nullptr,
                        recordLength, outSpan(bytes, length), &recordOut) ||
        !mutationRecordWrite(fields, outSpan(recordOut, recordLength))) {
        freeWiped(bytes, length);
        return containerFailure(kContainerInvalidRequest);
    }
    return ContainerBytes{kContainerOk, bytes, length};
}

void containerBytesFree(ContainerBytes* container) {
    if (container == nullptr) return;
    // The wipe covers container->length bytes, so callers must leave that field as the encoder set
    // it.
    freeWiped(container->bytes, container->length);
    secureWipe(container, sizeof *container);
}

ParsedMessageContainer messageContainerParseV1(const MessageContainerParseRequest* request) {
    if (!parseRequestValid(request)) return parsedFailure(kContainerInvalidRequest);
    const CryptoByteSpan payload = byteSpan(request->payload, request->payloadLength);
    // With the whole magic present there is no way back to plain text: any later failure refuses
    // the payload.
    if (hasFullMagic(payload)) {
        ContainerView view{};
        if (!readContainer(payload, &view) || view.version != kMessageContainerVersionText ||
            !messageTextValid(view.body) || !idsExpected(view, request)) {
            return parsedFailure(kContainerRefused);
        }
        return parsedCopies(kContainerOk, view);
    }
    // A damaged container must not pass as the plain text of an older client.
    if (hasMagicPrefix(payload) || payload.length > kMessageTextMax) return parsedFailure(kContainerRefused);
    // The ids stay empty, so the expected ids of the request were checked for form but are not
    // matched against anything.
    ContainerView plain{};
    plain.body = payload;
    return parsedCopies(kContainerPlainText, plain);
}

ParsedMessageContainer messageContainerParseV2(const MessageContainerParseRequest* request) {
    if (!parseRequestValid(request)) return parsedFailure(kContainerInvalidRequest);
    const CryptoByteSpan payload = byteSpan(request->payload, request->payloadLength);
    ContainerView view{};
    // The cheap size and framing tests come first; the descriptor, which holds key material, is
    // decoded only once the version and ids have matched.
    if (payload.length > kAttachmentContainerMax || !readContainer(payload, &view) ||
        view.version != kMessageContainerVersionAttachment || !idsExpected(view, request) ||
        !attachmentBodyValid(view.body)) {
        return parsedFailure(kContainerRefused);
    }
    return parsedCopies(kContainerOk, view);
}

void messageContainerParsedFree(ParsedMessageContainer* parsed) {
    if (parsed == nullptr) return;
    std::free(parsed->conversationId);
    std::free(parsed->clientMessageId);
    std::free(parsed->replyToMessageId);
    freeWiped(parsed->body, parsed->bodyLength);
    // Clearing the pointers makes a second call on the same record harmless, as freeing null does
    // nothing.
    secureWipe(parsed, sizeof *parsed);
}

// Separates a malformed request from a payload that doesn't match it, and makes copies only after
// every comparison has passed.
ParsedMutationContainer mutationContainerParse(const MutationContainerParseRequest* request) {
    ParsedMutationContainer result{};
    if (request == nullptr || request->payload == nullptr || request->payloadLength == 0 ||
        !requestIdValid(request->expectedConversationId) || !requestIdValid(request->expectedMutationId) ||
        !requestIdValid(request->expectedMessageId) ||
        (request->expectedKind != kMutationRevoke && request->expectedKind != kMutationEdit)) {
        result.status = kContainerInvalidRequest;
        return result;
    }
    ContainerView view{};
    MutationRecordView record{};
    // The message id is compared from the record because the container header has no place for it.
    // The revision is compared in 64 bits, so an expected -1 can't match a stored 4294967295.
    if (!readMutationContainer(byteSpan(request->payload, request->payloadLength), &view, &record) ||
        !sameId(view.conversationId, request->expectedConversationId) ||
        !sameId(view.secondId, request->expectedMutationId) ||
        !sameId(record.messageId, request->expectedMessageId) || record.kind != request->expectedKind ||
        (request->expectedRevision != 0 &&
         static_cast<std::int64_t>(record.expectedRevision) != request->expectedRevision)) {
        result.status = kContainerRefused;
        return result;
    }
    result.conversationId = copyText(record.conversationId);
    result.mutationId = copyText(record.mutationId);
    result.messageId = copyText(record.messageId);
    // A revoke has no text, so its body stays null, and the completeness test below must not take
    // that for a failed allocation.
    if (record.text.length > 0) {
        result.body = copyBytes(record.text);
        result.bodyLength = result.body != nullptr ? record.text.length : 0;
    }
    if (result.conversationId == nullptr || result.mutationId == nullptr || result.messageId == nullptr ||
        (record.text.length > 0 && result.body == nullptr)) {
        // Freeing zeroes the whole result, so the status has to be set after it.
        mutationContainerParsedFree(&result);
        result.status = kContainerOutOfMemory;
        return result;
    }
    result.status = kContainerOk;
    result.kind = record.kind;
    result.expectedRevision = static_cast<std::int32_t>(record.expectedRevision);
    return result;
}

void mutationContainerParsedFree(ParsedMutationContainer* parsed) {
    if (parsed == nullptr) return;
    std::free(parsed->conversationId);
    std::free(parsed->mutationId);
    std::free(parsed->messageId);
    // The text is message content and is wiped before release; the ids are only freed.
    freeWiped(parsed->body, parsed->bodyLength);
    secureWipe(parsed, sizeof *parsed);
}

}  // namespace vesk::crypto
