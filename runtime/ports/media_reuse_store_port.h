// Storage of the materials that let an already uploaded file be sent again without a new upload.
// Operations in slot order.
#pragma once

#include "ports/media_cache_records.h"

#include <string_view>

namespace vesk::runtime {

class MediaReuseStorePort {
public:
    virtual ~MediaReuseStorePort() = default;

    // The material of a content: kFound with it, kNotFound, or kInvalidOrFailed.
    virtual MediaReuseStoreResult loadMediaReuseMaterial(std::string_view contentIdentity) = 0;

    // Writes the material once per content; the stored material always wins and is answered.
    virtual MediaReuseStoreResult publishMediaReuseMaterial(const MediaReuseMaterial& material) = 0;

protected:
    MediaReuseStorePort() = default;
    MediaReuseStorePort(const MediaReuseStorePort&) = default;
    MediaReuseStorePort& operator=(const MediaReuseStorePort&) = default;
};

}  // namespace vesk::runtime
