// The media cache entries' reading of their requests and writing of their results, apart from
// the calls: the shared request is read by its selector's rules (every field a selector does not
// take must be empty or zero), and every runtime answer becomes the entry's status by one named
// mapping. Pure functions; no state.
#pragma once

#include <vesk/runtime.h>

#include "attachment_runtime/media_cache_service.h"
#include "composition/attachment_operations.h"
#include "ports/attachment_maintenance_records.h"
#include "ports/attachment_transfer_record.h"
#include "ports/media_limits.h"
#include "ports/runtime_lifecycle_port.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {

inline constexpr std::uint32_t kMediaCacheEntryVersion = 1;
inline constexpr std::uint64_t kMediaCacheTransferIdMaxBytes = VESK_RUNTIME_ATTACHMENT_TRANSFER_ID_CAPACITY;
inline constexpr std::uint64_t kMediaFilePathMaxBytes = VESK_RUNTIME_MEDIA_FILE_PATH_CAPACITY;
static_assert(kMediaSourceIdentityMaxBytes == VESK_RUNTIME_MEDIA_SOURCE_IDENTITY_CAPACITY);
static_assert(kAttachmentMetadataMaxBytes == VESK_RUNTIME_MEDIA_METADATA_CAPACITY);
static_assert(kAttachmentStorageKeyMaxBytes == VESK_RUNTIME_ATTACHMENT_STORAGE_KEY_CAPACITY);

// Which entry runs the shared body.
enum class MediaCacheSelector : std::uint32_t {
    requestMessageDownload = 0,
    requestTransferDownload = 1,
    measure = 2,
    clear = 3,
    checkEntry = 4,
};

enum class MediaCacheEntryStatus : std::uint32_t {
    done = VESK_RUNTIME_MEDIA_CACHE_DONE,
    nothing = VESK_RUNTIME_MEDIA_CACHE_NOTHING,
    staleGeneration = VESK_RUNTIME_MEDIA_CACHE_STALE_GENERATION,
    invalid = VESK_RUNTIME_MEDIA_CACHE_INVALID,
    failed = VESK_RUNTIME_MEDIA_CACHE_FAILED,
};

enum class ReadMediaCacheEntryStatus : std::uint32_t {
    found = VESK_RUNTIME_READ_MEDIA_CACHE_FOUND,
    miss = VESK_RUNTIME_READ_MEDIA_CACHE_MISS,
    staleGeneration = VESK_RUNTIME_READ_MEDIA_CACHE_STALE_GENERATION,
    serviceFailed = VESK_RUNTIME_READ_MEDIA_CACHE_SERVICE_FAILED,
    failed = VESK_RUNTIME_READ_MEDIA_CACHE_FAILED,
};

enum class PublishMediaCacheEntryStatus : std::uint32_t {
    published = VESK_RUNTIME_PUBLISH_MEDIA_PUBLISHED,
    missing = VESK_RUNTIME_PUBLISH_MEDIA_MISSING,
    staleGeneration = VESK_RUNTIME_PUBLISH_MEDIA_STALE_GENERATION,
    storageUnavailable = VESK_RUNTIME_PUBLISH_MEDIA_STORAGE_UNAVAILABLE,
    invalid = VESK_RUNTIME_PUBLISH_MEDIA_INVALID,
    failed = VESK_RUNTIME_PUBLISH_MEDIA_FAILED,
};

// The shared request as its selector reads it. Request message download fills every field,
// request transfer download the transfer id, check entry the storage key (in `blob`).
struct MediaCacheCommand {
    RuntimeGeneration generation = 0;
    std::string transferId;
    AttachmentStoredBlob blob;
};

// Nothing (status 4) when a field breaks its selector's rule.
std::optional<MediaCacheCommand> readMediaCacheRequest(MediaCacheSelector selector,
                                                       const VeskRuntimeMediaCacheRequestV1& request);

// A source identity of 1..512 bytes without NUL, copied.
std::optional<std::string> readSourceIdentity(const VeskRuntimeText& view);

struct MediaPublishCommand {
    RuntimeGeneration generation = 0;
    std::string sourceIdentity;
    std::string filePath;
    std::vector<std::uint8_t> applicationMetadata;
};

// Nothing (status 5) for a source identity or file path out of its bounds or holding a NUL, or
// metadata above 16384 bytes or with a length but no pointer.
std::optional<MediaPublishCommand> readPublishMediaCacheRequest(const VeskRuntimePublishMediaCacheRequestV1& request);

// The shared body's status: the outcome n as n + 1 for 0..2, anything else failed.
MediaCacheEntryStatus mediaCacheStatusOf(AttachmentDownloadRequestStatus status) noexcept;
MediaCacheEntryStatus mediaCacheStatusOf(AttachmentStorageStatus status) noexcept;

// Writes the read answer into a result whose body is zero.
void writeReadMediaCacheAnswer(const MediaCacheReadResult& answer, VeskRuntimeReadMediaCacheResultV1& result);
// Writes the publish answer into a result whose body is zero.
void writePublishMediaCacheAnswer(const MediaCacheResult& answer, VeskRuntimePublishMediaCacheResultV1& result);

}  // namespace vesk::runtime
