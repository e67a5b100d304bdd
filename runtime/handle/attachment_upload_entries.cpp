// The attachment storage installation and the upload entries: prepare an outgoing attachment,
// hand out and record chunk uploads, settle reuse decisions, recover interrupted preparations,
// cancel a transfer and find a cached media variant. Requests are validated before the handle's
// attachment mutex is taken; the mutex is held only for the runtime call.
#include "handle/attachment_entries.h"

#include "core/enum_number.h"
#include "core/text_values.h"
#include "handle/attachment_requests.h"
#include "handle/c_views.h"
#include "handle/host_attachment_storage.h"
#include "ports/attachment_limits.h"

#include <cstring>
#include <optional>
#include <string>

namespace vesk::runtime {
namespace {

using Prepare = AttachmentOutboundPrepareStatus;

// Reason reported when a pending transfer could not be inspected, so nobody can say whether it
// keeps its source.
constexpr std::string_view kSourceUnknown = "account_attachment_source_unknown";
// Reason reported with the offer-again status: the transfer is gone or keeps no source, so the
// host has to supply the file once more.
constexpr std::string_view kSourceNotDurable = "account_attachment_source_not_durable";
// Bounds both directions: transfer ids read from requests and those handed out in results, so an
// id given to the host can be passed back.
constexpr std::uint64_t kUploadTransferIdMax = 256;
constexpr std::uint64_t kUploadCiphertextIdentityMax = 64;
constexpr std::uint64_t kUploadDeviceIdMax = VESK_RUNTIME_ATTACHMENT_DEVICE_ID_CAPACITY;
// An exact length, not a maximum: the reuse identity is copied with memcpy into a result field
// that carries no length of its own.
constexpr std::size_t kUploadReuseIdentityLength = 64;

using Lock = std::lock_guard<std::mutex>;

// Both bounds are inclusive and count bytes: with 1 and 256, a 256-byte id passes while an empty
// or 257-byte one fails.
bool uploadTextWithin(std::string_view text, std::size_t minimum, std::size_t maximum) {
    return text.size() >= minimum && text.size() <= maximum;
}

// The plaintext length of a transfer: its source's, when it keeps one.
std::uint64_t byteLengthOf(const AttachmentTransfer& transfer) {
    // 0 also stands for a transfer without a source; the prepare result tells the two apart
    // through durableSource.
    return transfer.source ? transfer.source->byteLength : 0;
}

// Picks the operation for the command's mode and passes its answer on unchanged. The caller holds
// the attachment mutex.
AttachmentOutboundPrepareResult runPrepare(AttachmentOperations& operations, const AttachmentPrepareCommand& command) {
    switch (command.mode) {
    case PrepareMode::kFile:
        return operations.prepareAccountAttachment(command.generation, command.route, command.byteLength,
                                                   command.sourcePath.value_or(std::string()),
                                                   command.route.metadata);
    case PrepareMode::kMediaCache: {
        // Unlike the file mode, which turns a missing path into empty text, this one keeps "no
        // path" distinct. The view points into the command, which outlives the call.
        std::optional<std::string_view> path;
        if (command.sourcePath) path = *command.sourcePath;
        return operations.prepareCachedAccountAttachment(command.generation, command.route.transferId,
                                                         command.sourceIdentity.value_or(std::string()), path,
                                                         command.byteLength, command.route);
    }
    case PrepareMode::kReuseMaterial:
        return operations.prepareReusedAccountAttachment(
            command.generation, command.route.transferId, command.sourceIdentity.value_or(std::string()),
            command.reuseIdentity, command.attachmentId, command.decision, command.route);
    }
    // Reached only by a mode number outside the three enumerators; it is answered as invalid
    // without calling any operation.
    return {Prepare::kInvalid, std::nullopt, std::string(kInvalidAccountAttachment)};
}

// Runs a validated prepare and settles the final status. A refused request returns before the lock
// and keeps the invalid status that prepareAccountAttachmentBody set beforehand.
void prepareBody(AttachmentEntryContext& context, const VeskRuntimePrepareAccountAttachmentRequestV2& request,
                 VeskRuntimePrepareAccountAttachmentResultV2& result) {
    VeskRuntimeAttachmentPrepareStatusV1& outcome = result.outcome;
    const std::optional<AttachmentPrepareCommand> command = readPrepareRequest(request);
    if (!command) return;

    // Held over both the prepare and the inspection that may follow, so no other entry taking this
    // mutex can change the transfer between the two.
    const Lock lock(context.attachmentMutex);
    AttachmentOutboundPrepareResult answer = runPrepare(context.operations, *command);
    std::string reason = std::move(answer.reason);
    std::optional<AttachmentTransfer> transfer = std::move(answer.transfer);
    // An empty status means a pending answer, which the mapping alone can't settle; the block
    // below decides it from the transfer's source.
    std::optional<PrepareEntryStatus> status = prepareEntryStatusOf(answer.status);
    if (!status) {
        // Still pending: ready later when the transfer keeps its source, else offered again.
        if (!transfer) {
            // The pending answer brought no transfer along, so the stored one is looked up by the
            // same route and generation.
            AttachmentTransferLoadResult inspected =
                context.operations.inspectAccountAttachment(command->route, command->generation);
            // A failed look-up proves nothing about the source, so the host is told to wait
            // instead of being asked for the file again. A look-up that finds no transfer goes on
            // to the offer-again case.
            if (inspected.status == RecordLoadStatus::failed) {
                status = PrepareEntryStatus::notReady;
                reason = std::string(kSourceUnknown);
            } else {
                transfer = std::move(inspected.transfer);
            }
        }
        if (!status) {
            // For example, a pending transfer with a source becomes notReady and keeps the
            // operation's own reason; one without a source becomes offerAgain and its reason is
            // replaced.
            const bool kept = transfer && transfer->source;
            status = kept ? PrepareEntryStatus::notReady : PrepareEntryStatus::offerAgain;
            if (!kept) reason = std::string(kSourceNotDurable);
        }
    }
    // Applies to the operation's transfer and the inspected one alike, and to settled statuses as
    // well as pending ones.
    if (transfer) {
        outcome.byteLength = byteLengthOf(*transfer);
        result.durableSource = transfer->source ? 1 : 0;
    }
    writeReason(reason, outcome.reason, outcome.reasonLength);
    // The status is set on every path here: by the mapping, by the failed inspection or by the
    // source check.
    outcome.status = numberOf(*status);
}

}  // namespace

// Installs the host's callbacks as attachment storage, at most one at a time. A table lacking a
// callback is refused before the reserved fields are looked at, and leaves the status as it was on
// entry.
EntryReturn installAttachmentStorageBody(AttachmentEntryContext& context,
                                         const VeskRuntimeInstallAttachmentStorageRequestV3& request,
                                         VeskRuntimeInstallAttachmentStorageResultV1& result) {
    if (!hasEveryAttachmentCallback(request)) return EntryReturn::ran;
    if (!attachmentTableReservedZero(request)) return EntryReturn::reservedNotZero;
    const Lock lock(context.attachmentMutex);
    // Checked under the same lock as the installation, so two concurrent calls can't both find the
    // slot free. The storage already in place is kept.
    if (context.operations.hasAttachmentStorage()) {
        result.status = VESK_RUNTIME_ATTACHMENT_STORAGE_ALREADY_INSTALLED;
        return EntryReturn::ran;
    }
    // Stands when the installation answers false; only a true answer replaces it.
    result.status = VESK_RUNTIME_ATTACHMENT_STORAGE_FAILED;
    try {
        if (context.operations.installAttachmentStorage(makeHostAttachmentStorage(request))) {
            result.status = VESK_RUNTIME_ATTACHMENT_STORAGE_INSTALLED;
        }
    } catch (...) {
        result.status = VESK_RUNTIME_ATTACHMENT_STORAGE_FAILED;
    }
    return EntryReturn::ran;
}

EntryReturn prepareAccountAttachmentBody(AttachmentEntryContext& context,
                                         const VeskRuntimePrepareAccountAttachmentRequestV2& request,
                                         VeskRuntimePrepareAccountAttachmentResultV2& result) {
    // The nested outcome record carries its own size and version. They are filled before anything
    // can fail, so a refused request still returns a well-formed record.
    result.outcome.size = sizeof(VeskRuntimeAttachmentPrepareStatusV1);
    result.outcome.version = kPrepareStatusRecordVersion;
    result.outcome.status = numberOf(PrepareEntryStatus::invalid);
    try {
        prepareBody(context, request, result);
    } catch (...) {
        // An exception is not the request's fault, so it reads as not ready rather than invalid,
        // and no durable source is claimed.
        result.durableSource = 0;
        result.outcome.status = numberOf(PrepareEntryStatus::notReady);
    }
    return EntryReturn::ran;
}

// Hands out the next chunk to upload, with its ciphertext copied into the caller's buffer. The
// upload token and plan it returns must come back through recordChunkUploadBody, which accepts no
// other plan and no token of 0.
EntryReturn nextUploadChunkBody(AttachmentEntryContext& context, const VeskRuntimeNextUploadChunkRequestV2& request,
                                VeskRuntimeNextUploadChunkResultV2& result) {
    // The size pointer is required even when no chunk is due; it is zeroed first so that every
    // early return reports no bytes.
    if (request.ciphertextSize == nullptr) return EntryReturn::nullPointer;
    *request.ciphertextSize = 0;
    const Lock lock(context.attachmentMutex);
    AttachmentUploadStepResult answer = context.operations.nextUploadChunk(request.generation);
    result.status = nextUploadStatusOf(answer.status);
    writeReason(answer.reason, result.reason, result.reasonLength);
    // With no chunk due, the mapped status and the reason are the whole answer.
    if (answer.status != AttachmentUploadStepStatus::kChunkDue || !answer.upload) return EntryReturn::ran;

    const AttachmentChunkUpload& upload = *answer.upload;
    // The host needs the device id for the upload, so a due chunk can't be handed out without an
    // identity.
    const std::optional<DeviceIdentity> identity = context.identity.load();
    if (!identity) {
        result.status = VESK_RUNTIME_UPLOAD_NOT_ALLOWED;
        return EntryReturn::ran;
    }
    // A missing attachment id gives empty text, whose length of 0 instead of 32 makes the check
    // below answer unformed.
    const std::string attemptId = upload.attachmentId ? lowerHexText(*upload.attachmentId) : std::string();
    // Every text is checked before the first one is copied, because copyTextField cuts silently: a
    // shortened id or storage key would name something else.
    if (!uploadTextWithin(upload.transferId, 1, kUploadTransferIdMax) || attemptId.size() != kAttachmentIdTextLength ||
        !uploadTextWithin(upload.ciphertextIdentity, 1, kUploadCiphertextIdentityMax) ||
        !uploadTextWithin(upload.ciphertextStorageKey, 1, kAttachmentStorageKeyMaxBytes) ||
        !uploadTextWithin(identity->deviceId, 1, kUploadDeviceIdMax) || upload.ciphertext.empty() ||
        upload.ciphertext.size() > kAttachmentEncryptedChunkMaxBytes) {
        result.status = VESK_RUNTIME_UPLOAD_UNFORMED;
        return EntryReturn::ran;
    }
    copyTextField(upload.transferId, result.transferId, sizeof result.transferId, result.transferIdLength);
    copyTextField(attemptId, result.attemptId, sizeof result.attemptId, result.attemptIdLength);
    copyTextField(upload.ciphertextIdentity, result.ciphertextIdentity, sizeof result.ciphertextIdentity,
                  result.ciphertextIdentityLength);
    copyTextField(upload.ciphertextStorageKey, result.storageKey, sizeof result.storageKey, result.storageKeyLength);
    copyTextField(identity->deviceId, result.deviceId, sizeof result.deviceId, result.deviceIdLength);
    *request.ciphertextSize = upload.ciphertext.size();
    result.ciphertextSize = upload.ciphertext.size();
    // Doubles as the size query. With capacity 0 and a 1000-byte chunk, the caller gets size 1000,
    // the text fields and bufferTooSmall, but no ciphertext, token, plan or chunk position.
    if (request.ciphertextCapacity < upload.ciphertext.size()) {
        result.status = VESK_RUNTIME_UPLOAD_CHUNK_READY;
        return EntryReturn::bufferTooSmall;
    }
    // Checked only after the capacity, so a size query may pass a null buffer: the ciphertext is
    // not empty, and capacity 0 has already returned above.
    if (request.ciphertext == nullptr) return EntryReturn::nullPointer;
    std::memcpy(request.ciphertext, upload.ciphertext.data(), upload.ciphertext.size());
    result.transferGeneration = upload.generation;
    result.byteLength = upload.byteLength;
    result.plan = kAttachmentUploadPlan;
    result.chunkCount = upload.chunkCount;
    result.chunkIndex = upload.chunkIndex;
    // Recording refuses a token of 0, so a chunk with this sequence could never be reported back.
    if (upload.attemptSequence == 0) {
        result.status = VESK_RUNTIME_UPLOAD_UNFORMED;
        return EntryReturn::ran;
    }
    result.uploadToken = upload.attemptSequence;
    return EntryReturn::ran;
}

EntryReturn recordChunkUploadBody(AttachmentEntryContext& context,
                                  const VeskRuntimeRecordChunkUploadRequestV2& request,
                                  VeskRuntimeRecordChunkUploadResultV1& result) {
    // Parsed before the lock. A refused record leaves the status as it was on entry and never
    // reaches the operations.
    const std::optional<AttachmentUploadRecord> record = readRecordUploadRequest(request);
    if (!record) return EntryReturn::ran;
    const Lock lock(context.attachmentMutex);
    const AttachmentServiceResult answer =
        context.operations.recordChunkUpload(request.generation, record->report, record->outcome);
    result.status = recordUploadStatusOf(answer.status);
    return EntryReturn::ran;
}

EntryReturn nextReuseDecisionBody(AttachmentEntryContext& context,
                                  const VeskRuntimeNextReuseDecisionRequestV1& request,
                                  VeskRuntimeNextReuseDecisionResultV1& result) {
    std::optional<AttachmentReuseDecision> decision;
    // Starts as failed. The lock covers just the read; the checks and copies below work on the
    // local decision.
    AttachmentReuseDecisionRead read = AttachmentReuseDecisionRead::kFailed;
    {
        const Lock lock(context.attachmentMutex);
        read = context.operations.nextReuseDecision(request.generation, decision);
    }
    switch (read) {
    case AttachmentReuseDecisionRead::kNone:
        result.status = numberOf(ReuseDecisionEntryStatus::none);
        return EntryReturn::ran;
    case AttachmentReuseDecisionRead::kStaleGeneration:
        result.status = numberOf(ReuseDecisionEntryStatus::staleGeneration);
        return EntryReturn::ran;
    case AttachmentReuseDecisionRead::kPending:
        break;
    // A failed read, or an answer not listed here, leaves the status as it was on entry.
    default:
        return EntryReturn::ran;
    }
    // The sizes are signed and must be checked before the casts below: a plaintextSize of -1 would
    // turn into 18446744073709551615.
    if (!decision || !uploadTextWithin(decision->transferId, 1, kUploadTransferIdMax) ||
        decision->accountReuseIdentity.size() != kUploadReuseIdentityLength || decision->plaintextSize < 0 ||
        decision->chunkCount < 0 || decision->chunkCount > kAttachmentMaxChunkCount) {
        return EntryReturn::ran;
    }
    copyTextField(decision->transferId, result.transferId, sizeof result.transferId, result.transferIdLength);
    result.transferGeneration = decision->generation;
    result.plaintextSize = static_cast<std::uint64_t>(decision->plaintextSize);
    result.chunkCount = static_cast<std::uint32_t>(decision->chunkCount);
    result.protocolVersion = kReuseDecisionProtocolVersion;
    std::memcpy(result.reuseIdentity, decision->accountReuseIdentity.data(), kUploadReuseIdentityLength);
    const std::string attachmentId = lowerHexText(decision->attachmentId);
    // The id's 16 bytes give 32 characters, which go in without a terminator.
    std::memcpy(result.attachmentId, attachmentId.data(), sizeof result.attachmentId);
    // Set last, so pending is reported only once the fields it promises are filled.
    result.status = numberOf(ReuseDecisionEntryStatus::pending);
    return EntryReturn::ran;
}

EntryReturn applyReuseDecisionBody(AttachmentEntryContext& context,
                                   const VeskRuntimeApplyAttachmentReuseDecisionRequestV1& request,
                                   VeskRuntimeApplyAttachmentReuseDecisionResultV1& result) {
    const std::optional<std::string_view> transferId = readTextView(request.transferId, 1, kUploadTransferIdMax);
    // The operation takes a plain bool, so an unknown decision number has to be stopped here; it
    // would otherwise count as upload.
    const bool decided = request.decision == VESK_RUNTIME_REUSE_DECISION_UPLOAD ||
                         request.decision == VESK_RUNTIME_REUSE_DECISION_REUSE;
    if (!transferId || request.transferGeneration == 0 || request.reserved2 != 0 || !decided) return EntryReturn::ran;
    const Lock lock(context.attachmentMutex);
    // Two generations are in play: request.generation is the runtime's, while the transfer's own
    // one travels with its id to name the transfer being decided.
    switch (context.operations.applyAttachmentReuseDecision(
        request.generation, {std::string(*transferId), request.transferGeneration},
        request.decision == VESK_RUNTIME_REUSE_DECISION_REUSE)) {
    case AttachmentReuseAnswer::kApplied:
        result.status = numberOf(ApplyReuseEntryStatus::applied);
        break;
    case AttachmentReuseAnswer::kNothingPending:
        result.status = numberOf(ApplyReuseEntryStatus::nothingPending);
        break;
    case AttachmentReuseAnswer::kStaleGeneration:
        result.status = numberOf(ApplyReuseEntryStatus::staleGeneration);
        break;
    default:
        break;
    }
    return EntryReturn::ran;
}

EntryReturn recoverAttachmentPrepareBody(AttachmentEntryContext& context,
                                         const VeskRuntimeRecoverAttachmentPrepareRequestV1& request,
                                         VeskRuntimeRecoverAttachmentPrepareResultV1& result) {
    // The request has no field to validate but the generation, which the operation checks itself,
    // so the lock comes first.
    const Lock lock(context.attachmentMutex);
    const AttachmentServiceResult answer = context.operations.recoverAttachmentPrepare(request.generation);
    result.status = recoverPrepareStatusOf(answer.status);
    if (answer.transfer) result.byteLength = byteLengthOf(*answer.transfer);
    // The flag keeps "no chunk" apart from chunk index 0.
    if (answer.chunkIndex) {
        result.chunkIndex = *answer.chunkIndex;
        result.chunkIndexPresent = 1;
    }
    writeReason(answer.reason, result.reason, result.reasonLength);
    return EntryReturn::ran;
}

EntryReturn cancelAttachmentTransferBody(AttachmentEntryContext& context,
                                         const VeskRuntimeCancelAttachmentTransferRequestV1& request,
                                         VeskRuntimeCancelAttachmentTransferResultV1& result) {
    const std::optional<std::string_view> transferId = readTextView(request.transferId, 1, kUploadTransferIdMax);
    if (!transferId) return EntryReturn::ran;
    const Lock lock(context.attachmentMutex);
    const AttachmentCancelResult answer = context.operations.cancelAttachmentTransfer(request.generation, *transferId);
    // The entry's numbers are the service's plus one: 0 becomes 1, cancelled, and 3 becomes 4,
    // notFound. Reordering the service's enumerators would therefore change what hosts read.
    result.status = numberOf(answer.status) + numberOf(CancelEntryStatus::cancelled);
    return EntryReturn::ran;
}

EntryReturn findMediaVariantBody(AttachmentEntryContext& context, const VeskRuntimeFindMediaVariantRequestV1& request,
                                 VeskRuntimeFindMediaVariantResultV1& result) {
    const std::optional<std::string_view> transferId = readTextView(request.transferId, 1, kUploadTransferIdMax);
    // Only the source variant can be asked for; any other kind is refused before the lock and
    // leaves the status as it was on entry.
    if (!transferId || request.reserved2 != 0 ||
        request.variantKind != static_cast<std::uint32_t>(kMediaVariantSource)) {
        return EntryReturn::ran;
    }
    MediaVariantResult answer;
    {
        const Lock lock(context.attachmentMutex);
        answer = context.operations.findMediaVariant(request.generation, *transferId, kMediaVariantSource);
    }
    writeReason(answer.reason, result.reason, result.reasonLength);
    if (answer.status == RecordLoadStatus::none) {
        result.status = numberOf(FindVariantEntryStatus::none);
    } else if (answer.status == RecordLoadStatus::failed && answer.reason == kStaleGenerationReason) {
        result.status = numberOf(FindVariantEntryStatus::staleGeneration);
    } else if (answer.status == RecordLoadStatus::found && answer.variant &&
               uploadTextWithin(answer.variant->storageKey, 1, kAttachmentStorageKeyMaxBytes) &&
               answer.variant->contentIdentity.size() == kAttachmentContentDigestChars) {
        copyTextField(answer.variant->storageKey, result.storageKey, sizeof result.storageKey,
                      result.storageKeyLength);
        copyTextField(answer.variant->contentIdentity, result.contentDigest, sizeof result.contentDigest,
                      result.contentDigestLength);
        result.byteLength = answer.variant->byteLength;
        result.status = numberOf(FindVariantEntryStatus::found);
    }
    return EntryReturn::ran;
}

}  // namespace vesk::runtime
