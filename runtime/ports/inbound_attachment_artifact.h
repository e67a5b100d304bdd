// The assembled file a download leaves in the local attachment storage, and the answer of
// recording it.
#pragma once

#include "ports/attachment_limits.h"

#include <cstdint>
#include <string>

namespace vesk::runtime {

struct InboundAttachmentArtifact {
    std::string storageKey;        // 1..512 bytes
    std::string contentIdentity;   // 1..128 bytes
    std::uint64_t byteLength = 0;  // 1..2^31

    bool isValid() const {
        return !storageKey.empty() && storageKey.size() <= kAttachmentStorageKeyMaxBytes &&
               !contentIdentity.empty() && contentIdentity.size() <= kAttachmentIdentityMaxBytes &&
               byteLength >= 1 && byteLength <= kAttachmentSourceMaxBytes;
    }
};

enum class InboundAttachmentArtifactStatus : std::int32_t {
    kRecorded = 0,
    kAlreadyRecorded = 1,  // the same artifact; nothing written
    kConflict = 2,         // a different artifact is recorded
    kNotAllowed = 3,       // not assembling, no descriptor, or the chunks cannot advance
    kGenerationMismatch = 4,
    kTransferNotFound = 5,
    kFailed = 6,  // invalid input, refused or a storage failure
};

}  // namespace vesk::runtime
