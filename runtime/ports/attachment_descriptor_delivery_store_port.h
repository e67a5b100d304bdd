// Storage of the routes and the outbox by which attachment descriptors reach their recipients.
// Operations in slot order.
#pragma once

#include "ports/attachment_descriptor_route.h"

#include <string_view>

namespace vesk::runtime {

class AttachmentDescriptorDeliveryStorePort {
public:
    virtual ~AttachmentDescriptorDeliveryStorePort() = default;

    // Binds the device route of an upload once; binding consumes the transfer's prepare intent.
    virtual AttachmentDescriptorRouteBindStatus bindAttachmentDescriptorRoute(
        const AttachmentTransferTarget& target, const AttachmentDescriptorRoute& route) = 0;

    // The transfer with its bound route.
    virtual AttachmentDescriptorRouteLoadResult loadAttachmentDescriptorRoute(std::string_view transferId) = 0;

protected:
    AttachmentDescriptorDeliveryStorePort() = default;
    AttachmentDescriptorDeliveryStorePort(const AttachmentDescriptorDeliveryStorePort&) = default;
    AttachmentDescriptorDeliveryStorePort& operator=(const AttachmentDescriptorDeliveryStorePort&) = default;
};

}  // namespace vesk::runtime
