// Storage of the media cache: cached sources and their aliases. Operations in slot order.
#pragma once

#include "ports/media_cache_records.h"

#include <string_view>

namespace vesk::runtime {

class MediaCacheStorePort {
public:
    virtual ~MediaCacheStorePort() = default;

    // The cache entry a source's alias names: kFound with it, kNotFound, kInvalid or kFailed.
    virtual MediaCacheStoreResult lookupMediaSource(std::string_view sourceIdentity) = 0;

    // Publishes an alias and, for new content, its cache entry. The same entry again is
    // kAlreadyPublished; a source or content already bound to other values is kConflict.
    virtual MediaCacheStoreResult publishMediaCacheEntry(const MediaCacheEntry& entry) = 0;

    // Drops the source's alias when it names that content (kApplied), else kNotFound; the cache
    // entry stays.
    virtual MediaCacheStoreResult invalidateMediaSourceAlias(std::string_view sourceIdentity,
                                                             std::string_view contentIdentity) = 0;

protected:
    MediaCacheStorePort() = default;
    MediaCacheStorePort(const MediaCacheStorePort&) = default;
    MediaCacheStorePort& operator=(const MediaCacheStorePort&) = default;
};

}  // namespace vesk::runtime
