// The download and clean-up entries: hand out the next chunk to fetch, record each fetch, assemble
// the plaintext, and name and confirm the files that may go. Requests are validated before the
// handle's attachment mutex is taken; the mutex is held only for the runtime call.
#include "handle/attachment_entries.h"

#include "core/enum_number.h"
#include "core/text_values.h"
#include "handle/attachment_requests.h"
#include "handle/c_views.h"

#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {
namespace {

// Ids handed to the client stop at 256 bytes while a confirmation accepts up to 1024, so an id
// given out by the next-cleanup body passes the length bound when it comes back.
constexpr std::uint64_t kDownloadTransferIdMax = 256;
constexpr std::uint64_t kCleanupTransferIdMax = 1024;
// Taken from the capacity of the result's field, so a device id that passes the check is copied
// whole instead of being cut by copyTextField.
constexpr std::size_t kDownloadDeviceIdMax = VESK_RUNTIME_ATTACHMENT_DEVICE_ID_CAPACITY;

using Lock = std::lock_guard<std::mutex>;

bool downloadTextWithin(std::string_view text, std::size_t minimum, std::size_t maximum) {
    return text.size() >= minimum && text.size() <= maximum;
}

// Shared by the record and assemble bodies, so both report an inbound answer in the same way.
// Parts the answer lacks leave their result fields as they were.
void writeTransition(const AttachmentInboundResult& answer, VeskRuntimeAttachmentTransitionResultV1& result) {
    result.status = transitionStatusOf(answer.status);
    if (answer.chunkIndex) {
        result.chunkIndex = *answer.chunkIndex;
        // The flag tells a real index 0 from no index at all.
        result.chunkIndexPresent = 1;
    }
    // The transfer and then its source are tested before the length is read, since either may be
    // absent.
    if (answer.transfer && answer.transfer->source) result.byteLength = answer.transfer->source->byteLength;
    writeReason(answer.reason, result.reason, result.reasonLength);
}

// The INT32_MAX test keeps a later cast to int32_t from changing the number: 2147483648 is refused
// here rather than turning negative in completeAttachmentCleanupBody.
bool isCleanupState(std::uint32_t state) {
    return state <= static_cast<std::uint32_t>(INT32_MAX) && isCleanupTerminalState(static_cast<std::int64_t>(state));
}

}  // namespace

// Writes the step's status and reason for every answer, but fills in the chunk's ids and numbers
// only when a chunk is due and both ids pass their bounds. The checks after the step may replace
// the status already written.
EntryReturn advanceAttachmentDownloadBody(AttachmentEntryContext& context,
                                          const VeskRuntimeAdvanceAttachmentDownloadRequestV1& request,
                                          VeskRuntimeAdvanceAttachmentDownloadResultV1& result) {
    AttachmentDownloadStepResult answer;
    {
        const Lock lock(context.attachmentMutex);
        answer = context.operations.advanceAttachmentDownload(request.generation);
    }
    result.status = advanceDownloadStatusOf(answer.status);
    writeReason(answer.reason, result.reason, result.reasonLength);
    if (answer.status != AttachmentDownloadStepStatus::kChunkDue || !answer.download) return EntryReturn::ran;

    const AttachmentChunkDownload& download = *answer.download;
    // Loaded only once a chunk is due and after the mutex is released, so the identity store is
    // not read under the attachment lock.
    const std::optional<DeviceIdentity> identity = context.identity.load();
    if (!identity) {
        result.status = numberOf(AdvanceDownloadEntryStatus::notAllowed);
        return EntryReturn::ran;
    }
    // Both ids are checked before either is copied, so a refused step does not leave one id filled
    // in and the other missing.
    if (!downloadTextWithin(download.transferId, 1, kDownloadTransferIdMax) ||
        !downloadTextWithin(identity->deviceId, 1, kDownloadDeviceIdMax)) {
        result.status = numberOf(AdvanceDownloadEntryStatus::unformed);
        return EntryReturn::ran;
    }
    // The attempt id is the attachment id written as lower-case hex, the form that
    // readRecordDownloadRequest parses back into bytes when the fetch is recorded.
    const std::string attemptId = lowerHexText(download.attachmentId);
    copyTextField(download.transferId, result.transferId, sizeof result.transferId, result.transferIdLength);
    copyTextField(attemptId, result.attemptId, sizeof result.attemptId, result.attemptIdLength);
    copyTextField(identity->deviceId, result.deviceId, sizeof result.deviceId, result.deviceIdLength);
    // This is the transfer's own generation, not the request.generation passed to the step; the
    // record request brings it back as transferGeneration.
    result.transferGeneration = download.generation;
    result.chunkIndex = download.chunkIndex;
    return EntryReturn::ran;
}

EntryReturn recordAttachmentDownloadBody(AttachmentEntryContext& context,
                                         const VeskRuntimeRecordAttachmentDownloadRequestV1& request,
                                         VeskRuntimeRecordAttachmentDownloadResultV1& result) {
    const std::optional<AttachmentDownloadRecord> record = readRecordDownloadRequest(request);
    // A refused request still answers ran: the result keeps the default status its frame wrote,
    // and the runtime is not called.
    if (!record) return EntryReturn::ran;
    // The runtime keeps its own copy: the caller's bytes are read once, before the call.
    const std::vector<std::uint8_t> ciphertext(record->ciphertext.begin(), record->ciphertext.end());
    AttachmentInboundResult answer;
    {
        const Lock lock(context.attachmentMutex);
        answer = context.operations.recordAttachmentDownload(request.generation, record->download, record->outcome,
                                                             ciphertext, record->errorText);
    }
    writeTransition(answer, result);
    return EntryReturn::ran;
}

// The request supplies only a generation to the runtime, so there is no view to validate before
// the lock.
EntryReturn assembleAttachmentBody(AttachmentEntryContext& context,
                                   const VeskRuntimeAssembleAttachmentRequestV1& request,
                                   VeskRuntimeAssembleAttachmentResultV1& result) {
    AttachmentInboundResult answer;
    {
        const Lock lock(context.attachmentMutex);
        answer = context.operations.assembleAttachment(request.generation);
    }
    writeTransition(answer, result);
    return EntryReturn::ran;
}

// The status changes only for an empty queue, a stale generation or a usable cleanup. Other
// failures, and a cleanup whose id or state is out of range, keep the default status.
EntryReturn nextAttachmentCleanupBody(AttachmentEntryContext& context,
                                      const VeskRuntimeNextAttachmentCleanupRequestV1& request,
                                      VeskRuntimeNextAttachmentCleanupResultV1& result) {
    AttachmentArtifactCleanupResult answer;
    {
        const Lock lock(context.attachmentMutex);
        answer = context.operations.nextAttachmentCleanup(request.generation);
    }
    if (answer.status == RecordLoadStatus::none) {
        result.status = numberOf(NextCleanupEntryStatus::none);
    } else if (answer.status == RecordLoadStatus::failed) {
        // The reason text is compared because the load status alone does not separate a stale
        // generation from other failures.
        if (answer.reason == kStaleGenerationReason) result.status = numberOf(NextCleanupEntryStatus::staleGeneration);
    } else if (answer.cleanup && downloadTextWithin(answer.cleanup->transferId, 1, kDownloadTransferIdMax) &&
               answer.cleanup->terminalState >= 0) {
        copyTextField(answer.cleanup->transferId, result.transferId, sizeof result.transferId,
                      result.transferIdLength);
        result.cleanupGeneration = answer.cleanup->generation;
        // The state was checked to be non-negative, so the cast keeps its value; -1 would
        // otherwise become 4294967295.
        result.terminalState = static_cast<std::uint32_t>(answer.cleanup->terminalState);
        result.status = numberOf(NextCleanupEntryStatus::due);
    }
    return EntryReturn::ran;
}

// Passes the id, cleanup generation and terminal state to the runtime together, so its answer can
// tell a matching cleanup from another queued one.
EntryReturn completeAttachmentCleanupBody(AttachmentEntryContext& context,
                                          const VeskRuntimeCompleteAttachmentCleanupRequestV1& request,
                                          VeskRuntimeCompleteAttachmentCleanupResultV1& result) {
    const std::optional<std::string_view> transferId = readTextView(request.transferId, 1, kCleanupTransferIdMax);
    if (!transferId || request.cleanupGeneration == 0 || !isCleanupState(request.terminalState)) {
        return EntryReturn::ran;
    }
    // The id is copied out of the caller's memory before the call, and isCleanupState has already
    // shown that the state fits in int32_t.
    const AttachmentArtifactCleanup cleanup{std::string(*transferId), request.cleanupGeneration,
                                            static_cast<std::int32_t>(request.terminalState)};
    AttachmentCleanupAnswer answer = AttachmentCleanupAnswer::kFailed;
    {
        const Lock lock(context.attachmentMutex);
        answer = context.operations.completeAttachmentCleanup(request.generation, cleanup);
    }
    switch (answer) {
    case AttachmentCleanupAnswer::kCompleted:
        result.status = numberOf(CompleteCleanupEntryStatus::completed);
        break;
    case AttachmentCleanupAnswer::kNotQueued:
        result.status = numberOf(CompleteCleanupEntryStatus::notQueued);
        break;
    case AttachmentCleanupAnswer::kOtherQueued:
        result.status = numberOf(CompleteCleanupEntryStatus::otherQueued);
        break;
    case AttachmentCleanupAnswer::kStaleGeneration:
        result.status = numberOf(CompleteCleanupEntryStatus::staleGeneration);
        break;
    // kFailed, which is also the starting value, and any other answer keep the default status.
    default:
        break;
    }
    return EntryReturn::ran;
}

}  // namespace vesk::runtime
