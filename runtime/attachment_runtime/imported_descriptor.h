// The crypto core's import of a "VAD1" descriptor as the runtime holds it, and the bounds an
// import must meet before a download is made from it. Shared by the descriptor importer and the
// account envelope processing, which both turn a received descriptor into a download.
#pragma once

#include "crypto/attachment/attachment_crypto.h"
#include "crypto_engine/core_result.h"
#include "ports/attachment_limits.h"

namespace vesk::runtime {

// Released (and wiped) on every way out.
using ImportedDescriptor = CoreResult<crypto::AttachmentImportResult, crypto::attachmentCryptoImportFree>;

// A reference of 1..16457 bytes, 1..8192 chunks, and metadata of at most 16384 bytes with data
// whenever its length is not 0.
inline bool importedDescriptorUsable(const crypto::AttachmentImportResult& imported) {
    return imported.reference != nullptr && imported.referenceLength >= 1 &&
           imported.referenceLength <= kAttachmentCryptoRecordMaxBytes && imported.chunkCount >= 1 &&
           imported.chunkCount <= kAttachmentMaxChunkCount &&
           imported.applicationMetadataLength <= kAttachmentMetadataMaxBytes &&
           (imported.applicationMetadataLength == 0 || imported.applicationMetadata != nullptr);
}

}  // namespace vesk::runtime
