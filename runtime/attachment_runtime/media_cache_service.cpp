#include "attachment_runtime/media_cache_service.h"

#include "attachment/media_cache_rules.h"

#include <utility>

namespace vesk::runtime {
namespace {

using Status = MediaCacheStatus;
using StoreStatus = MediaCacheStoreStatus;
using LocalStatus = AttachmentLocalStorageStatus;

MediaCacheResult answer(Status status, std::string reason) { return {status, std::nullopt, std::move(reason)}; }

std::string orDefault(std::string reason, const char* fallback) {
    return reason.empty() ? std::string(fallback) : std::move(reason);
}

}  // namespace

MediaCacheResult toMediaCacheResult(MediaCacheStoreResult stored) {
    Status status = Status::kStoreFailed;
    switch (stored.status) {
    case StoreStatus::kApplied:
    case StoreStatus::kAlreadyPublished:
    case StoreStatus::kFound:
        status = Status::kReady;
        break;
    case StoreStatus::kNotFound:
        status = Status::kMissing;
        break;
    case StoreStatus::kConflict:
        status = Status::kConflict;
        break;
    case StoreStatus::kInvalid:
        status = Status::kInvalid;
        break;
    case StoreStatus::kFailed:
        break;
    default:
        return {Status::kStoreFailed, std::move(stored.entry), "media_cache_store_status_invalid"};
    }
    return {status, std::move(stored.entry), std::move(stored.reason)};
}

MediaCacheResult MediaCacheService::findVerified(std::string_view sourceIdentity) {
    if (!isMediaSourceIdentity(sourceIdentity)) return answer(Status::kInvalid, "invalid_media_source_identity");
    MediaCacheStoreResult looked = store_.lookupMediaSource(sourceIdentity);
    if (looked.status != StoreStatus::kFound || !looked.entry) return toMediaCacheResult(std::move(looked));
    MediaCacheEntry entry = std::move(*looked.entry);
    if (!isValidMediaCacheEntry(entry)) return answer(Status::kStoreFailed, "media_cache_entry_invalid");

    AttachmentLocalStorageResult read =
        storage_.readCachedMedia({entry.storageKey, entry.contentIdentity, entry.byteLength});
    if (read.succeededWithBlob() && read.blob->contentIdentity == entry.contentIdentity &&
        read.blob->byteLength == entry.byteLength) {
        entry.storageKey = std::move(read.blob->storageKey);
        return {Status::kReady, std::move(entry), {}};
    }
    if (read.status == LocalStatus::mismatch || read.status == LocalStatus::missing) {
        MediaCacheStoreResult dropped = store_.invalidateMediaSourceAlias(sourceIdentity, entry.contentIdentity);
        if (dropped.status == StoreStatus::kApplied || dropped.status == StoreStatus::kAlreadyPublished ||
            dropped.status == StoreStatus::kNotFound) {
            return answer(Status::kMissing, "media_cache_content_missing");
        }
        return answer(Status::kStoreFailed,
                      orDefault(std::move(dropped.reason), "media_cache_stale_alias_invalidate_failed"));
    }
    return answer(Status::kStorageFailed, orDefault(std::move(read.reason), "media_cache_verify_failed"));
}

MediaCacheResult MediaCacheService::publish(std::string_view sourceIdentity, std::string_view filePath,
                                            std::span<const std::uint8_t> applicationMetadata) {
    if (!isMediaSourceIdentity(sourceIdentity) || filePath.empty() ||
        applicationMetadata.size() > kAttachmentMetadataMaxBytes) {
        return answer(Status::kInvalid, "invalid_media_cache_publish_request");
    }
    AttachmentLocalStorageResult cached = storage_.cacheMedia(filePath);
    if (!cached.succeededWithBlob()) {
        Status status = Status::kStorageFailed;
        if (cached.status == LocalStatus::mismatch) {
            status = Status::kConflict;
        } else if (cached.status == LocalStatus::invalid || cached.status == LocalStatus::changed) {
            status = Status::kInvalid;
        }
        return answer(status, std::move(cached.reason));
    }
    MediaCacheEntry entry{std::string(sourceIdentity), std::move(cached.blob->storageKey),
                          std::move(cached.blob->contentIdentity), cached.blob->byteLength,
                          {applicationMetadata.begin(), applicationMetadata.end()}};
    if (!isValidMediaCacheEntry(entry)) return answer(Status::kStoreFailed, "media_cache_storage_result_invalid");
    return toMediaCacheResult(store_.publishMediaCacheEntry(entry));
}

}  // namespace vesk::runtime
