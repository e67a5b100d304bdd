/*
 * Turns attachment records into HTTP requests for single chunks and for the reuse question, and
 * turns the answers back into result values. The request builders depend on nothing but their
 * arguments. The coroutines share one path: check the record, build the request, await
 * runAttachmentExchange, then pass the answer to its reader. A record that fails its check ends as
 * Invalid before any request is built, and an exchange without an answer ends as RetryLater.
 */
#include "kit/attachment/attachment_transfers.h"

#include "kit/attachment/attachment_answers.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/value_checks.h"
#include "kit/limits.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vesk::kit {
namespace {

const QByteArray kDeviceIdHeader = QByteArrayLiteral("X-Vesk-Device-Id");

// The unsigned 64-bit overload keeps values of 2^63 and above positive, and the digits carry no
// grouping: 1048576 becomes "1048576".
QByteArray decimal(std::uint64_t value) { return QByteArray::number(static_cast<qulonglong>(value)); }

}  // namespace

HttpRequest chunkDownloadRequest(const ApiEndpoints& endpoints, const AttachmentDownloadChunk& chunk) {
    HttpRequest request;
    request.url = attachmentChunkEndpoint(endpoints, chunk.attachmentId, chunk.chunkIndex);
    request.accept = QByteArrayLiteral("application/octet-stream");
    // The answer is ciphertext, so the limit is the size of a full encrypted chunk, not the
    // plaintext size.
    request.responseBound = static_cast<std::int64_t>(kAttachmentEncryptedChunkBytes);
    request.headers = {{kDeviceIdHeader, chunk.deviceId.toUtf8()}};
    return request;
}

// The body carries nothing but the chunk's bytes, so the values that describe them travel as
// headers; a chunk count of 3 is sent as the text "3".
HttpRequest chunkUploadRequest(const ApiEndpoints& endpoints, const AttachmentUploadChunk& chunk) {
    HttpRequest request;
    request.url = attachmentChunkEndpoint(endpoints, chunk.attachmentId, chunk.chunkIndex);
    request.method = QByteArrayLiteral("PUT");
    request.rawBody = chunk.bytes;
    request.headers = {
        {kDeviceIdHeader, chunk.deviceId.toUtf8()},
        {QByteArrayLiteral("X-Vesk-Attachment-Protocol-Version"), decimal(chunk.protocolVersion)},
        {QByteArrayLiteral("X-Vesk-Attachment-Plaintext-Size"), decimal(chunk.plaintextSize)},
        {QByteArrayLiteral("X-Vesk-Attachment-Chunk-Count"), decimal(chunk.chunkCount)},
        {QByteArrayLiteral("X-Vesk-Ciphertext-SHA256"), chunk.ciphertextSha256.toLatin1()},
    };
    return request;
}

HttpRequest reuseInitRequest(const ApiEndpoints& endpoints, const AttachmentReuseRequest& reuse,
                             const QString& deviceId) {
    QJsonObject body;
    body.insert(QStringLiteral("attachmentId"), reuse.attachmentId);
    body.insert(QStringLiteral("accountReuseIdentity"), reuse.reuseIdentity);
    // QJsonValue holds signed 64-bit integers, hence the casts; an unsigned 64-bit value above
    // 2^63 - 1 would turn negative here.
    body.insert(QStringLiteral("protocolVersion"), static_cast<qint64>(reuse.protocolVersion));
    body.insert(QStringLiteral("plaintextSize"), static_cast<qint64>(reuse.plaintextSize));
    body.insert(QStringLiteral("chunkCount"), static_cast<qint64>(reuse.chunkCount));
    HttpRequest request;
    request.url = endpointPath(endpoints, QStringLiteral("v1/attachments/reuse/init"));
    request.method = QByteArrayLiteral("POST");
    request.headers = {{kDeviceIdHeader, deviceId.toUtf8()}};
    request.jsonBody = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

Task<ChunkDownloadResult> downloadAttachmentChunk(AttachmentHttpContext* context, AttachmentDownloadChunk chunk) {
    using Kind = ChunkDownloadResult::Kind;
    if (!isValidDownloadChunk(chunk)) co_return ChunkDownloadResult{Kind::Invalid, {}, QString::fromLatin1(kDownloadTokenInvalid)};
    Task<HttpOutcome> exchange = runAttachmentExchange(context, chunkDownloadRequest(*context->endpoints, chunk));
    const HttpOutcome outcome = co_await exchange;
    if (!outcome.answer) co_return ChunkDownloadResult{Kind::RetryLater, {}, QString::fromLatin1(kDownloadUnanswered)};
    co_return readChunkDownloadAnswer(*outcome.answer);
}

Task<ChunkUploadResult> uploadAttachmentChunk(AttachmentHttpContext* context, AttachmentUploadChunk chunk) {
    using Kind = ChunkUploadResult::Kind;
    if (!isValidUploadChunk(chunk)) co_return ChunkUploadResult{Kind::Invalid, {}, QString::fromLatin1(kUploadTokenInvalid), 0};
    Task<HttpOutcome> exchange = runAttachmentExchange(context, chunkUploadRequest(*context->endpoints, chunk));
    const HttpOutcome outcome = co_await exchange;
    if (!outcome.answer) co_return ChunkUploadResult{Kind::RetryLater, {}, QString::fromLatin1(kUploadUnanswered), 0};
    // The reader also gets the chunk that was sent, so the chunk must still exist after the
    // suspension; as a by-value parameter it lives in the coroutine's frame.
    co_return readChunkUploadAnswer(*outcome.answer, chunk);
}

Task<ReuseInitOutcome> initAttachmentReuse(AttachmentHttpContext* context, AttachmentReuseRequest request,
                                           QString deviceId) {
    // The device id is a separate argument here, while the chunk records carry their own, so it
    // needs a check beside the record's.
    if (!isValidReuseRequest(request) || !isUuidText(deviceId)) co_return ReuseInitOutcome::Invalid;
    Task<HttpOutcome> exchange = runAttachmentExchange(context, reuseInitRequest(*context->endpoints, request, deviceId));
    const HttpOutcome outcome = co_await exchange;
    if (!outcome.answer) co_return ReuseInitOutcome::RetryLater;
    co_return readReuseInitAnswer(*outcome.answer, request);
}

}  // namespace vesk::kit
