/*
 * Joins a record store and a file storage into one answer of status, entry and reason. A lookup
 * asks the store first and then has the storage check the file the entry names, so an entry is
 * handed out only when both agree. A publication goes the other way round, file first and record
 * second, so a recorded entry names a file the storage has already taken in. Both paths validate
 * the entry between the two ports, and lookup refusals and publication answers share one
 * translation.
 */
#include "attachment_runtime/media_cache_service.h"

#include "attachment/media_cache_rules.h"

#include <utility>

namespace vesk::runtime {
namespace {

using CacheServiceStatus = MediaCacheStatus;
using CacheStoreStatus = MediaCacheStoreStatus;
using LocalStatus = AttachmentLocalStorageStatus;

MediaCacheResult cacheAnswer(CacheServiceStatus status, std::string reason) {
    return {status, std::nullopt, std::move(reason)};
}

std::string cacheReasonOrDefault(std::string reason, const char* fallback) {
    return reason.empty() ? std::string(fallback) : std::move(reason);
}

}  // namespace

MediaCacheResult toMediaCacheResult(MediaCacheStoreResult stored) {
    // Starts as the failure answer, so kFailed needs no assignment; the default branch catches a
    // number outside the enum and replaces the store's reason.
    CacheServiceStatus status = CacheServiceStatus::kStoreFailed;
    switch (stored.status) {
    case CacheStoreStatus::kApplied:
    case CacheStoreStatus::kAlreadyPublished:
    case CacheStoreStatus::kFound:
        status = CacheServiceStatus::kReady;
        break;
    case CacheStoreStatus::kNotFound:
        status = CacheServiceStatus::kMissing;
        break;
    case CacheStoreStatus::kConflict:
        status = CacheServiceStatus::kConflict;
        break;
    case CacheStoreStatus::kInvalid:
        status = CacheServiceStatus::kInvalid;
        break;
    case CacheStoreStatus::kFailed:
        break;
    default:
        return {CacheServiceStatus::kStoreFailed, std::move(stored.entry), "media_cache_store_status_invalid"};
    }
    return {status, std::move(stored.entry), std::move(stored.reason)};
}

MediaCacheResult MediaCacheService::findVerified(std::string_view sourceIdentity) {
    if (!isMediaSourceIdentity(sourceIdentity)) {
        return cacheAnswer(CacheServiceStatus::kInvalid, "invalid_media_source_identity");
    }
    MediaCacheStoreResult looked = store_.lookupMediaSource(sourceIdentity);
    // A kFound answer without an entry also leaves here and comes out as kReady with no entry, so
    // callers must test the entry as well as the status.
    if (looked.status != CacheStoreStatus::kFound || !looked.entry) return toMediaCacheResult(std::move(looked));
    MediaCacheEntry entry = std::move(*looked.entry);
    if (!isValidMediaCacheEntry(entry)) {
        return cacheAnswer(CacheServiceStatus::kStoreFailed, "media_cache_entry_invalid");
    }

    AttachmentLocalStorageResult read =
        storage_.readCachedMedia({entry.storageKey, entry.contentIdentity, entry.byteLength});
    if (read.succeededWithBlob() && read.blob->contentIdentity == entry.contentIdentity &&
        read.blob->byteLength == entry.byteLength) {
        // The key the storage answers with replaces the recorded one, so the caller opens the file
        // just checked.
        entry.storageKey = std::move(read.blob->storageKey);
        return {CacheServiceStatus::kReady, std::move(entry), {}};
    }
    // Only these two say that the file is gone or differs. After any other failure the alias
    // stays, since the file may still be intact.
    if (read.status == LocalStatus::mismatch || read.status == LocalStatus::missing) {
        MediaCacheStoreResult dropped = store_.invalidateMediaSourceAlias(sourceIdentity, entry.contentIdentity);
        // kNotFound counts as success here: the alias is already gone, which is all the drop was
        // for.
        if (dropped.status == CacheStoreStatus::kApplied || dropped.status == CacheStoreStatus::kAlreadyPublished ||
            dropped.status == CacheStoreStatus::kNotFound) {
            return cacheAnswer(CacheServiceStatus::kMissing, "media_cache_content_missing");
        }
        return cacheAnswer(
            CacheServiceStatus::kStoreFailed,
            cacheReasonOrDefault(std::move(dropped.reason), "media_cache_stale_alias_invalidate_failed"));
    }
    return cacheAnswer(CacheServiceStatus::kStorageFailed,
                       cacheReasonOrDefault(std::move(read.reason), "media_cache_verify_failed"));
}

MediaCacheResult MediaCacheService::publish(std::string_view sourceIdentity, std::string_view filePath,
                                            std::span<const std::uint8_t> applicationMetadata) {
    // Checked before the storage is called, so a refused request copies nothing. Metadata may be
    // empty or exactly at the limit.
    if (!isMediaSourceIdentity(sourceIdentity) || filePath.empty() ||
        applicationMetadata.size() > kAttachmentMetadataMaxBytes) {
        return cacheAnswer(CacheServiceStatus::kInvalid, "invalid_media_cache_publish_request");
    }
    AttachmentLocalStorageResult cached = storage_.cacheMedia(filePath);
    if (!cached.succeededWithBlob()) {
        CacheServiceStatus status = CacheServiceStatus::kStorageFailed;
        if (cached.status == LocalStatus::mismatch) {
            status = CacheServiceStatus::kConflict;
        } else if (cached.status == LocalStatus::invalid || cached.status == LocalStatus::changed) {
            status = CacheServiceStatus::kInvalid;
        }
        return cacheAnswer(status, std::move(cached.reason));
    }
    MediaCacheEntry entry{std::string(sourceIdentity), std::move(cached.blob->storageKey),
                          std::move(cached.blob->contentIdentity), cached.blob->byteLength,
                          {applicationMetadata.begin(), applicationMetadata.end()}};
    if (!isValidMediaCacheEntry(entry)) {
        return cacheAnswer(CacheServiceStatus::kStoreFailed, "media_cache_storage_result_invalid");
    }
    return toMediaCacheResult(store_.publishMediaCacheEntry(entry));
}

}  // namespace vesk::runtime
