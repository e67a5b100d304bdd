// The service's answers to the three attachment calls, read into their results. Pure functions of
// the answer (and the request record where the receipt must match it); the answer is outside
// input and every rule below is checked before anything of it is kept.
//
// - A download is Downloaded only for 200 with Content-Type "application/octet-stream", a body of
//   1..262173 bytes and an "X-Vesk-Ciphertext-SHA256" header of 64 lower-case hexadecimal digits
//   equal to the body's SHA-256; any other 200 is Invalid "download_receipt_invalid". 401, 403,
//   408, 425, 429 and 5xx are RetryLater, any other status Failed ("download_http_failed").
// - An upload is Stored only for 201 and AlreadyStored only for 200, each with a JSON receipt
//   (Content-Type "application/json") whose "status" is "stored" (201) or "alreadyStored" (200),
//   whose "ciphertextIdentity" is the record's digest and whose "byteLength" is an integer equal to
//   the record's byte count; any other 200/201 is Invalid "upload_receipt_invalid". 409 is
//   Conflict; 401, 403, 408, 425, 429 and 5xx RetryLater, any other status Failed.
// - A reuse answer is read only from 200 with a JSON object naming the record's attachment id;
//   401 and 403 are Unauthorized, 408, 425, 429 and 5xx RetryLater, 409 Refused, another status
//   Refused when its body carries a service error code, else Invalid.
#pragma once

#include "kit/attachment/attachment_records.h"
#include "kit/http/http_request.h"

namespace vesk::kit {

ChunkDownloadResult readChunkDownloadAnswer(const HttpAnswer& answer);
ChunkUploadResult readChunkUploadAnswer(const HttpAnswer& answer, const AttachmentUploadChunk& chunk);
ReuseInitOutcome readReuseInitAnswer(const HttpAnswer& answer, const AttachmentReuseRequest& request);

// 401, 403, 408, 425, 429 or 500..599: an answer the transfer tries again later.
bool isRetryableTransferStatus(int status);

}  // namespace vesk::kit
