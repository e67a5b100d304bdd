// A stored attachment file as the facade names it: the storage key inside the profile's
// attachment store ("…/source.bin", "…/assembled.bin" or "media-cache/…"), the SHA-256 of its
// bytes as 64 lower-case hexadecimal characters, and its byte count. Read and saved by Runtime's
// readAttachmentFile and saveAttachmentFile (attachment_files.cpp).
#pragma once

#include <QString>

#include <cstdint>

namespace vesk::kit {

struct StoredBlob {
    QString key;
    QString digest;
    std::int64_t size = 0;

    bool operator==(const StoredBlob&) const = default;
};

}  // namespace vesk::kit
