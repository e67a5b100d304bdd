// Storage of the files that inbound attachment transfers leave behind.
#pragma once

#include "ports/attachment_transfer_record.h"
#include "ports/inbound_attachment_artifact.h"

namespace vesk::runtime {

class InboundAttachmentArtifactStorePort {
public:
    virtual ~InboundAttachmentArtifactStorePort() = default;

    // Records the assembled file of a download being assembled and completes the download.
    virtual InboundAttachmentArtifactStatus recordInboundAttachmentArtifact(
        const AttachmentTransferTarget& target, const InboundAttachmentArtifact& artifact) = 0;

protected:
    InboundAttachmentArtifactStorePort() = default;
    InboundAttachmentArtifactStorePort(const InboundAttachmentArtifactStorePort&) = default;
    InboundAttachmentArtifactStorePort& operator=(const InboundAttachmentArtifactStorePort&) = default;
};

}  // namespace vesk::runtime
