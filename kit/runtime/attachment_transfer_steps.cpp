// The attachment transfer steps of the facade: one versioned entry per step (accountAttachment
// and cleanupAttachments run two or more), each answer checked before anything of it is used.
#include "kit/runtime/attachment_transfer_steps.h"

#include "kit/attachment/attachment_records.h"
#include "kit/limits.h"
#include "kit/runtime/attachment_answer_text.h"
#include "kit/runtime/request_texts.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_call_frame.h"
#include "kit/runtime/runtime_text.h"
#include "kit/http/value_checks.h"

#include "windows/attachment_storage.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vesk::kit {
namespace {

// Request and result versions are chosen separately: recordChunkUpload sends a version 2 request
// and reads a version 1 result.
constexpr std::uint32_t kTransferStructV1 = 1;
constexpr std::uint32_t kTransferStructV2 = 2;
// The terminal states cleanupAttachments accepts for a transfer whose files are to be removed; a
// due entry in another state counts as a malformed answer and deletes nothing.
constexpr std::uint32_t kCleanupStates[] = {7, 8, 14, 15};

// Account attachment statuses (the account statuses plus one).
constexpr std::uint32_t kAccountOk = VESK_RUNTIME_ACCOUNT_OK;
constexpr std::uint32_t kAccountNotFound = VESK_RUNTIME_ACCOUNT_NOT_FOUND;
constexpr std::uint32_t kAccountStale = VESK_RUNTIME_ACCOUNT_STALE_GENERATION;

// Checks the texts before they are turned into UTF-8: an unpaired surrogate has no UTF-8 form, so
// such a text could not reach the runtime unchanged. The metadata is raw bytes and is limited by
// size alone.
bool isRouteText(const OutboundAttachmentRoute& route) {
    for (const QString* text : {&route.transferId, &route.chatId, &route.senderId, &route.senderNumber,
                                &route.senderDevice, &route.recipientNumber, &route.createdAt, &route.replyId}) {
        if (!isValidUtf16(*text)) return false;
    }
    return route.metadata.size() <= VESK_RUNTIME_ACCOUNT_METADATA_MAX;
}

// The step outcome of a download record or an assembly.
RuntimeResult<AttachmentStep> transitionStep(std::uint32_t status) {
    using Result = RuntimeResult<AttachmentStep>;
    // Ranges fold the runtime's finer states into steps: 3 gives Proceed, 8 gives Idle, while 0 or
    // 12 matches no line and ends as a failed call rather than a guessed step.
    if (status >= 1 && status <= 6) return Result::success(AttachmentStep::Proceed);
    if (status == 7 || status == 8) return Result::success(AttachmentStep::Idle);
    if (status == 9) return Result::success(AttachmentStep::RetryLater);
    if (status == 10) return Result::success(AttachmentStep::Stale);
    if (status == 11) return Result::success(AttachmentStep::Failed);
    return Result::failed(runtime_call::unexpectedStatus(status));
}

// Builds the chunk to fetch from the answer's counted fields. An unreadable text or a record that
// breaks the chunk rules yields none, which the caller reports as a malformed answer.
std::optional<AttachmentDownloadChunk> downloadChunkOf(const VeskRuntimeAdvanceAttachmentDownloadResultV1& r) {
    const std::optional<QString> transferId = statedAnswerText(r.transferId, r.transferIdLength);
    const std::optional<QString> attemptId = statedAnswerText(r.attemptId, r.attemptIdLength);
    const std::optional<QString> deviceId = statedAnswerText(r.deviceId, r.deviceIdLength);
    if (!transferId || !attemptId || !deviceId) return std::nullopt;
    // Filled by position, so this list must follow the member order of the struct. The attempt id
    // returns to the runtime later as the chunk's attachmentId, in recordAttachmentDownload.
    AttachmentDownloadChunk chunk{*transferId, *attemptId, *deviceId, r.transferGeneration, r.chunkIndex};
    if (!isValidDownloadChunk(chunk)) return std::nullopt;
    return chunk;
}

// Translates the runtime's field names into the facade's, and recordChunkUpload translates them
// back: uploadToken is uploadAttempt, transferGeneration is attemptGeneration, byteLength is
// plaintextSize and plan is protocolVersion. A change to one side of this mapping needs the same
// change on the other.
std::optional<AttachmentUploadChunk> uploadChunkOf(const VeskRuntimeNextUploadChunkResultV2& r, QByteArray bytes) {
    const std::optional<QString> transferId = statedAnswerText(r.transferId, r.transferIdLength);
    const std::optional<QString> attemptId = statedAnswerText(r.attemptId, r.attemptIdLength);
    const std::optional<QString> identity = statedAnswerText(r.ciphertextIdentity, r.ciphertextIdentityLength);
    const std::optional<QString> storageKey = statedAnswerText(r.storageKey, r.storageKeyLength);
    const std::optional<QString> deviceId = statedAnswerText(r.deviceId, r.deviceIdLength);
    if (!transferId || !attemptId || !identity || !storageKey || !deviceId) return std::nullopt;
    AttachmentUploadChunk chunk;
    chunk.transferId = *transferId;
    chunk.attachmentId = *attemptId;
    chunk.ciphertextSha256 = *identity;
    chunk.storageKey = *storageKey;
    chunk.deviceId = *deviceId;
    chunk.uploadAttempt = r.uploadToken;
    chunk.attemptGeneration = r.transferGeneration;
    chunk.plaintextSize = r.byteLength;
    chunk.protocolVersion = r.plan;
    chunk.chunkCount = r.chunkCount;
    chunk.chunkIndex = r.chunkIndex;
    chunk.bytes = std::move(bytes);
    // Checked once the record is complete, encrypted bytes included, so no partly filled chunk
    // leaves this function.
    if (!isValidUploadChunk(chunk)) return std::nullopt;
    return chunk;
}

std::optional<AttachmentReuseDecision> reuseDecisionOf(const VeskRuntimeNextReuseDecisionResultV1& r) {
    // Only the transfer id has a stated length; the two identities below are read from their whole
    // arrays by fixedArrayText.
    const std::optional<QString> transferId = statedAnswerText(r.transferId, r.transferIdLength);
    const std::optional<QString> reuseIdentity = fixedArrayText(r.reuseIdentity, sizeof r.reuseIdentity);
    const std::optional<QString> attachmentId = fixedArrayText(r.attachmentId, sizeof r.attachmentId);
    if (!transferId || !reuseIdentity || !attachmentId) return std::nullopt;
    AttachmentReuseDecision decision{*transferId, r.transferGeneration,
                                     {*reuseIdentity, *attachmentId, r.protocolVersion, r.chunkCount, r.plaintextSize}};
    if (!isValidReuseDecision(decision)) return std::nullopt;
    return decision;
}

// The queued account message of an attachment: kind 2, status 1, no submission, a message id.
bool isQueuedAttachmentRecord(const VeskRuntimeAccountOutboundResultV3& record) {
    // Guards against taking some other outbound record for the attachment's message;
    // accountAttachment treats a mismatch in any of these fields as malformed and leaves its
    // cursor before the route.
    const std::optional<QString> messageId = fixedArrayText(record.messageId, sizeof record.messageId);
    return record.kind == VESK_RUNTIME_OUTBOUND_ATTACHMENT && record.status == kAccountOk &&
           record.hasSubmission == 0 && record.submissionLength == 0 && messageId && isUuidText(*messageId);
}

// One entry that takes only the caller's generation: its return code and its result.
template <typename ResultStruct, typename Entry>
std::pair<std::uint32_t, ResultStruct> callWithGeneration(Entry entry, VeskRuntimeHandle* handle,
                                                          RuntimeGeneration generation) {
    // The request type is fixed, so this helper suits only entries that take this generation
    // request. The caller checks the generation beforehand.
    auto request = runtime_call::framed<VeskRuntimeAttachmentGenerationRequestV1>(kTransferStructV1);
    request.generation = generation.value;
    auto result = runtime_call::framed<ResultStruct>(kTransferStructV1);
    const std::uint32_t returned = entry(handle, &request, &result);
    // The result is handed back even when the entry failed, so callers must look at the return
    // code before reading the struct.
    return {returned, result};
}

}  // namespace

// Kept apart from the entry call, so it works from plain values alone. A Proceed step does not
// promise a chunk: status 1 brings one and status 2 does not, so a caller has to test the chunk
// itself.
RuntimeResult<DownloadStep> readAdvanceDownloadResult(std::uint32_t returned,
                                                      const VeskRuntimeAdvanceAttachmentDownloadResultV1& result) {
    using Result = RuntimeResult<DownloadStep>;
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    switch (result.status) {
    case 1: {
        std::optional<AttachmentDownloadChunk> chunk = downloadChunkOf(result);
        // A status of 1 with unusable fields fails the call; returning Proceed without the chunk
        // would look the same as status 2.
        if (!chunk) return Result::failed(runtime_call::malformedAnswer(result.status));
        return Result::success(DownloadStep{AttachmentStep::Proceed, std::move(chunk)});
    }
    case 2: return Result::success(DownloadStep{AttachmentStep::Proceed, std::nullopt});
    case 3:
    case 6: return Result::success(DownloadStep{AttachmentStep::Idle, std::nullopt});
    case 4: return Result::success(DownloadStep{AttachmentStep::RetryLater, std::nullopt});
    case 5: return Result::success(DownloadStep{AttachmentStep::Stale, std::nullopt});
    // A storage failure: tried again on a later pass, never taken as progress.
    case 7: return Result::success(DownloadStep{AttachmentStep::Failed, std::nullopt});
    default: return Result::failed(runtime_call::unexpectedStatus(result.status));
    }
}

// Takes the buffer by value so the chunk can keep the same allocation instead of copying the
// encrypted bytes.
RuntimeResult<UploadStep> readNextUploadResult(std::uint32_t returned, const VeskRuntimeNextUploadChunkResultV2& result,
                                               QByteArray buffer, std::uint64_t written) {
    using Result = RuntimeResult<UploadStep>;
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    switch (result.status) {
    case VESK_RUNTIME_UPLOAD_CHUNK_READY: {
        // The count written through the pointer and the size stated in the result must agree. With
        // a 100-byte buffer, 90 written and 80 stated is malformed, and so is 101 written, which
        // would make the truncation below meaningless.
        if (written > static_cast<std::uint64_t>(buffer.size()) || written != result.ciphertextSize) {
            return Result::failed(runtime_call::malformedAnswer(result.status));
        }
        // Cuts off the tail the runtime did not fill; the buffer was allocated uninitialized, so
        // without this the chunk would carry stray bytes.
        buffer.truncate(static_cast<qsizetype>(written));
        std::optional<AttachmentUploadChunk> chunk = uploadChunkOf(result, std::move(buffer));
        if (!chunk) return Result::failed(runtime_call::malformedAnswer(result.status));
        return Result::success(UploadStep{AttachmentStep::Proceed, std::move(chunk)});
    }
    // Proceed without a chunk: there is nothing left to send, yet the transfer may move on. Idle
    // is kept for the cases where nothing can be done now.
    case VESK_RUNTIME_UPLOAD_ALL_UPLOADED: return Result::success(UploadStep{AttachmentStep::Proceed, std::nullopt});
    case VESK_RUNTIME_UPLOAD_NOTHING_NOW:
    case VESK_RUNTIME_UPLOAD_NOT_ALLOWED: return Result::success(UploadStep{AttachmentStep::Idle, std::nullopt});
    case VESK_RUNTIME_UPLOAD_WAITING: return Result::success(UploadStep{AttachmentStep::RetryLater, std::nullopt});
    case VESK_RUNTIME_UPLOAD_STALE_GENERATION: return Result::success(UploadStep{AttachmentStep::Stale, std::nullopt});
    case VESK_RUNTIME_UPLOAD_FAILED: return Result::success(UploadStep{AttachmentStep::Failed, std::nullopt});
    default: return Result::failed(runtime_call::unexpectedStatus(result.status));
    }
}

// Its result has no step value, so the outcomes are spread differently from the other readers: an
// empty success means no decision is waiting, and a stale generation becomes a failure.
RuntimeResult<std::optional<AttachmentReuseDecision>> readReuseDecisionResult(
    std::uint32_t returned, const VeskRuntimeNextReuseDecisionResultV1& result) {
    using Result = RuntimeResult<std::optional<AttachmentReuseDecision>>;
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    switch (result.status) {
    case 1: {
        std::optional<AttachmentReuseDecision> decision = reuseDecisionOf(result);
        if (!decision) return Result::failed(runtime_call::malformedAnswer(result.status));
        return Result::success(std::move(decision));
    }
    case 2: return Result::success(std::nullopt);
    case 3: return Result::failed(runtime_call::staleGeneration());
    default: return Result::failed(runtime_call::unexpectedStatus(result.status));
    }
}

// Offers a new outbound attachment to the runtime in one call, with the route nested in the
// prepare request. Success here means that the runtime gave a well-formed answer; whether the
// attachment was prepared is told by the status in the returned admission, which the caller must
// still read.
RuntimeResult<AttachmentAdmission> Runtime::admitAccountAttachment(const OutboundAttachmentRoute& route,
                                                                   const QString& sourcePath, std::uint64_t sourceSize,
                                                                   const QString& sourceIdentity,
                                                                   const std::optional<AttachmentReuseRequest>& material,
                                                                   RuntimeGeneration generation) {
    using Result = RuntimeResult<AttachmentAdmission>;
    // Tested before the arguments, so a call without a runtime reports that rather than invalid
    // input.
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    if (!isRouteText(route) || !isValidUtf16(sourcePath) || !isValidUtf16(sourceIdentity) ||
        (material && !isValidReuseRequest(*material))) {
        return Result::failed(runtime_call::invalidInput());
    }
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    // Has to live until the entry has returned, because the request holds views of these texts and
    // not the texts themselves.
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimePrepareAccountAttachmentRequestV2>(kTransferStructV2);
    // Reuse material takes precedence over a source identity, and the plain file is the fallback.
    // A call that carries both material and an identity therefore prepares from the material,
    // though the identity is still sent along.
    request.mode = material                     ? VESK_RUNTIME_PREPARE_FROM_REUSE_MATERIAL
                   : !sourceIdentity.isEmpty() ? VESK_RUNTIME_PREPARE_FROM_MEDIA_CACHE
                                               : VESK_RUNTIME_PREPARE_FROM_FILE;
    VeskRuntimeAccountAttachmentRequestV2& nested = request.route;
    // The nested route is a versioned struct with a header of its own, set here in addition to the
    // outer one.
    nested.size = sizeof nested;
    nested.version = kTransferStructV2;
    nested.operation = VESK_RUNTIME_ATTACHMENT_BIND;
    // The route's generation is the caller's: the runtime refuses any other.
    nested.generation = generation.value;
    nested.routeGeneration = generation.value;
    nested.transferId = texts.text(route.transferId);
    // The transfer id is also sent as the client's intent id, so the two are equal for attachments
    // admitted here.
    nested.clientIntentId = texts.text(route.transferId);
    nested.chatId = texts.text(route.chatId);
    nested.senderUserId = texts.text(route.senderId);
    nested.senderSecurityAccountId = texts.text(route.senderNumber);
    nested.intentReferenceId = texts.text(route.senderDevice);
    nested.recipientSecurityAccountId = texts.text(route.recipientNumber);
    nested.optionalReferenceId = texts.text(route.replyId);
    nested.createdAt = texts.text(route.createdAt);
    nested.metadata = texts.bytes(route.metadata);
    request.byteLength = sourceSize;
    request.sourcePath = texts.text(sourcePath);
    request.sourceIdentity = texts.text(sourceIdentity);
    // Without material these fields keep the values the framed request started with.
    if (material) {
        request.reuseIdentity = texts.text(material->reuseIdentity);
        request.attachmentId = texts.text(material->attachmentId);
        request.reuseDecision = VESK_RUNTIME_REUSE_DECISION_NOT_ASKED;
    }
    auto result = runtime_call::framed<VeskRuntimePrepareAccountAttachmentResultV2>(kTransferStructV2);
    const std::uint32_t returned = entries_.prepareAccountAttachmentV2(handle_, &request, &result);
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    const std::uint32_t status = result.outcome.status;
    // The flag is a number in the C struct, so anything but 0 or 1 is rejected instead of being
    // read as true. Statuses outside the prepare range are rejected with it.
    if (result.durableSource > 1 || !runtime_call::statusWithin(status, VESK_RUNTIME_PREPARE_PREPARED,
                                                                 VESK_RUNTIME_PREPARE_MEDIA_CACHE_MISS)) {
        return Result::failed(runtime_call::malformedAnswer(status));
    }
    // A refusal inside the range, such as a media cache miss, is still a successful call and
    // travels on as its number.
    return Result::success(AttachmentAdmission{status, result.durableSource == 1});
}

// Walks the pending routes in transfer id order, starting after the cursor, and queues the first
// one the runtime accepts. The cursor is both input and output: the caller passes the same string
// on each call, and it moves forward over routes that were queued or could not be processed.
RuntimeResult<AccountAttachmentPass> Runtime::accountAttachment(QString& cursor, RuntimeGeneration generation) {
    using Result = RuntimeResult<AccountAttachmentPass>;
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    if (!isValidUtf16(cursor) || cursor.toUtf8().size() > kAttachmentRouteTransferIdMaxBytes) {
        return Result::failed(runtime_call::invalidInput());
    }
    // Remembered now because the cursor changes in the loop, and the end of the list is judged by
    // where this call started.
    const bool cursorGiven = !cursor.isEmpty();
    bool moved = false;
    // One result block serves both calls of a round, so anything needed from the listing has to be
    // copied out before the queue call.
    auto result = runtime_call::framedOnHeap<VeskRuntimeAccountAttachmentResultV2>(kTransferStructV2);
    // Counts only routes that were passed over; the other outcomes return from inside the loop.
    // The limit bounds the work of a call when many routes cannot be processed.
    for (int examined = 0; examined < kAccountAttachmentRoutesPerCall;) {
        // A named copy, since the request only holds a view of it during the call and the order
        // check below compares against it.
        const QByteArray after = cursor.toUtf8();
        auto pending = runtime_call::framed<VeskRuntimeAccountAttachmentRequestV2>(kTransferStructV2);
        pending.operation = VESK_RUNTIME_ATTACHMENT_PENDING;
        pending.generation = generation.value;
        pending.afterTransferId = runtimeTextView(after);
        // Reset before each call so that fields left from the previous answer cannot be taken for
        // this one's.
        runtime_call::fillHeader(*result, kTransferStructV2);
        std::uint32_t returned = entries_.accountAttachmentV2(handle_, &pending, result.get());
        if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
        if (result->status == kAccountStale) return Result::success(AccountAttachmentPass::Stale);
        if (result->status == kAccountNotFound) {
            // The end of the list: clearing the cursor makes the next call start from the
            // beginning, so skipped routes get another turn.
            cursor.clear();
            // NothingPending needs a walk from the very start that passed no route. If the call
            // began after a cursor, earlier routes may still wait, so it reports Examined; the
            // next call starts at the front and can then answer NothingPending.
            return Result::success(moved || cursorGiven ? AccountAttachmentPass::Examined
                                                        : AccountAttachmentPass::NothingPending);
        }
        if (result->status != kAccountOk) return Result::failed(runtime_call::unexpectedStatus(result->status));
        const std::optional<QString> listed = fixedArrayText(result->transferId, sizeof result->transferId);
        // The id must sort strictly after the cursor, compared as UTF-8 bytes. This is what
        // guarantees progress: after a cursor of "b", another "b" or an "a" is malformed, whereas
        // accepting it could make the walk visit the same routes again.
        if (!listed || listed->isEmpty() || listed->toUtf8().size() > kAttachmentRouteTransferIdMaxBytes ||
            result->routeGeneration == 0 || result->generation != generation.value ||
            !(listed->toUtf8() > after)) {
            return Result::failed(runtime_call::malformedAnswer(result->status));
        }
        // Taken from the decoded copy, because the result block it came from is cleared before the
        // queue call.
        const QByteArray transferId = listed->toUtf8();
        auto queue = runtime_call::framed<VeskRuntimeAccountAttachmentRequestV2>(kTransferStructV2);
        queue.operation = VESK_RUNTIME_ATTACHMENT_QUEUE;
        queue.generation = generation.value;
        queue.transferId = runtimeTextView(transferId);
        runtime_call::fillHeader(*result, kTransferStructV2);
        returned = entries_.accountAttachmentV2(handle_, &queue, result.get());
        if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
        const std::uint32_t status = result->status;
        if (status == kAccountStale) return Result::success(AccountAttachmentPass::Stale);
        if (status == kAccountOk) {
            if (!isQueuedAttachmentRecord(result->outbound)) return Result::failed(runtime_call::malformedAnswer(status));
            // Moved only after the record has been checked. At most one route is queued per call,
            // and the next call continues behind it.
            cursor = *listed;
            return Result::success(AccountAttachmentPass::Queued);
        }
        // Answers that concern this route alone, so the walk may go on to the next. OK and stale
        // have returned above; a number outside these ranges, such as 0, fails the call with the
        // cursor still before the route.
        const bool unprocessable = (status >= 2 && status <= 8) || status == 10 || status == 11;
        if (!unprocessable) return Result::failed(runtime_call::malformedAnswer(status));
        // Stepping past the route keeps one that cannot be processed from blocking those behind
        // it.
        cursor = *listed;
        moved = true;
        ++examined;
    }
    // The limit was reached before the end of the list; the cursor keeps its place for the next
    // call.
    return Result::success(AccountAttachmentPass::Examined);
}

// Only names the chunk to fetch. The caller does the download and reports it through
// recordAttachmentDownload with the same chunk.
RuntimeResult<DownloadStep> Runtime::nextDownloadChunk(RuntimeGeneration generation) {
    using Result = RuntimeResult<DownloadStep>;
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    const auto [returned, result] =
        callWithGeneration<VeskRuntimeAdvanceAttachmentDownloadResultV1>(entries_.advanceAttachmentDownloadV1, handle_, generation);
    return readAdvanceDownloadResult(returned, result);
}

// Reports how a download ended, including failed ones, which may bring no bytes but a code text.
// The runtime's answer then decides the next step.
RuntimeResult<AttachmentStep> Runtime::recordAttachmentDownload(const AttachmentDownloadChunk& chunk,
                                                                const ChunkDownloadResult& downloaded,
                                                                RuntimeGeneration generation) {
    using Result = RuntimeResult<AttachmentStep>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    // The size limit is inclusive: a body of exactly the largest encrypted chunk passes, one byte
    // more is invalid input and does not reach the runtime.
    if (!isValidDownloadChunk(chunk) || !isValidUtf16(downloaded.code) ||
        static_cast<std::uint64_t>(downloaded.bytes.size()) > kAttachmentEncryptedChunkBytes) {
        return Result::failed(runtime_call::invalidInput());
    }
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeRecordAttachmentDownloadRequestV1>(kTransferStructV1);
    request.generation = generation.value;
    request.transferGeneration = chunk.transferGeneration;
    request.chunkIndex = chunk.chunkIndex;
    // The enum value is sent as its number, so the numbering of the download kinds is part of the
    // agreement with the runtime. The same holds for the upload kinds in recordChunkUpload.
    request.outcome = static_cast<std::uint32_t>(downloaded.kind);
    request.transferId = texts.text(chunk.transferId);
    request.attemptId = texts.text(chunk.attachmentId);
    // Points straight into the caller's bytes without a copy; the reference parameter keeps them
    // in place during the call.
    request.ciphertext = reinterpret_cast<const std::uint8_t*>(downloaded.bytes.constData());
    request.ciphertextLength = static_cast<std::uint64_t>(downloaded.bytes.size());
    // An empty QByteArray still returns a non-null pointer, so the absence of data is made
    // explicit as null with length 0.
    if (downloaded.bytes.isEmpty()) request.ciphertext = nullptr;
    request.errorText = texts.text(downloaded.code);
    auto result = runtime_call::framed<VeskRuntimeRecordAttachmentDownloadResultV1>(kTransferStructV1);
    const std::uint32_t returned = entries_.recordAttachmentDownloadV1(handle_, &request, &result);
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    return transitionStep(result.status);
}

// Fetches the next encrypted chunk into a buffer owned here. Sending it is the caller's part, and
// recordChunkUpload then reports the result with the same chunk.
RuntimeResult<UploadStep> Runtime::nextUploadChunk(RuntimeGeneration generation) {
    using Result = RuntimeResult<UploadStep>;
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    // Allocated once at the largest encrypted chunk, shrunk to the chunk written.
    QByteArray buffer(static_cast<qsizetype>(kAttachmentEncryptedChunkBytes), Qt::Uninitialized);
    // Starts at 0, so if the entry claims a chunk of nonzero size but leaves the count alone, the
    // comparison in readNextUploadResult fails.
    std::uint64_t written = 0;
    auto request = runtime_call::framed<VeskRuntimeNextUploadChunkRequestV2>(kTransferStructV2);
    request.generation = generation.value;
    // The runtime writes through this pointer, so the buffer must not be resized or moved until
    // the entry has returned.
    request.ciphertext = reinterpret_cast<std::uint8_t*>(buffer.data());
    request.ciphertextCapacity = kAttachmentEncryptedChunkBytes;
    request.ciphertextSize = &written;
    auto result = runtime_call::framed<VeskRuntimeNextUploadChunkResultV2>(kTransferStructV2);
    const std::uint32_t returned = entries_.nextUploadChunkV2(handle_, &request, &result);
    return readNextUploadResult(returned, result, std::move(buffer), written);
}

// Sends back the identifying fields of the chunk together with the receipt of the upload, so the
// runtime can match the report to the chunk it handed out.
RuntimeResult<AttachmentStep> Runtime::recordChunkUpload(const AttachmentUploadChunk& chunk,
                                                         const ChunkUploadResult& uploaded,
                                                         RuntimeGeneration generation) {
    using Result = RuntimeResult<AttachmentStep>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    // A negative receipt length is refused here because the unsigned conversion below would turn
    // -1 into 18446744073709551615.
    if (!hasValidUploadFields(chunk) || !isValidUtf16(uploaded.ciphertextIdentity) || !isValidUtf16(uploaded.code) ||
        uploaded.byteLength < 0) {
        return Result::failed(runtime_call::invalidInput());
    }
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeRecordChunkUploadRequestV2>(kTransferStructV2);
    request.generation = generation.value;
    request.transferGeneration = chunk.attemptGeneration;
    request.byteLength = chunk.plaintextSize;
    // Measured from the chunk's own bytes, which are not sent again; a caller that empties them
    // before reporting would state a size of 0.
    request.ciphertextSize = static_cast<std::uint64_t>(chunk.bytes.size());
    request.receiptByteLength = static_cast<std::uint64_t>(uploaded.byteLength);
    request.plan = chunk.protocolVersion;
    request.chunkCount = chunk.chunkCount;
    request.chunkIndex = chunk.chunkIndex;
    request.outcome = static_cast<std::uint32_t>(uploaded.kind);
    request.transferId = texts.text(chunk.transferId);
    request.attemptId = texts.text(chunk.attachmentId);
    request.ciphertextIdentity = texts.text(chunk.ciphertextSha256);
    request.storageKey = texts.text(chunk.storageKey);
    request.receipt = texts.text(uploaded.ciphertextIdentity);
    request.errorText = texts.text(uploaded.code);
    request.uploadToken = chunk.uploadAttempt;
    auto result = runtime_call::framed<VeskRuntimeRecordChunkUploadResultV1>(kTransferStructV1);
    const std::uint32_t returned = entries_.recordChunkUploadV2(handle_, &request, &result);
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    switch (result.status) {
    case VESK_RUNTIME_RECORD_UPLOAD_RECORDED:
    // Reporting the same upload twice counts as progress, so a repeated report does not stop the
    // transfer.
    case VESK_RUNTIME_RECORD_UPLOAD_ALREADY_UPLOADED: return Result::success(AttachmentStep::Proceed);
    case VESK_RUNTIME_RECORD_UPLOAD_NOT_CURRENT: return Result::success(AttachmentStep::Idle);
    case VESK_RUNTIME_RECORD_UPLOAD_WAITING: return Result::success(AttachmentStep::RetryLater);
    case VESK_RUNTIME_RECORD_UPLOAD_STALE_GENERATION: return Result::success(AttachmentStep::Stale);
    case VESK_RUNTIME_RECORD_UPLOAD_FAILED: return Result::success(AttachmentStep::Failed);
    default: return Result::failed(runtime_call::unexpectedStatus(result.status));
    }
}

// An empty optional is a normal answer here; a decision that is returned should be settled through
// applyReuseDecision.
RuntimeResult<std::optional<AttachmentReuseDecision>> Runtime::nextReuseDecision(RuntimeGeneration generation) {
    using Result = RuntimeResult<std::optional<AttachmentReuseDecision>>;
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    const auto [returned, result] =
        callWithGeneration<VeskRuntimeNextReuseDecisionResultV1>(entries_.nextReuseDecisionV1, handle_, generation);
    return readReuseDecisionResult(returned, result);
}

// Passes on the answer to a decision from nextReuseDecision. Only the transfer id and its
// generation identify it; the reuse material is validated but not sent back.
RuntimeResult<AttachmentStep> Runtime::applyReuseDecision(const AttachmentReuseDecision& decision,
                                                          ReuseInitOutcome outcome, RuntimeGeneration generation) {
    using Result = RuntimeResult<AttachmentStep>;
    if (handle_ == nullptr) return Result::failed(runtime_call::noRuntime());
    if (!isValidReuseDecision(decision)) return Result::failed(runtime_call::invalidInput());
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    RequestTexts texts;
    auto request = runtime_call::framed<VeskRuntimeApplyAttachmentReuseDecisionRequestV1>(kTransferStructV1);
    request.generation = generation.value;
    request.transferGeneration = decision.transferGeneration;
    // Only ReuseAvailable leads to reuse. Any other outcome chooses a normal upload, so an
    // uncertain answer costs a transfer rather than relying on content that may not be there.
    request.decision = outcome == ReuseInitOutcome::ReuseAvailable ? VESK_RUNTIME_REUSE_DECISION_REUSE
                                                                   : VESK_RUNTIME_REUSE_DECISION_UPLOAD;
    request.transferId = texts.text(decision.transferId);
    auto result = runtime_call::framed<VeskRuntimeApplyAttachmentReuseDecisionResultV1>(kTransferStructV1);
    const std::uint32_t returned = entries_.applyAttachmentReuseDecisionV1(handle_, &request, &result);
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    switch (result.status) {
    case 1: return Result::success(AttachmentStep::Proceed);
    case 2: return Result::success(AttachmentStep::Idle);
    case 3: return Result::success(AttachmentStep::Stale);
    default: return Result::failed(runtime_call::unexpectedStatus(result.status));
    }
}

// Resumes an interrupted preparation by one step. The chunk index of the answer is checked but not
// returned, so the caller learns only how to go on.
RuntimeResult<AttachmentStep> Runtime::recoverAttachmentPrepare(RuntimeGeneration generation) {
    using Result = RuntimeResult<AttachmentStep>;
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    const auto [returned, result] =
        callWithGeneration<VeskRuntimeRecoverAttachmentPrepareResultV1>(entries_.recoverAttachmentPrepareV1, handle_, generation);
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    switch (result.status) {
    case 1:
        // Status 1 speaks of a particular chunk, so the index must be marked present and lie below
        // the maximum count; an index equal to the count is already out of range.
        if (result.chunkIndex >= kAttachmentMaxChunkCount || result.chunkIndexPresent != 1) {
            return Result::failed(runtime_call::malformedAnswer(result.status));
        }
        return Result::success(AttachmentStep::Proceed);
    // These two also mean progress but make no statement about a chunk, so the index is not looked
    // at.
    case 2:
    case 8: return Result::success(AttachmentStep::Proceed);
    case 3: return Result::success(AttachmentStep::Idle);
    case 4: return Result::success(AttachmentStep::RetryLater);
    case 5: return Result::success(AttachmentStep::Stale);
    case 6: return Result::success(AttachmentStep::Failed);
    default: return Result::failed(runtime_call::unexpectedStatus(result.status));
    }
}

// Shares transitionStep with recordAttachmentDownload, so the status numbers of both entries must
// keep the same meaning.
RuntimeResult<AttachmentStep> Runtime::assembleAttachment(RuntimeGeneration generation) {
    using Result = RuntimeResult<AttachmentStep>;
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    const auto [returned, result] =
        callWithGeneration<VeskRuntimeAssembleAttachmentResultV1>(entries_.assembleAttachmentV1, handle_, generation);
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    return transitionStep(result.status);
}

// Cleans up at most one finished transfer per call, in a fixed order: ask which is due, delete its
// files, then confirm to the runtime. Confirming first could lose track of files that were not yet
// deleted.
RuntimeResult<AttachmentStep> Runtime::cleanupAttachments(RuntimeGeneration generation) {
    using Result = RuntimeResult<AttachmentStep>;
    if (auto failure = checkGeneration(generation)) return Result::failed(*failure);
    const auto [listed, due] =
        callWithGeneration<VeskRuntimeNextAttachmentCleanupResultV1>(entries_.nextAttachmentCleanupV1, handle_, generation);
    if (auto failure = runtime_call::returnFailure(listed)) return Result::failed(*failure);
    // Here 2 means that no cleanup is due and 3 that the generation is stale; neither touches the
    // storage.
    if (due.status == 2) return Result::success(AttachmentStep::Idle);
    if (due.status == 3) return Result::success(AttachmentStep::Stale);
    if (due.status != 1) return Result::failed(runtime_call::unexpectedStatus(due.status));
    // The explicit limit applies in addition to the field's capacity, whichever is smaller.
    const std::optional<QString> transferId =
        statedAnswerText(due.transferId, due.transferIdLength, kAttachmentRouteTransferIdMaxBytes);
    const bool terminal = std::find(std::begin(kCleanupStates), std::end(kCleanupStates), due.terminalState) !=
                          std::end(kCleanupStates);
    // Everything is checked before the deletion, because a wrong id or generation here would
    // remove another transfer's files.
    if (!transferId || transferId->isEmpty() || due.cleanupGeneration == 0 || !terminal) {
        return Result::failed(runtime_call::malformedAnswer(due.status));
    }
    // One UTF-8 copy serves the deletion and the confirmation, so both name the same transfer; it
    // must outlive the second call, which holds a view of it.
    const QByteArray transferIdBytes = transferId->toUtf8();
    // Without a storage, or when the files could not be removed, the confirmation is not sent and
    // the step asks for a later try.
    if (attachmentStorage_ == nullptr ||
        !attachmentStorage_->removeTransferFiles({transferIdBytes.toStdString(), due.cleanupGeneration})) {
        return Result::success(AttachmentStep::RetryLater);
    }
    auto complete = runtime_call::framed<VeskRuntimeCompleteAttachmentCleanupRequestV1>(kTransferStructV1);
    complete.generation = generation.value;
    // The generation and state are returned as listed, tying the confirmation to the cleanup that
    // was actually carried out.
    complete.cleanupGeneration = due.cleanupGeneration;
    complete.terminalState = due.terminalState;
    complete.transferId = runtimeTextView(transferIdBytes);
    auto result = runtime_call::framed<VeskRuntimeCompleteAttachmentCleanupResultV1>(kTransferStructV1);
    const std::uint32_t returned = entries_.completeAttachmentCleanupV1(handle_, &complete, &result);
    if (auto failure = runtime_call::returnFailure(returned)) return Result::failed(*failure);
    switch (result.status) {
    case 1: return Result::success(AttachmentStep::Proceed);
    // The files are already gone at this point, but the runtime did not accept the cleanup as
    // complete, so the step is left for a later pass.
    case 2:
    case 3:
    case 5: return Result::success(AttachmentStep::RetryLater);
    case 4: return Result::success(AttachmentStep::Stale);
    default: return Result::failed(runtime_call::malformedAnswer(result.status));
    }
}

}  // namespace vesk::kit
