// Storage of the materials that let an already uploaded file be sent again without a new upload.
#pragma once

namespace vesk::runtime {

class MediaReuseStorePort {
public:
    virtual ~MediaReuseStorePort() = default;

protected:
    MediaReuseStorePort() = default;
    MediaReuseStorePort(const MediaReuseStorePort&) = default;
    MediaReuseStorePort& operator=(const MediaReuseStorePort&) = default;
};

}  // namespace vesk::runtime
