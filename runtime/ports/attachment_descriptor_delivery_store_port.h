// Storage of the routes and the outbox by which attachment descriptors reach their recipients.
#pragma once

namespace vesk::runtime {

class AttachmentDescriptorDeliveryStorePort {
public:
    virtual ~AttachmentDescriptorDeliveryStorePort() = default;

protected:
    AttachmentDescriptorDeliveryStorePort() = default;
    AttachmentDescriptorDeliveryStorePort(const AttachmentDescriptorDeliveryStorePort&) = default;
    AttachmentDescriptorDeliveryStorePort& operator=(const AttachmentDescriptorDeliveryStorePort&) = default;
};

}  // namespace vesk::runtime
