// The records of the media cache (a cached file per content, and the aliases that name a picked
// source's content) and of the reuse material that lets a content be sent again without a new
// upload, with the answers of their store operations.
#pragma once

#include "ports/attachment_transfer_record.h"
#include "ports/media_limits.h"
#include "ports/record_load_status.h"

#include "core/sensitive_bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {

// One source alias with the cache entry it names.
struct MediaCacheEntry {
    std::string sourceIdentity;    // 1..512 bytes, no NUL
    std::string storageKey;        // 1..512 bytes
    std::string contentIdentity;   // 64 lower-case hexadecimal digits
    std::uint64_t byteLength = 0;  // 1..2^31
    std::vector<std::uint8_t> applicationMetadata;  // at most 16384 bytes

    bool operator==(const MediaCacheEntry&) const = default;
};

enum class MediaCacheStoreStatus : std::uint32_t {
    kApplied = 0,           // published; for an invalidation, the alias was removed
    kAlreadyPublished = 1,  // the same entry was already there; nothing written
    kFound = 2,
    kNotFound = 3,
    kConflict = 4,
    kInvalid = 5,
    kFailed = 6,  // refused (explicit transaction open) or a storage failure
};

struct MediaCacheStoreResult {
    MediaCacheStoreStatus status = MediaCacheStoreStatus::kFailed;
    std::optional<MediaCacheEntry> entry;
    std::string reason;
};

// Written once per content, never updated.
struct MediaReuseMaterial {
    std::string contentIdentity;       // 64 lower-case hexadecimal digits; the key
    std::string accountReuseIdentity;  // 64 lower-case hexadecimal digits; unique
    AttachmentId attachmentId{};       // unique
    std::uint64_t plaintextSize = 0;   // 1..2^31
    std::uint32_t chunkCount = 0;      // the 262144-byte chunks plaintextSize needs
    std::vector<std::uint8_t> applicationMetadata;  // at most 16384 bytes
    SensitiveBytes opaqueCryptoRecord;              // 1..16457 bytes

    // Every field, the crypto record byte for byte (attachment/media_cache_rules.cpp).
    bool operator==(const MediaReuseMaterial& other) const;
};

// The reuse port has no status of its own for invalid input: kInvalidOrFailed covers refusals,
// invalid input and storage failures alike.
enum class MediaReuseStoreStatus : std::uint32_t {
    kPublished = 0,
    kAlreadyPublished = 1,
    kFound = 2,
    kNotFound = 3,
    kConflict = 4,
    kInvalidOrFailed = 5,
};

struct MediaReuseStoreResult {
    MediaReuseStoreStatus status = MediaReuseStoreStatus::kInvalidOrFailed;
    std::optional<MediaReuseMaterial> material;
    std::string reason;
};

// The cached copy of an upload's source.
struct MediaVariant {
    std::string storageKey;
    std::string contentIdentity;
    std::uint64_t byteLength = 0;
};

// Only this variant kind exists: the plaintext source as it was cached.
inline constexpr std::int32_t kMediaVariantSource = 1;

struct MediaVariantResult {
    RecordLoadStatus status = RecordLoadStatus::failed;
    std::optional<MediaVariant> variant;
    std::string reason;
};

}  // namespace vesk::runtime
