// Storage of the media cache: cached sources and their aliases.
#pragma once

namespace vesk::runtime {

class MediaCacheStorePort {
public:
    virtual ~MediaCacheStorePort() = default;

protected:
    MediaCacheStorePort() = default;
    MediaCacheStorePort(const MediaCacheStorePort&) = default;
    MediaCacheStorePort& operator=(const MediaCacheStorePort&) = default;
};

}  // namespace vesk::runtime
