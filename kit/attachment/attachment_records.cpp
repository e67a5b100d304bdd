/*
 * Holds the arithmetic and the validity rules for attachment chunks. The size functions derive
 * chunk count and encrypted length from the plaintext size alone, and the validators compare a
 * record's own claims with those derived values. Larger checks are built from smaller ones: a
 * reuse decision includes its request, and a full upload check adds the digest to the field check.
 * Nothing here keeps state.
 */
#include "kit/attachment/attachment_records.h"

#include "kit/http/value_checks.h"
#include "kit/limits.h"

#include <QCryptographicHash>

namespace vesk::kit {
namespace {

bool isLowerHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }

// The limit applies to UTF-8 bytes, not characters: an "é" counts as two.
bool isTransferIdText(const QString& text) {
    const qsizetype bytes = text.toUtf8().size();
    return bytes >= 1 && bytes <= kAttachmentTransferIdMaxBytes;
}

}  // namespace

bool isLowerHexText(const QString& text, qsizetype length) {
    if (text.size() != length) return false;
    for (const QChar c : text) {
        if (!isLowerHexDigit(c.unicode())) return false;
    }
    return true;
}

bool isLowerHexBytes(const QByteArray& text, qsizetype length) {
    if (text.size() != length) return false;
    for (const char c : text) {
        // The cast keeps bytes above 0x7F from being sign-extended where char is signed.
        if (!isLowerHexDigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

QByteArray lowerHexSha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

std::optional<std::uint32_t> attachmentChunkCount(std::uint64_t plaintextSize) {
    // The bounds also protect the next step: the rounding sum cannot overflow, and the result, at
    // most 8192, fits 32 bits.
    if (plaintextSize < 1 || plaintextSize > kAttachmentMaxPlaintextBytes) return std::nullopt;
    // Rounds up: 262144 bytes give 1 chunk, 262145 give 2.
    return static_cast<std::uint32_t>((plaintextSize + kAttachmentChunkPlaintextBytes - 1) /
                                      kAttachmentChunkPlaintextBytes);
}

// For a plaintext of 262145 bytes, index 0 gives 262144 + 29 = 262173, index 1 gives 1 + 29 = 30,
// and index 2 gives 0.
std::uint64_t encryptedChunkLength(std::uint64_t plaintextSize, std::uint32_t index) {
    // Widened before multiplying, so a large index cannot wrap round to a small offset.
    const std::uint64_t offset = static_cast<std::uint64_t>(index) * kAttachmentChunkPlaintextBytes;
    // Also keeps the subtraction below from going under zero.
    if (offset >= plaintextSize) return 0;
    const std::uint64_t rest = plaintextSize - offset;
    return (rest < kAttachmentChunkPlaintextBytes ? rest : kAttachmentChunkPlaintextBytes) +
           kAttachmentChunkOverheadBytes;
}

// The record carries no plaintext size, so the index can only be held against the fixed maximum,
// not the attachment's real chunk count.
bool isValidDownloadChunk(const AttachmentDownloadChunk& chunk) {
    return isTransferIdText(chunk.transferId) && isLowerHexText(chunk.attachmentId, kAttachmentIdChars) &&
           isUuidText(chunk.deviceId) && chunk.transferGeneration != 0 && chunk.chunkIndex < kAttachmentMaxChunkCount;
}

// The count is tested before it is dereferenced, and the index is below it by the time the length
// is compared, so the expected length is never the 0 of an index past the end.
bool hasValidUploadFields(const AttachmentUploadChunk& chunk) {
    const qsizetype keyBytes = chunk.storageKey.toUtf8().size();
    const std::optional<std::uint32_t> count = attachmentChunkCount(chunk.plaintextSize);
    return isTransferIdText(chunk.transferId) && isLowerHexText(chunk.attachmentId, kAttachmentIdChars) &&
           isLowerHexText(chunk.ciphertextSha256, kAttachmentDigestChars) && keyBytes >= 1 &&
           keyBytes <= kAttachmentStorageKeyMaxBytes && isUuidText(chunk.deviceId) && chunk.uploadAttempt != 0 &&
           chunk.attemptGeneration != 0 && chunk.protocolVersion == kAttachmentProtocolVersion && count &&
           chunk.chunkCount == *count && chunk.chunkIndex < chunk.chunkCount &&
           static_cast<std::uint64_t>(chunk.bytes.size()) == encryptedChunkLength(chunk.plaintextSize, chunk.chunkIndex);
}

bool isValidUploadChunk(const AttachmentUploadChunk& chunk) {
    // The field check goes first, so only bytes of the exact expected length are hashed, and the
    // digest is known to be plain hexadecimal when it is converted to Latin-1.
    return hasValidUploadFields(chunk) && lowerHexSha256(chunk.bytes) == chunk.ciphertextSha256.toLatin1();
}

// The chunk count must equal the one derived from the size; a count that is merely large enough is
// refused.
bool isValidReuseRequest(const AttachmentReuseRequest& request) {
    const std::optional<std::uint32_t> count = attachmentChunkCount(request.plaintextSize);
    return isLowerHexText(request.reuseIdentity, kAttachmentDigestChars) &&
           isLowerHexText(request.attachmentId, kAttachmentIdChars) &&
           request.protocolVersion == kAttachmentProtocolVersion && count && request.chunkCount == *count;
}

bool isValidReuseDecision(const AttachmentReuseDecision& decision) {
    return isTransferIdText(decision.transferId) && decision.transferGeneration != 0 &&
           isValidReuseRequest(decision.request);
}

}  // namespace vesk::kit
