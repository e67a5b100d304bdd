/*
 * Replaces the runtime entries the attachment work calls with functions that read and update one
 * process-wide WorkScript. An entry that hands out work answers from the script while its counter
 * or flag is set, and otherwise passes the call on to the real runtime. The entries that take a
 * result back answer by themselves and note what they were given. Handing out a chunk does not use
 * it up: only a recorded success does, so a failed or abandoned one is offered again.
 */
#include "kit/attachment/scripted_work_entries.h"

#include "kit/attachment/attachment_records.h"
#include "kit/attachment/attachment_test_records.h"

#include <cstring>
#include <string>

namespace vesk::kit::testing {
namespace {

// The text must fit the field, and no terminating zero is written. The returned length goes into
// the matching length field where the result has one.
template <std::size_t N>
std::uint32_t putWorkText(char (&field)[N], const std::string& text) {
    std::memcpy(field, text.data(), text.size());
    return static_cast<std::uint32_t>(text.size());
}

const std::string kWorkAttachment = kTransferAttachment;
const std::string kWorkDevice = kTransferDevice;

// The counter stays as it is here and falls in recordDownload, so a failed chunk is handed out
// again. downloadHandouts thus counts attempts, not chunks.
std::uint32_t advance(VeskRuntimeHandle* handle, const VeskRuntimeAdvanceAttachmentDownloadRequestV1* request,
                      VeskRuntimeAdvanceAttachmentDownloadResultV1* result) {
    WorkScript& script = workScript();
    if (script.downloads <= 0) return vesk_runtime_handle_advance_attachment_download_v1(handle, request, result);
    ++script.downloadHandouts;
    result->status = 1;
    result->chunkIndex = 0;
    result->transferGeneration = 3;
    result->transferIdLength = putWorkText(result->transferId, kScriptedDownloadTransfer);
    result->attemptIdLength = putWorkText(result->attemptId, kWorkAttachment);
    result->deviceIdLength = putWorkText(result->deviceId, kWorkDevice);
    return 0;
}

// Does not call the real runtime, which knows nothing of the scripted transfer. Status 1 tells the
// work to proceed and 9 to retry later, which is what starts the download's back-off.
std::uint32_t recordDownload(VeskRuntimeHandle*, const VeskRuntimeRecordAttachmentDownloadRequestV1* request,
                             VeskRuntimeRecordAttachmentDownloadResultV1* result) {
    WorkScript& script = workScript();
    script.recordedDownloads.append(request->outcome);
    const bool downloaded = request->outcome == static_cast<std::uint32_t>(ChunkDownloadResult::Kind::Downloaded);
    if (downloaded) --script.downloads;
    result->status = downloaded ? 1 : 9;
    return 0;
}

// Hands out the same chunk until recordUpload has counted down uploads. The caller's buffer must
// have room for all of scriptedUploadBytes(), which is longer than the plaintext length in
// byteLength. The size is reported both through the request's pointer and in the result, and the
// two must agree.
std::uint32_t nextUpload(VeskRuntimeHandle* handle, const VeskRuntimeNextUploadChunkRequestV2* request,
                         VeskRuntimeNextUploadChunkResultV2* result) {
    WorkScript& script = workScript();
    if (script.uploads <= 0) return vesk_runtime_handle_next_upload_chunk_v2(handle, request, result);
    ++script.uploadHandouts;
    const QByteArray bytes = scriptedUploadBytes();
    std::memcpy(request->ciphertext, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    *request->ciphertextSize = static_cast<std::uint64_t>(bytes.size());
    result->status = VESK_RUNTIME_UPLOAD_CHUNK_READY;
    result->plan = 1;
    result->transferGeneration = 2;
    result->byteLength = kScriptedUploadPlaintext;
    result->ciphertextSize = static_cast<std::uint64_t>(bytes.size());
    result->chunkCount = 1;
    result->chunkIndex = 0;
    result->transferIdLength = putWorkText(result->transferId, kScriptedUploadTransfer);
    result->attemptIdLength = putWorkText(result->attemptId, kWorkAttachment);
    // The hash of the bytes just copied, so the identity matches both the request body and the
    // reply the tests build from the same bytes.
    result->ciphertextIdentityLength = putWorkText(result->ciphertextIdentity, lowerHexSha256(bytes).toStdString());
    result->storageKeyLength = putWorkText(result->storageKey, "transfer/chunk-0");
    result->deviceIdLength = putWorkText(result->deviceId, kWorkDevice);
    result->uploadToken = 5;
    return 0;
}

// A chunk the service already had counts as done, just like a newly stored one. With any other
// outcome uploads keeps its value and the chunk comes round again.
std::uint32_t recordUpload(VeskRuntimeHandle*, const VeskRuntimeRecordChunkUploadRequestV2* request,
                           VeskRuntimeRecordChunkUploadResultV1* result) {
    WorkScript& script = workScript();
    script.recordedUploads.append(request->outcome);
    const bool stored = request->outcome == static_cast<std::uint32_t>(ChunkUploadResult::Kind::Stored) ||
                        request->outcome == static_cast<std::uint32_t>(ChunkUploadResult::Kind::AlreadyStored);
    if (stored) --script.uploads;
    result->status = stored ? VESK_RUNTIME_RECORD_UPLOAD_RECORDED : VESK_RUNTIME_RECORD_UPLOAD_WAITING;
    return 0;
}

// The question stays pending until a decision is applied, so each unanswered attempt gets the same
// one again.
std::uint32_t nextReuse(VeskRuntimeHandle* handle, const VeskRuntimeNextReuseDecisionRequestV1* request,
                        VeskRuntimeNextReuseDecisionResultV1* result) {
    if (!workScript().reusePending) return vesk_runtime_handle_next_reuse_decision_v1(handle, request, result);
    result->status = 1;
    result->transferIdLength = putWorkText(result->transferId, kScriptedReuseTransfer);
    result->transferGeneration = 4;
    result->plaintextSize = kScriptedUploadPlaintext;
    result->chunkCount = 1;
    result->protocolVersion = 1;
    putWorkText(result->reuseIdentity, std::string(64, 'e'));
    putWorkText(result->attachmentId, kWorkAttachment);
    return 0;
}

// Any decision settles the question, whether reuse or upload, so one script gives one entry in
// appliedDecisions.
std::uint32_t applyReuse(VeskRuntimeHandle*, const VeskRuntimeApplyAttachmentReuseDecisionRequestV1* request,
                         VeskRuntimeApplyAttachmentReuseDecisionResultV1* result) {
    WorkScript& script = workScript();
    script.appliedDecisions.append(request->decision);
    script.reusePending = false;
    result->status = 1;
    return 0;
}

// One entry serves several operations. While queueable is above 0, anything but the queue
// operation is answered with a route named after the next attachment, route-1 while queued is 0.
// Only the queue operation moves one from queueable to queued.
std::uint32_t accountAttachment(VeskRuntimeHandle* handle, const VeskRuntimeAccountAttachmentRequestV2* request,
                                VeskRuntimeAccountAttachmentResultV2* result) {
    WorkScript& script = workScript();
    if (script.queueable <= 0) return vesk_runtime_handle_account_attachment_v2(handle, request, result);
    result->generation = request->generation;
    result->status = VESK_RUNTIME_ACCOUNT_OK;
    if (request->operation != VESK_RUNTIME_ATTACHMENT_QUEUE) {
        result->routeGeneration = 1;
        putWorkText(result->transferId, "route-" + std::to_string(script.queued + 1));
        return 0;
    }
    --script.queueable;
    ++script.queued;
    result->outbound.kind = VESK_RUNTIME_OUTBOUND_ATTACHMENT;
    result->outbound.status = VESK_RUNTIME_ACCOUNT_OK;
    // queued has already been raised, so the first id ends in 1. The prefix leaves room for a
    // single digit: above 9 the text would be longer than a UUID.
    putWorkText(result->outbound.messageId, "0f0f0f0f-0000-4000-8000-00000000000" + std::to_string(script.queued));
    return 0;
}

}  // namespace

// Created on first use and then shared by the entries and the tests, so what a test sets is what
// the next call reads.
WorkScript& workScript() {
    static WorkScript script;
    return script;
}

RuntimeEntries scriptedWorkEntries() {
    RuntimeEntries entries;
    entries.advanceAttachmentDownloadV1 = &advance;
    entries.recordAttachmentDownloadV1 = &recordDownload;
    entries.nextUploadChunkV2 = &nextUpload;
    entries.recordChunkUploadV2 = &recordUpload;
    entries.nextReuseDecisionV1 = &nextReuse;
    entries.applyAttachmentReuseDecisionV1 = &applyReuse;
    entries.accountAttachmentV2 = &accountAttachment;
    return entries;
}

// Gives the same bytes on every call, which the entry and the tests rely on when each computes the
// hash. The length is that of the encrypted chunk 0 for 1000 bytes of plaintext.
QByteArray scriptedUploadBytes() {
    return chunkBytes(static_cast<qsizetype>(encryptedChunkLength(kScriptedUploadPlaintext, 0)), 'u');
}

}  // namespace vesk::kit::testing
