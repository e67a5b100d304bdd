/*
 * Turns raw HTTP answers of the attachment calls into typed results, without sending anything or
 * keeping state. Each reader looks at the status first, then checks the receipt of a success in
 * full, and only then copies values out of it. Failure statuses are sorted through
 * isRetryableTransferStatus, after the statuses that have a meaning of their own for that call. A
 * success status with a bad receipt becomes Invalid and is never treated as retryable.
 */
#include "kit/attachment/attachment_answers.h"

#include "kit/http/error_code.h"
#include "kit/http/http_status.h"
#include "kit/json/json_document.h"
#include "kit/json/json_readers.h"
#include "kit/limits.h"

#include <QJsonObject>
#include <QJsonValue>

namespace vesk::kit {
namespace {

const QByteArray kOctetStream = QByteArrayLiteral("application/octet-stream");
const QByteArray kJson = QByteArrayLiteral("application/json");
const QByteArray kDigestHeader = QByteArrayLiteral("X-Vesk-Ciphertext-SHA256");

// A string member's text; empty when missing or not a string.
QString stringMember(const QJsonObject& object, const QString& name) {
    const QJsonValue value = object.value(name);
    return value.isString() ? value.toString() : QString();
}

// The checks run from cheap to costly and stop at the first failure, so SHA-256 is computed only
// over a body of acceptable size with a well-formed digest header.
bool isDownloadReceipt(const HttpAnswer& answer) {
    const QByteArray digest = answer.header(kDigestHeader);
    const qsizetype size = answer.body.size();
    return answer.hasContentType(kOctetStream) && size > 0 &&
           static_cast<std::uint64_t>(size) <= kAttachmentEncryptedChunkBytes &&
           isLowerHexBytes(digest, kAttachmentDigestChars) && lowerHexSha256(answer.body) == digest;
}

}  // namespace

// For example, 503 and 429 give true, 404 and 409 give false. Callers that treat one of these
// statuses specially must test it before calling this.
bool isRetryableTransferStatus(int status) {
    return status == kHttpUnauthorized || status == kHttpForbidden || status == 408 || status == 425 || status == 429 ||
           (status >= 500 && status <= 599);
}

ChunkDownloadResult readChunkDownloadAnswer(const HttpAnswer& answer) {
    using Kind = ChunkDownloadResult::Kind;
    // Only 200 counts as success here: a 206 with part of the chunk ends as Failed.
    if (answer.status != kHttpOk) {
        const Kind kind = isRetryableTransferStatus(answer.status) ? Kind::RetryLater : Kind::Failed;
        return {kind, {}, QString::fromLatin1(kDownloadHttpFailed)};
    }
    if (!isDownloadReceipt(answer)) return {Kind::Invalid, {}, QString::fromLatin1(kDownloadReceiptInvalid)};
    return {Kind::Downloaded, answer.body, {}};
}

ChunkUploadResult readChunkUploadAnswer(const HttpAnswer& answer, const AttachmentUploadChunk& chunk) {
    using Kind = ChunkUploadResult::Kind;
    if (answer.status == kHttpOk || answer.status == kHttpCreated) {
        const std::optional<QJsonObject> object = parseJsonObject(answer.body);
        // An unparsable body is replaced by an empty object so that the reads below can run; the
        // test of object in valid still rejects it.
        const QJsonObject receipt = object.value_or(QJsonObject());
        const std::optional<std::int64_t> byteLength =
            readJsonNonNegativeInteger(receipt.value(QStringLiteral("byteLength")));
        const QString identity = stringMember(receipt, QStringLiteral("ciphertextIdentity"));
        const QString status = stringMember(receipt, QStringLiteral("status"));
        // The receipt's wording must agree with the HTTP status: a 201 that says "alreadyStored"
        // is Invalid, even if digest and length match.
        const QString expectedStatus = answer.status == kHttpCreated ? QStringLiteral("stored")
                                                                     : QStringLiteral("alreadyStored");
        // The order matters: byteLength is tested for presence before it is dereferenced.
        const bool valid = object && answer.hasContentType(kJson) && byteLength &&
                           *byteLength == chunk.bytes.size() && identity == chunk.ciphertextSha256 &&
                           status == expectedStatus;
        if (!valid) return {Kind::Invalid, {}, QString::fromLatin1(kUploadReceiptInvalid), 0};
        return {answer.status == kHttpCreated ? Kind::Stored : Kind::AlreadyStored, identity, {}, *byteLength};
    }
    // Must come before the general sorting, which would report a 409 as Failed.
    if (answer.status == kHttpConflict) return {Kind::Conflict, {}, QString::fromLatin1(kUploadConflict), 0};
    const Kind kind = isRetryableTransferStatus(answer.status) ? Kind::RetryLater : Kind::Failed;
    return {kind, {}, QString::fromLatin1(kUploadHttpFailed), 0};
}

ReuseInitOutcome readReuseInitAnswer(const HttpAnswer& answer, const AttachmentReuseRequest& request) {
    if (answer.status == kHttpOk) {
        const std::optional<QJsonObject> object = parseJsonObject(answer.body);
        // The attachment id must match the request, so an answer about another attachment cannot
        // decide this one.
        if (!object || !answer.hasContentType(kJson) ||
            stringMember(*object, QStringLiteral("attachmentId")) != request.attachmentId) {
            return ReuseInitOutcome::Invalid;
        }
        const QString status = stringMember(*object, QStringLiteral("status"));
        if (status == QLatin1String("reuseAvailable")) return ReuseInitOutcome::ReuseAvailable;
        if (status == QLatin1String("uploadRequired")) return ReuseInitOutcome::UploadRequired;
        return ReuseInitOutcome::Invalid;
    }
    // Tested ahead of the retryable statuses, which include 401 and 403 and would otherwise hide
    // them as RetryLater.
    if (answer.status == kHttpUnauthorized || answer.status == kHttpForbidden) return ReuseInitOutcome::Unauthorized;
    if (isRetryableTransferStatus(answer.status)) return ReuseInitOutcome::RetryLater;
    if (answer.status == kHttpConflict) return ReuseInitOutcome::Refused;
    // Any status left over lands here, including a 201, which this call does not accept as
    // success.
    return readErrorCode(answer).isEmpty() ? ReuseInitOutcome::Invalid : ReuseInitOutcome::Refused;
}

}  // namespace vesk::kit
