// Storage of attachment transfers: their rows, chunk states, upload attempts and recovery walk.
#pragma once

namespace vesk::runtime {

class AttachmentTransferStorePort {
public:
    virtual ~AttachmentTransferStorePort() = default;

protected:
    AttachmentTransferStorePort() = default;
    AttachmentTransferStorePort(const AttachmentTransferStorePort&) = default;
    AttachmentTransferStorePort& operator=(const AttachmentTransferStorePort&) = default;
};

}  // namespace vesk::runtime
