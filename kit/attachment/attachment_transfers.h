// The three attachment calls of the service: one chunk download, one chunk upload, and the reuse
// question. Each checks its record again (isValid*), builds one request, sends it through
// runAttachmentExchange and reads the answer with attachment_answers.h. None retries, waits or
// calls the runtime: the caller records the result through the facade and schedules the next
// pass. A transport failure or a missing token never counts against the chunk: it is RetryLater.
//
// Contract: lazy Tasks; the records are moved into the frames and the context must outlive the
// Tasks. Destroying a Task while it sends aborts the exchange, and no result is produced. Session
// thread only.
#pragma once

#include "kit/attachment/attachment_exchange.h"
#include "kit/attachment/attachment_records.h"
#include "kit/coroutine/task.h"
#include "kit/http/http_request.h"

#include <QString>

namespace vesk::kit {

Task<ChunkDownloadResult> downloadAttachmentChunk(AttachmentHttpContext* context, AttachmentDownloadChunk chunk);
Task<ChunkUploadResult> uploadAttachmentChunk(AttachmentHttpContext* context, AttachmentUploadChunk chunk);
// deviceId must be a lower-case UUID.
Task<ReuseInitOutcome> initAttachmentReuse(AttachmentHttpContext* context, AttachmentReuseRequest request,
                                           QString deviceId);

// The requests the calls send (no bearer yet), for a valid record.
HttpRequest chunkDownloadRequest(const ApiEndpoints& endpoints, const AttachmentDownloadChunk& chunk);
HttpRequest chunkUploadRequest(const ApiEndpoints& endpoints, const AttachmentUploadChunk& chunk);
HttpRequest reuseInitRequest(const ApiEndpoints& endpoints, const AttachmentReuseRequest& request,
                             const QString& deviceId);

}  // namespace vesk::kit
