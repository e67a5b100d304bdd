// Storage of the files that inbound attachment transfers leave behind.
#pragma once

namespace vesk::runtime {

class InboundAttachmentArtifactStorePort {
public:
    virtual ~InboundAttachmentArtifactStorePort() = default;

protected:
    InboundAttachmentArtifactStorePort() = default;
    InboundAttachmentArtifactStorePort(const InboundAttachmentArtifactStorePort&) = default;
    InboundAttachmentArtifactStorePort& operator=(const InboundAttachmentArtifactStorePort&) = default;
};

}  // namespace vesk::runtime
