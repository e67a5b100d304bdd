// The media cache operations of AttachmentOperations. Each holds an operation lease on the
// caller's generation for its whole call, so a generation stop returns only after the store
// calls and media services of that generation have ended. The lease is held while the call waits
// for the store lock (and, from the entries, under the handle's attachment mutex): nothing that
// stops a generation holds either of them while it waits for the leases to end.
#include "composition/attachment_operations.h"

#include "store/sqlite_runtime_store.h"

namespace vesk::runtime {

AttachmentDownloadRequestStatus AttachmentOperations::requestMessageDownload(RuntimeGeneration generation,
                                                                             std::string_view transferId,
                                                                             const AttachmentStoredBlob& blob) {
    // The answer stays a named local because it carries the lease: the return expression below is
    // evaluated before locals are destroyed, so the store call finishes while the lease is still
    // held. A temporary would give the lease up at the end of its own statement.
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return AttachmentDownloadRequestStatus::kStaleGeneration;
    return store_.evictAttachmentContent(transferId, blob);
}

AttachmentDownloadRequestStatus AttachmentOperations::requestTransferDownload(RuntimeGeneration generation,
                                                                              std::string_view transferId) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    // The stale answer is given before the store is reached, so a call for a generation that
    // grants no lease leaves the hold of this transfer as it was.
    if (!lease.granted()) return AttachmentDownloadRequestStatus::kStaleGeneration;
    return store_.releaseAttachmentDownloadHold(transferId);
}

AttachmentStorageResult AttachmentOperations::measureMediaCache(RuntimeGeneration generation) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    // The 0 beside a stale status is a filler, not a measured size, so a caller has to read the
    // status before the number.
    if (!lease.granted()) return {AttachmentStorageStatus::kStaleGeneration, 0};
    return store_.attachmentStorageUsage();
}

AttachmentStorageResult AttachmentOperations::clearMediaCache(RuntimeGeneration generation) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return {AttachmentStorageStatus::kStaleGeneration, 0};
    return store_.trimAttachmentStorage();
}

MediaCacheEntryCheck AttachmentOperations::mediaCacheEntryExists(RuntimeGeneration generation,
                                                                 std::string_view storageKey) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return {};
    const std::optional<bool> exists = store_.mediaCacheEntryExists(storageKey);
    // The first flag is the answer and the second tells whether the store could give one. A store
    // answer of true becomes {true, true}, false becomes {false, true}, and no answer becomes
    // {false, false}, so a failed check is not mistaken for an absent entry.
    return {exists.value_or(false), exists.has_value()};
}

MediaCacheReadResult AttachmentOperations::readMediaCache(RuntimeGeneration generation,
                                                          std::string_view sourceIdentity) {
    using Outcome = MediaCacheReadOutcome;
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return {Outcome::kStaleGeneration, std::nullopt, kStaleGenerationReason};
    // Both services are needed, one to find the entry and one to turn it into material. The test
    // comes after the lease, so a stale call answers kStaleGeneration even when the services are
    // absent.
    if (mediaCache_ == nullptr || mediaReuse_ == nullptr) {
        return {Outcome::kFailed, std::nullopt, std::string(kAttachmentStorageUnavailable)};
    }
    MediaCacheResult found = mediaCache_->findVerified(sourceIdentity);
    if (found.status == MediaCacheStatus::kMissing) return {Outcome::kMiss, std::nullopt, std::string(kMediaCacheMiss)};
    // A ready status without an entry is treated as a failure, which also guards the dereference
    // of the entry below. A conflict becomes kServiceFailed; every other status that gets here,
    // including ready without an entry, becomes kFailed with the cache's own reason.
    if (found.status != MediaCacheStatus::kReady || !found.entry) {
        const Outcome outcome = found.status == MediaCacheStatus::kConflict ? Outcome::kServiceFailed : Outcome::kFailed;
        return {outcome, std::nullopt, std::move(found.reason)};
    }
    MediaReuseResult resolved = mediaReuse_->resolveMaterial(*found.entry);
    // Material leaves this method only here, with kFound. A ready status without material falls
    // through to the failure mapping and ends as kFailed.
    if (resolved.status == MediaReuseStatus::kReady && resolved.material) {
        return {Outcome::kFound, std::move(resolved.material), {}};
    }
    const Outcome outcome = resolved.status == MediaReuseStatus::kConflict ? Outcome::kServiceFailed : Outcome::kFailed;
    return {outcome, std::nullopt, std::move(resolved.reason)};
}

MediaCacheResult AttachmentOperations::publishMediaCache(RuntimeGeneration generation, std::string_view sourceIdentity,
                                                         std::string_view filePath,
                                                         std::span<const std::uint8_t> applicationMetadata) {
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    // A refused lease shares kStoreFailed with the store's failures, so the reason is what tells a
    // stale generation apart.
    if (!lease.granted()) return {MediaCacheStatus::kStoreFailed, std::nullopt, kStaleGenerationReason};
    if (mediaCache_ == nullptr) {
        return {MediaCacheStatus::kStorageFailed, std::nullopt, std::string(kAttachmentStorageUnavailable)};
    }
    return mediaCache_->publish(sourceIdentity, filePath, applicationMetadata);
}

}  // namespace vesk::runtime
