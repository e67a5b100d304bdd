/*
 * Takes an outbound transfer up to MaterialReady in one pass: the prepare entry points pack their
 * input into a Request, prepareTransfer finds or creates the transfer and stores its source, and
 * prepareMaterial attaches the crypto material. The state held in the store decides where a pass
 * picks up, so a repeat skips steps already recorded. recoverNext enters at prepareMaterial
 * directly. Loading and creating go straight to the store, while source and material go through
 * the preflight, which checks generation and state again before it writes.
 */
#include "attachment_runtime/attachment_prepare_service.h"

#include "attachment/attachment_transfer.h"
#include "attachment/media_cache_rules.h"
#include "attachment_runtime/transfer_steps.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vesk::runtime {
namespace {

using PrepareStatus = AttachmentOutboundPrepareStatus;
using TransferStoreStatus = AttachmentTransferStoreStatus;
using TransferState = AttachmentTransferState;

constexpr char kInvalidPrepareRequest[] = "invalid_attachment_prepare_request";
constexpr char kConflictState[] = "attachment_prepare_state_conflict";

AttachmentOutboundPrepareResult prepareAnswer(PrepareStatus status, std::optional<AttachmentTransfer> transfer,
                                              std::string reason) {
    return {status, std::move(transfer), std::move(reason)};
}

// A store answer as a prepare answer; statuses without a mapping of their own take `fallback`.
AttachmentOutboundPrepareResult toPrepareResult(AttachmentTransferStoreResult stored, PrepareStatus fallback) {
    PrepareStatus status = fallback;
    switch (stored.status) {
    case TransferStoreStatus::Applied:
        status = PrepareStatus::kApplied;
        break;
    case TransferStoreStatus::AlreadyApplied:
        status = PrepareStatus::kNothingLeft;
        break;
    case TransferStoreStatus::Conflict:
        status = PrepareStatus::kConflict;
        break;
    // A refused state is reported like a malformed command. When the preflight refuses the state,
    // the reason is empty too.
    case TransferStoreStatus::InvalidCommand:
    case TransferStoreStatus::InvalidTransfer:
    case TransferStoreStatus::NotAllowed:
        status = PrepareStatus::kInvalid;
        break;
    case TransferStoreStatus::GenerationMismatch:
        status = PrepareStatus::kStaleGeneration;
        break;
    // StorageFailed and NotFound, among others, end here, so the fallback has to name the step the
    // caller was attempting.
    default:
        break;
    }
    return {status, std::move(stored.transfer), std::move(stored.reason)};
}

// Compares state numbers, so it depends on the order of the enum: a state numbered outside
// MaterialReady to Completed counts as having no material, and prepareTransfer then carries on to
// its later state checks.
bool hasMaterial(const AttachmentTransfer& transfer) {
    return transfer.state >= numberOf(TransferState::MaterialReady) &&
           transfer.state <= numberOf(TransferState::Completed);
}

}  // namespace

AttachmentOutboundPrepareResult AttachmentPrepareService::prepare(const AttachmentTransferTarget& target,
                                                                  std::uint64_t byteLength, std::string_view source,
                                                                  std::span<const std::uint8_t> applicationMetadata) {
    // An empty source has to be refused here, because in the Request an empty view still counts as
    // a source that is present.
    if (source.empty()) return prepareAnswer(PrepareStatus::kInvalid, std::nullopt, kInvalidPrepareRequest);
    // The Request holds views and a pointer into the caller's arguments, so it must not outlive
    // this call.
    return prepareTransfer(target, {byteLength, applicationMetadata, source, std::nullopt, nullptr});
}

AttachmentOutboundPrepareResult AttachmentPrepareService::prepareCached(const AttachmentTransferTarget& target,
                                                                        const MediaCacheEntry& entry) {
    // The source identity is tested for presence but not passed on; the storage key, content
    // identity and length describe the cached blob.
    if (entry.sourceIdentity.empty()) {
        return prepareAnswer(PrepareStatus::kInvalid, std::nullopt, "invalid_cached_attachment_prepare_request");
    }
    return prepareTransfer(target, {entry.byteLength, entry.applicationMetadata, std::nullopt,
                                    AttachmentStoredBlob{entry.storageKey, entry.contentIdentity, entry.byteLength},
                                    nullptr});
}

AttachmentOutboundPrepareResult AttachmentPrepareService::prepareReused(const AttachmentTransferTarget& target,
                                                                        const MediaCacheEntry& entry,
                                                                        const MediaReuseMaterial& material) {
    // Compared before the store is touched, so a mismatched pair leaves no transfer behind.
    // Without this check, material made for one content could be attached to another of the same
    // length.
    if (entry.contentIdentity != material.contentIdentity || entry.byteLength != material.plaintextSize ||
        entry.applicationMetadata != material.applicationMetadata) {
        return prepareAnswer(PrepareStatus::kConflict, std::nullopt, "attachment_reuse_material_conflict");
    }
    if (entry.sourceIdentity.empty()) {
        return prepareAnswer(PrepareStatus::kInvalid, std::nullopt, "invalid_cached_attachment_prepare_request");
    }
    return prepareTransfer(target, {entry.byteLength, entry.applicationMetadata, std::nullopt,
                                    AttachmentStoredBlob{entry.storageKey, entry.contentIdentity, entry.byteLength},
                                    &material});
}

// The target is taken by value because its generation may be replaced by the stored one. If the
// caller passes 5 and the transfer was created under 3, the later steps run with 3; with 5 the
// preflight would answer GenerationMismatch.
AttachmentOutboundPrepareResult AttachmentPrepareService::prepareTransfer(AttachmentTransferTarget target,
                                                                          const Request& request) {
    // The equality test demands exactly one origin: a request with both a source and a cached blob
    // fails it, and so does one with neither. The later choice between the two dereferences relies
    // on this.
    if (target.transferId.empty() || target.generation == 0 || request.source.has_value() == request.cached.has_value() ||
        !isMediaByteLength(request.byteLength) || request.applicationMetadata.size() > kAttachmentMetadataMaxBytes) {
        return prepareAnswer(PrepareStatus::kInvalid, std::nullopt, kInvalidPrepareRequest);
    }
    // The count stays in 64 bits until it has passed the limit, so the narrowing cast below does
    // not see an oversized value.
    const std::uint64_t chunkCount = mediaChunkCountFor(request.byteLength);
    if (chunkCount == 0 || chunkCount > kAttachmentMaxChunkCount) {
        return prepareAnswer(PrepareStatus::kInvalid, std::nullopt, "invalid_attachment_shape");
    }
    // Built even when the transfer already exists, since its chunk count and metadata are what the
    // stored transfer is compared with.
    const std::optional<AttachmentTransfer> candidate =
        createOutboundTransfer(target.transferId, target.generation, static_cast<std::uint32_t>(chunkCount),
                               {request.applicationMetadata.begin(), request.applicationMetadata.end()});
    if (!candidate) return prepareAnswer(PrepareStatus::kInvalid, std::nullopt, "invalid_attachment_transfer");

    AttachmentOutboundPrepareResult current;
    AttachmentTransferLoadResult loaded = store_.loadAttachmentTransfer(target.transferId);
    if (loaded.status == RecordLoadStatus::found && loaded.transfer) {
        // A transfer created under an earlier generation is continued under its own.
        target.generation = loaded.transfer->generation;
        const AttachmentTransfer& stored = *loaded.transfer;
        // Metadata is compared only in these two states; a transfer that has moved further is
        // matched by direction and chunk count alone.
        const bool early =
            isInState(stored, TransferState::AwaitingSource) || isInState(stored, TransferState::SourceStored);
        if (stored.direction != kAttachmentOutbound || stored.chunkCount != candidate->chunkCount ||
            (early && stored.applicationMetadata != candidate->applicationMetadata)) {
            return prepareAnswer(PrepareStatus::kConflict, std::move(loaded.transfer),
                                 "attachment_transfer_identity_conflict");
        }
        // From here on only the transfer in `current` is read. Its status is a placeholder, and
        // each later return sets its own.
        current = prepareAnswer(PrepareStatus::kNothingLeft, std::move(loaded.transfer), {});
    } else if (loaded.status == RecordLoadStatus::none) {
        AttachmentTransferStoreResult created = store_.createAttachmentTransfer(*candidate);
        if (!storeAccepted(created.status)) return toPrepareResult(std::move(created), PrepareStatus::kStoreFailed);
        current = toPrepareResult(std::move(created), PrepareStatus::kStoreFailed);
    } else {
        return prepareAnswer(PrepareStatus::kStoreFailed, std::nullopt,
                             loaded.reason.empty() ? "attachment_transfer_load_failed" : std::move(loaded.reason));
    }
    if (!current.transfer) {
        return prepareAnswer(PrepareStatus::kMissingTransfer, std::nullopt, "attachment_create_missing_transfer");
    }
    // Must come before the source steps: a transfer past SourceStored would otherwise run into the
    // state conflict below instead of answering that nothing is left.
    if (hasMaterial(*current.transfer)) {
        return prepareAnswer(PrepareStatus::kNothingLeft, std::move(current.transfer), {});
    }

    // Skipped when an earlier call got as far as SourceStored, in which case the source passed now
    // is not stored again.
    if (isInState(*current.transfer, TransferState::AwaitingSource)) {
        AttachmentTransferStoreResult stored = request.source ? preflight_.storeSource(target, *request.source)
                                                              : preflight_.snapshotCachedSource(target, *request.cached);
        if (!storeAccepted(stored.status)) {
            // Separates a storage failure, which a repeat may get past, from a refusal such as a
            // missing source. Conflict and InvalidCommand ignore this fallback because
            // toPrepareResult maps them itself.
            const PrepareStatus fallback = stored.status == TransferStoreStatus::StorageFailed
                                               ? PrepareStatus::kStoreSourceFailed
                                               : PrepareStatus::kSourceRefused;
            return toPrepareResult(std::move(stored), fallback);
        }
        current = toPrepareResult(std::move(stored), PrepareStatus::kStoreFailed);
        if (!current.transfer) {
            return prepareAnswer(PrepareStatus::kMissingTransfer, std::nullopt, "attachment_create_missing_transfer");
        }
    }
    // Equal chunk counts do not prove equal lengths, so the recorded length is compared as well.
    // If 1000 bytes were requested and the stored source has 990, the answer is kSourceRefused,
    // and the transfer keeps the source it has recorded.
    if (!current.transfer->source || current.transfer->source->byteLength != request.byteLength) {
        return prepareAnswer(PrepareStatus::kSourceRefused, std::move(current.transfer),
                             "attachment_source_size_mismatch");
    }
    if (!isInState(*current.transfer, TransferState::SourceStored)) {
        return prepareAnswer(PrepareStatus::kConflict, std::move(current.transfer), kConflictState);
    }
    return prepareMaterial(target, std::move(*current.transfer), request.reuse);
}

// Gets material from the reuse record or the creator, checks its shape against the transfer and
// attaches it. Until the attach succeeds nothing is written, so a failed call leaves the transfer
// in SourceStored for a repeat or for recoverNext.
AttachmentOutboundPrepareResult AttachmentPrepareService::prepareMaterial(const AttachmentTransferTarget& target,
                                                                          AttachmentTransfer transfer,
                                                                          const MediaReuseMaterial* reuse) {
    // Repeated here because recoverNext does not pass through the checks in prepareTransfer, and
    // both optionals are dereferenced below.
    if (!isInState(transfer, TransferState::SourceStored) || !transfer.source || !transfer.applicationMetadata) {
        return prepareAnswer(PrepareStatus::kConflict, std::move(transfer), kConflictState);
    }
    AttachmentMaterialResult material;
    if (reuse != nullptr) {
        // Reused material is put into the creator's result form so that both origins pass the same
        // shape check. The chunk size is filled in from the constant, so for reuse that part of
        // the check holds by construction.
        material.status = AttachmentMaterialStatus::kCreated;
        material.attachmentId = reuse->attachmentId;
        material.plaintextSize = reuse->plaintextSize;
        material.chunkSize = static_cast<std::uint32_t>(kAttachmentPlaintextChunkBytes);
        material.chunkCount = reuse->chunkCount;
        material.opaqueCryptoRecord = reuse->opaqueCryptoRecord;
    } else {
        material = materialCreator_.createMaterial(transfer.source->byteLength, *transfer.applicationMetadata);
    }
    if (material.status != AttachmentMaterialStatus::kCreated) {
        // An unavailable engine and lack of memory say nothing against the input, so these two
        // invite a retry; any other failure is a rejection.
        const bool passing = material.status == AttachmentMaterialStatus::kEngineUnavailable ||
                             material.status == AttachmentMaterialStatus::kOutOfMemory;
        return passing ? prepareAnswer(PrepareStatus::kMaterialRetryable, std::move(transfer),
                                       "attachment_material_create_retryable")
                       : prepareAnswer(PrepareStatus::kMaterialRejected, std::move(transfer),
                                       "attachment_material_create_rejected");
    }
    // Compared before attaching, because the chunk count was fixed when the transfer was created:
    // a transfer of 3 chunks with material for 4 is rejected here.
    if (material.plaintextSize != transfer.source->byteLength || material.chunkSize != kAttachmentPlaintextChunkBytes ||
        material.chunkCount != transfer.chunkCount || material.opaqueCryptoRecord.empty() ||
        material.opaqueCryptoRecord.size() > kAttachmentCryptoRecordMaxBytes) {
        return prepareAnswer(PrepareStatus::kMaterialRejected, std::move(transfer),
                             "attachment_material_shape_invalid");
    }
    // The preflight loads the transfer again, so a change since the load above is noticed. If the
    // store answers AlreadyApplied, the result is kNothingLeft.
    return toPrepareResult(
        preflight_.attachMaterial(target, material.attachmentId, material.opaqueCryptoRecord.bytes()),
        PrepareStatus::kStoreFailed);
}

// Walks the recoverable transfers and makes one material attempt, on the first outbound one in
// SourceStored. That attempt's answer is returned even if it failed, and a store failure ends the
// walk at once.
AttachmentOutboundPrepareResult AttachmentPrepareService::recoverNext() {
    std::optional<std::string> cursor;
    for (;;) {
        AttachmentTransferLoadResult next = store_.nextRecoverableAttachmentTransfer(cursor);
        if (next.status == RecordLoadStatus::none) {
            return prepareAnswer(PrepareStatus::kNothingToRecover, std::nullopt, {});
        }
        if (next.status != RecordLoadStatus::found || !next.transfer) {
            return prepareAnswer(PrepareStatus::kStoreFailed, std::nullopt, std::move(next.reason));
        }
        if (next.transfer->direction == kAttachmentOutbound && isInState(*next.transfer, TransferState::SourceStored)) {
            const AttachmentTransferTarget target{next.transfer->transferId, next.transfer->generation};
            // No reuse material is at hand here, so an upload begun through prepareReused gets
            // newly created material instead.
            return prepareMaterial(target, std::move(*next.transfer), nullptr);
        }
        // Moves the walk past a transfer that does not qualify; with an unchanged cursor the same
        // query would be repeated.
        cursor = next.transfer->transferId;
    }
}

}  // namespace vesk::runtime
