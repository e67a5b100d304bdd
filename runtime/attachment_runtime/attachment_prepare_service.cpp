#include "attachment_runtime/attachment_prepare_service.h"

#include "attachment/attachment_transfer.h"
#include "attachment/media_cache_rules.h"
#include "attachment_runtime/transfer_steps.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vesk::runtime {
namespace {

using Status = AttachmentOutboundPrepareStatus;
using StoreStatus = AttachmentTransferStoreStatus;
using State = AttachmentTransferState;

constexpr char kInvalidRequest[] = "invalid_attachment_prepare_request";
constexpr char kConflictState[] = "attachment_prepare_state_conflict";

AttachmentOutboundPrepareResult answer(Status status, std::optional<AttachmentTransfer> transfer,
                                       std::string reason) {
    return {status, std::move(transfer), std::move(reason)};
}

// A store answer as a prepare answer; statuses without a mapping of their own take `fallback`.
AttachmentOutboundPrepareResult toPrepareResult(AttachmentTransferStoreResult stored, Status fallback) {
    Status status = fallback;
    switch (stored.status) {
    case StoreStatus::Applied:
        status = Status::kApplied;
        break;
    case StoreStatus::AlreadyApplied:
        status = Status::kNothingLeft;
        break;
    case StoreStatus::Conflict:
        status = Status::kConflict;
        break;
    case StoreStatus::InvalidCommand:
    case StoreStatus::InvalidTransfer:
    case StoreStatus::NotAllowed:
        status = Status::kInvalid;
        break;
    case StoreStatus::GenerationMismatch:
        status = Status::kStaleGeneration;
        break;
    default:
        break;
    }
    return {status, std::move(stored.transfer), std::move(stored.reason)};
}

bool hasMaterial(const AttachmentTransfer& transfer) {
    return transfer.state >= numberOf(State::MaterialReady) && transfer.state <= numberOf(State::Completed);
}

}  // namespace

AttachmentOutboundPrepareResult AttachmentPrepareService::prepare(const AttachmentTransferTarget& target,
                                                                  std::uint64_t byteLength, std::string_view source,
                                                                  std::span<const std::uint8_t> applicationMetadata) {
    if (source.empty()) return answer(Status::kInvalid, std::nullopt, kInvalidRequest);
    return prepareTransfer(target, {byteLength, applicationMetadata, source, std::nullopt, nullptr});
}

AttachmentOutboundPrepareResult AttachmentPrepareService::prepareCached(const AttachmentTransferTarget& target,
                                                                        const MediaCacheEntry& entry) {
    if (entry.sourceIdentity.empty()) {
        return answer(Status::kInvalid, std::nullopt, "invalid_cached_attachment_prepare_request");
    }
    return prepareTransfer(target, {entry.byteLength, entry.applicationMetadata, std::nullopt,
                                    AttachmentStoredBlob{entry.storageKey, entry.contentIdentity, entry.byteLength},
                                    nullptr});
}

AttachmentOutboundPrepareResult AttachmentPrepareService::prepareReused(const AttachmentTransferTarget& target,
                                                                        const MediaCacheEntry& entry,
                                                                        const MediaReuseMaterial& material) {
    if (entry.contentIdentity != material.contentIdentity || entry.byteLength != material.plaintextSize ||
        entry.applicationMetadata != material.applicationMetadata) {
        return answer(Status::kConflict, std::nullopt, "attachment_reuse_material_conflict");
    }
    if (entry.sourceIdentity.empty()) {
        return answer(Status::kInvalid, std::nullopt, "invalid_cached_attachment_prepare_request");
    }
    return prepareTransfer(target, {entry.byteLength, entry.applicationMetadata, std::nullopt,
                                    AttachmentStoredBlob{entry.storageKey, entry.contentIdentity, entry.byteLength},
                                    &material});
}

AttachmentOutboundPrepareResult AttachmentPrepareService::prepareTransfer(AttachmentTransferTarget target,
                                                                          const Request& request) {
    if (target.transferId.empty() || target.generation == 0 || request.source.has_value() == request.cached.has_value() ||
        !isMediaByteLength(request.byteLength) || request.applicationMetadata.size() > kAttachmentMetadataMaxBytes) {
        return answer(Status::kInvalid, std::nullopt, kInvalidRequest);
    }
    const std::uint64_t chunkCount = mediaChunkCountFor(request.byteLength);
    if (chunkCount == 0 || chunkCount > kAttachmentMaxChunkCount) {
        return answer(Status::kInvalid, std::nullopt, "invalid_attachment_shape");
    }
    const std::optional<AttachmentTransfer> candidate =
        createOutboundTransfer(target.transferId, target.generation, static_cast<std::uint32_t>(chunkCount),
                               {request.applicationMetadata.begin(), request.applicationMetadata.end()});
    if (!candidate) return answer(Status::kInvalid, std::nullopt, "invalid_attachment_transfer");

    AttachmentOutboundPrepareResult current;
    AttachmentTransferLoadResult loaded = store_.loadAttachmentTransfer(target.transferId);
    if (loaded.status == RecordLoadStatus::found && loaded.transfer) {
        // A transfer created under an earlier generation is continued under its own.
        target.generation = loaded.transfer->generation;
        const AttachmentTransfer& stored = *loaded.transfer;
        const bool early = isInState(stored, State::AwaitingSource) || isInState(stored, State::SourceStored);
        if (stored.direction != kAttachmentOutbound || stored.chunkCount != candidate->chunkCount ||
            (early && stored.applicationMetadata != candidate->applicationMetadata)) {
            return answer(Status::kConflict, std::move(loaded.transfer), "attachment_transfer_identity_conflict");
        }
        current = answer(Status::kNothingLeft, std::move(loaded.transfer), {});
    } else if (loaded.status == RecordLoadStatus::none) {
        AttachmentTransferStoreResult created = store_.createAttachmentTransfer(*candidate);
        if (!storeAccepted(created.status)) return toPrepareResult(std::move(created), Status::kStoreFailed);
        current = toPrepareResult(std::move(created), Status::kStoreFailed);
    } else {
        return answer(Status::kStoreFailed, std::nullopt,
                      loaded.reason.empty() ? "attachment_transfer_load_failed" : std::move(loaded.reason));
    }
    if (!current.transfer) return answer(Status::kMissingTransfer, std::nullopt, "attachment_create_missing_transfer");
    if (hasMaterial(*current.transfer)) return answer(Status::kNothingLeft, std::move(current.transfer), {});

    if (isInState(*current.transfer, State::AwaitingSource)) {
        AttachmentTransferStoreResult stored = request.source ? preflight_.storeSource(target, *request.source)
                                                              : preflight_.snapshotCachedSource(target, *request.cached);
        if (!storeAccepted(stored.status)) {
            const Status fallback =
                stored.status == StoreStatus::StorageFailed ? Status::kStoreSourceFailed : Status::kSourceRefused;
            return toPrepareResult(std::move(stored), fallback);
        }
        current = toPrepareResult(std::move(stored), Status::kStoreFailed);
        if (!current.transfer) {
            return answer(Status::kMissingTransfer, std::nullopt, "attachment_create_missing_transfer");
        }
    }
    if (!current.transfer->source || current.transfer->source->byteLength != request.byteLength) {
        return answer(Status::kSourceRefused, std::move(current.transfer), "attachment_source_size_mismatch");
    }
    if (!isInState(*current.transfer, State::SourceStored)) {
        return answer(Status::kConflict, std::move(current.transfer), kConflictState);
    }
    return prepareMaterial(target, std::move(*current.transfer), request.reuse);
}

AttachmentOutboundPrepareResult AttachmentPrepareService::prepareMaterial(const AttachmentTransferTarget& target,
                                                                          AttachmentTransfer transfer,
                                                                          const MediaReuseMaterial* reuse) {
    if (!isInState(transfer, State::SourceStored) || !transfer.source || !transfer.applicationMetadata) {
        return answer(Status::kConflict, std::move(transfer), kConflictState);
    }
    AttachmentMaterialResult material;
    if (reuse != nullptr) {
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
        const bool passing = material.status == AttachmentMaterialStatus::kEngineUnavailable ||
                             material.status == AttachmentMaterialStatus::kOutOfMemory;
        return passing ? answer(Status::kMaterialRetryable, std::move(transfer), "attachment_material_create_retryable")
                       : answer(Status::kMaterialRejected, std::move(transfer), "attachment_material_create_rejected");
    }
    if (material.plaintextSize != transfer.source->byteLength || material.chunkSize != kAttachmentPlaintextChunkBytes ||
        material.chunkCount != transfer.chunkCount || material.opaqueCryptoRecord.empty() ||
        material.opaqueCryptoRecord.size() > kAttachmentCryptoRecordMaxBytes) {
        return answer(Status::kMaterialRejected, std::move(transfer), "attachment_material_shape_invalid");
    }
    return toPrepareResult(
        preflight_.attachMaterial(target, material.attachmentId, material.opaqueCryptoRecord.bytes()),
        Status::kStoreFailed);
}

AttachmentOutboundPrepareResult AttachmentPrepareService::recoverNext() {
    std::optional<std::string> cursor;
    for (;;) {
        AttachmentTransferLoadResult next = store_.nextRecoverableAttachmentTransfer(cursor);
        if (next.status == RecordLoadStatus::none) return answer(Status::kNothingToRecover, std::nullopt, {});
        if (next.status != RecordLoadStatus::found || !next.transfer) {
            return answer(Status::kStoreFailed, std::nullopt, std::move(next.reason));
        }
        if (next.transfer->direction == kAttachmentOutbound && isInState(*next.transfer, State::SourceStored)) {
            const AttachmentTransferTarget target{next.transfer->transferId, next.transfer->generation};
            return prepareMaterial(target, std::move(*next.transfer), nullptr);
        }
        cursor = next.transfer->transferId;
    }
}

}  // namespace vesk::runtime
