/*
 * Builds the inputs the transfer tests send and the authorization they send them with. The chunk
 * and reuse builders derive counts, lengths and digests from the plaintext size, so a test can
 * spoil one field and know which rule refused the record.
 */
#include "kit/attachment/attachment_test_records.h"

#include "kit/limits.h"

namespace vesk::kit::testing {

BearerAuthorization CountingAuthorization::bearerAuthorization() {
    // A token set by the test is held back in any other state, so callers get the state alone.
    if (state != BearerState::Available) return {state, {}};
    return {state, token};
}

RefusedAuthorization CountingAuthorization::authorizationState() {
    ++unauthorizedReports;
    return RefusedAuthorization::Final;
}

QByteArray chunkBytes(qsizetype length, char seed) {
    QByteArray bytes(length, Qt::Uninitialized);
    // The step of 7 is odd, so the pattern repeats only after 256 bytes.
    for (qsizetype i = 0; i < length; ++i) bytes[i] = static_cast<char>(seed + i * 7);
    return bytes;
}

AttachmentDownloadChunk downloadChunk(std::uint32_t index, const QString& attachmentId) {
    return {QStringLiteral("transfer-1"), attachmentId, QString::fromLatin1(kTransferDevice), 7, index};
}

AttachmentUploadChunk uploadChunk(std::uint64_t plaintextSize, std::uint32_t index, const QString& attachmentId) {
    AttachmentUploadChunk chunk;
    chunk.transferId = QStringLiteral("transfer-1");
    chunk.attachmentId = attachmentId;
    chunk.storageKey = QStringLiteral("transfers/abc/chunks/00000001.bin");
    chunk.deviceId = QString::fromLatin1(kTransferDevice);
    chunk.uploadAttempt = 3;
    chunk.attemptGeneration = 7;
    chunk.plaintextSize = plaintextSize;
    chunk.protocolVersion = kAttachmentProtocolVersion;
    // A size without a chunk count gives 0 here instead of failing in the builder.
    chunk.chunkCount = attachmentChunkCount(plaintextSize).value_or(0);
    chunk.chunkIndex = index;
    chunk.bytes = chunkBytes(static_cast<qsizetype>(encryptedChunkLength(plaintextSize, index)), static_cast<char>(index));
    // Hashed last, over the final bytes; a test that changes them must hash again.
    chunk.ciphertextSha256 = QString::fromLatin1(lowerHexSha256(chunk.bytes));
    return chunk;
}

AttachmentReuseRequest reuseRequest(std::uint64_t plaintextSize, const QString& attachmentId) {
    return {QString(64, u'e'), attachmentId, kAttachmentProtocolVersion, attachmentChunkCount(plaintextSize).value_or(0),
            plaintextSize};
}

}  // namespace vesk::kit::testing
