// The media cache: files the attachment storage keeps under their content identity, found again
// through the host's source identity of the file. `publish` copies a file into the cache and
// records the entry; `findVerified` is the only lookup: it checks with the storage that the file
// is still there and unchanged, and drops the source alias when it is not, so the next lookup of
// that source is a miss (the content row stays).
//
// No state and no locks: the two ports are references, not owned, and must outlive the service;
// each store call is its own transaction, and the store's uniqueness of content and source
// identities settles two publications that race. The numbers cross the C interface.
#pragma once

#include "ports/attachment_local_storage_port.h"
#include "ports/media_cache_records.h"
#include "ports/media_cache_store_port.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk::runtime {

enum class MediaCacheStatus : std::uint32_t {
    kReady = 0,          // found and verified, or published; `entry` holds it
    kMissing = 1,        // no entry for the source, or its file is gone (the alias was dropped)
    kInvalid = 2,        // the request is invalid
    kStorageFailed = 3,  // the storage failed, or its file does not match the entry
    kConflict = 4,       // the store holds another entry; `entry` holds the store's
    kStoreFailed = 5,    // the store failed, or the entry read or made is invalid
};

struct MediaCacheResult {
    MediaCacheStatus status = MediaCacheStatus::kStoreFailed;
    std::optional<MediaCacheEntry> entry;
    std::string reason;
};

// The media cache store's answer as a service answer; the store's entry and reason go with it.
MediaCacheResult toMediaCacheResult(MediaCacheStoreResult stored);

class MediaCacheService {
public:
    MediaCacheService(MediaCacheStorePort& store, AttachmentLocalStoragePort& storage)
        : store_(store), storage_(storage) {}

    MediaCacheResult findVerified(std::string_view sourceIdentity);

    // Copies the host's file at `filePath` into the cache and records it under `sourceIdentity`.
    MediaCacheResult publish(std::string_view sourceIdentity, std::string_view filePath,
                             std::span<const std::uint8_t> applicationMetadata);

private:
    MediaCacheStorePort& store_;
    AttachmentLocalStoragePort& storage_;
};

}  // namespace vesk::runtime
