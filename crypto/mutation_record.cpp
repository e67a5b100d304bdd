/*
 * Reads, writes and matches the binary record of one revoke or edit. A fixed header holds magic,
 * kind, revision and four lengths, followed by the conversation id, message id, mutation id and
 * text with no separators. Reading and sizing enforce the same rules on kind, revision, ids and
 * text, so whatever mutationRecordWrite produces can be read back. mutationRecordRead returns a
 * view into the caller's buffer, while mutationRecordDecode also compares it with the expected
 * values and returns copies that mutationRecordDecodedFree releases.
 */
#include "crypto/mutation_record.h"

#include "crypto/byte_order.h"
#include "crypto/wipe.h"

#include <cstdlib>
#include <cstring>

namespace vesk::crypto {
namespace {

using byte_order::getU16;
using byte_order::getU32;
using byte_order::putU16;
using byte_order::putU32;

constexpr std::size_t kMutationMagicLength = kMutationRecordMagic.size();

// Bytes above 0x20 other than 0x7F; bytes from 0x80 up are accepted as they are.
bool recordIdBytesValid(CryptoByteSpan id) {
    // The upper limit also keeps each id length within the two bytes the header gives it.
    if (id.data == nullptr || id.length == 0 || id.length > kMutationRecordIdMax) return false;
    for (std::size_t i = 0; i < id.length; ++i) {
        if (id.data[i] <= 0x20 || id.data[i] == 0x7F) return false;
    }
    return true;
}

bool textLengthFits(std::int32_t kind, std::size_t length) {
    // Anything but a revoke is treated as an edit here, so the kind itself must be checked by
    // mutationKindRevisionFit, which the callers run first.
    return kind == kMutationRevoke ? length == 0 : (length >= 1 && length <= kMutationRecordTextMax);
}

bool sameBytes(CryptoByteSpan a, const char* text, std::size_t textLength) {
    // Lengths are compared first, so an id that is merely a prefix of the other doesn't match.
    return a.length == textLength && std::memcmp(a.data, text, textLength) == 0;
}

// An expected id of a bare-record request: 1..256 bytes of the record's id alphabet.
bool expectedIdValid(const char* text, std::size_t* length) {
    // The scan stops one byte past the limit: an over-long text yields 257, which
    // recordIdBytesValid refuses, and no terminator is needed beyond that.
    if (text == nullptr) return false;
    *length = strnlen(text, kMutationRecordIdMax + 1);
    return recordIdBytesValid(byteSpan(text, *length));
}

char* copyIdText(CryptoByteSpan bytes) {
    auto* text = static_cast<char*>(std::malloc(bytes.length + 1));
    if (text == nullptr) return nullptr;
    std::memcpy(text, bytes.data, bytes.length);
    text[bytes.length] = '\0';
    return text;
}

}  // namespace

// A revoke goes with revision 0 and an edit with 1 or more; other kinds are refused. The 64-bit
// parameter holds both a signed request value and an unsigned stored one unchanged, so -1 stays
// negative and is refused.
bool mutationKindRevisionFit(std::int32_t kind, std::int64_t revision) {
    if (kind == kMutationRevoke) return revision == 0;
    if (kind == kMutationEdit) return revision >= 1 && revision <= kMutationRevisionMax;
    return false;
}

bool mutationRecordRead(CryptoByteSpan record, MutationRecordView* out) {
    if (out == nullptr) return false;
    *out = MutationRecordView{};
    // The length test guards the magic comparison and all the fixed offsets read below.
    if (record.data == nullptr || record.length < kMutationRecordHeaderLength ||
        std::memcmp(record.data, kMutationRecordMagic.data(), kMutationMagicLength) != 0) {
        return false;
    }
    const std::uint8_t* p = record.data;
    const std::int32_t kind = p[16];
    const std::uint32_t revision = getU32(p + 17);
    const std::size_t a = getU16(p + 21);
    const std::size_t b = getU16(p + 23);
    const std::size_t c = getU16(p + 25);
    const std::uint64_t t = getU32(p + 27);
    // The 64-bit sum of the untrusted lengths cannot wrap, and equality leaves neither missing nor
    // surplus bytes. Three 36-byte ids and a 5-byte text need exactly 113 bytes after the header.
    if (std::uint64_t{kMutationRecordHeaderLength} + a + b + c + t != record.length) return false;
    // Filled separately and copied to out only at the end, so a refused record leaves out zeroed.
    MutationRecordView view{};
    view.kind = kind;
    view.expectedRevision = revision;
    // Each field starts where the previous one ends; the total checked above keeps them all inside
    // the record. The spans borrow its memory and are valid only as long as it is.
    view.conversationId = byteSpan(p + kMutationRecordHeaderLength, a);
    view.messageId = byteSpan(view.conversationId.data + a, b);
    view.mutationId = byteSpan(view.messageId.data + b, c);
    view.text = byteSpan(t > 0 ? view.mutationId.data + c : nullptr, static_cast<std::size_t>(t));
    if (!mutationKindRevisionFit(kind, revision) || !textLengthFits(kind, view.text.length) ||
        !recordIdBytesValid(view.conversationId) || !recordIdBytesValid(view.messageId) ||
        !recordIdBytesValid(view.mutationId)) {
        return false;
    }
    *out = view;
    return true;
}

bool mutationRecordSize(const MutationRecordView& fields, std::size_t* size) {
    if (size == nullptr) return false;
    *size = 0;
    // Applies the rules of mutationRecordRead to fields about to be written. On refusal the size
    // stays 0.
    if (!mutationKindRevisionFit(fields.kind, fields.expectedRevision) ||
        !textLengthFits(fields.kind, fields.text.length) || (fields.text.length > 0 && fields.text.data == nullptr) ||
        !recordIdBytesValid(fields.conversationId) || !recordIdBytesValid(fields.messageId) ||
        !recordIdBytesValid(fields.mutationId)) {
        return false;
    }
    *size = kMutationRecordHeaderLength + fields.conversationId.length + fields.messageId.length +
            fields.mutationId.length + fields.text.length;
    return true;
}

bool mutationRecordWrite(const MutationRecordView& fields, CryptoOutSpan out) {
    std::size_t size = 0;
    // The output must be exactly the computed size. Nothing is written before this check passes,
    // and it also makes the narrowing casts below lossless.
    if (!mutationRecordSize(fields, &size) || out.data == nullptr || out.length != size) return false;
    std::uint8_t* p = out.data;
    std::memcpy(p, kMutationRecordMagic.data(), kMutationMagicLength);
    p[16] = static_cast<std::uint8_t>(fields.kind);
    putU32(p + 17, fields.expectedRevision);
    putU16(p + 21, static_cast<std::uint16_t>(fields.conversationId.length));
    putU16(p + 23, static_cast<std::uint16_t>(fields.messageId.length));
    putU16(p + 25, static_cast<std::uint16_t>(fields.mutationId.length));
    putU32(p + 27, static_cast<std::uint32_t>(fields.text.length));
    p += kMutationRecordHeaderLength;
    // The order must match the one in mutationRecordRead, since only the lengths mark where fields
    // begin.
    for (const CryptoByteSpan& field : {fields.conversationId, fields.messageId, fields.mutationId, fields.text}) {
        // A revoke's text may have a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (field.length > 0) std::memcpy(p, field.data, field.length);
        p += field.length;
    }
    return true;
}

MutationRecordDecoded mutationRecordDecode(const MutationRecordDecodeRequest* request) {
    MutationRecordDecoded result{};
    std::size_t conversationLength = 0;
    std::size_t messageLength = 0;
    std::size_t mutationLength = 0;
    // The expected revision has to suit the expected kind, so 0 is valid only for a revoke and is
    // not a wildcard as it is in mutationContainerParse.
    if (request == nullptr || request->record == nullptr || request->recordLength == 0 ||
        !expectedIdValid(request->expectedConversationId, &conversationLength) ||
        !expectedIdValid(request->expectedMessageId, &messageLength) ||
        !expectedIdValid(request->expectedMutationId, &mutationLength) ||
        !mutationKindRevisionFit(request->expectedKind, request->expectedRevision)) {
        result.status = kMutationRecordInvalidRequest;
        return result;
    }
    MutationRecordView view{};
    // The cast loses nothing because mutationKindRevisionFit has already ruled out negative
    // revisions.
    if (!mutationRecordRead(byteSpan(request->record, request->recordLength), &view) ||
        view.kind != request->expectedKind ||
        view.expectedRevision != static_cast<std::uint32_t>(request->expectedRevision) ||
        !sameBytes(view.conversationId, request->expectedConversationId, conversationLength) ||
        !sameBytes(view.messageId, request->expectedMessageId, messageLength) ||
        !sameBytes(view.mutationId, request->expectedMutationId, mutationLength)) {
        result.status = kMutationRecordRefused;
        return result;
    }
    result.conversationId = copyIdText(view.conversationId);
    result.messageId = copyIdText(view.messageId);
    result.mutationId = copyIdText(view.mutationId);
    if (view.text.length > 0) {
        result.body = static_cast<std::uint8_t*>(std::malloc(view.text.length));
        if (result.body != nullptr) {
            std::memcpy(result.body, view.text.data, view.text.length);
            // Set only once the copy exists, so the length never describes a null body.
            result.bodyLength = view.text.length;
        }
    }
    if (result.conversationId == nullptr || result.messageId == nullptr || result.mutationId == nullptr ||
        (view.text.length > 0 && result.body == nullptr)) {
        // Handles a partly filled result, then zeroes it, which is why the status is assigned
        // afterwards.
        mutationRecordDecodedFree(&result);
        result.status = kMutationRecordOutOfMemory;
        return result;
    }
    result.status = kMutationRecordOk;
    result.kind = view.kind;
    result.expectedRevision = static_cast<std::int32_t>(view.expectedRevision);
    return result;
}

void mutationRecordDecodedFree(MutationRecordDecoded* decoded) {
    if (decoded == nullptr) return;
    std::free(decoded->conversationId);
    std::free(decoded->messageId);
    std::free(decoded->mutationId);
    freeWiped(decoded->body, decoded->bodyLength);
    // Also clears the freed pointers, so calling this again on the same result does no harm.
    secureWipe(decoded, sizeof *decoded);
}

}  // namespace vesk::crypto
