// Storage of the routes and the outbox by which attachment descriptors reach their recipients.
// Operations in slot order. Each is self-contained and refused while an explicit transaction is
// open.
#pragma once

#include "ports/attachment_descriptor_delivery.h"
#include "ports/attachment_descriptor_route.h"
#include "ports/message_projection_record.h"
#include "ports/outbox_entry.h"

#include <optional>
#include <string>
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

    // The next Uploaded upload with a route whose descriptor is not queued, after the cursor (the
    // id of the last transfer given) in creation order. A read.
    virtual AttachmentDescriptorDeliveryResult nextAttachmentDescriptorToSend(
        const std::optional<std::string>& cursor) = 0;

    // Queues the descriptor as an outbox row (with its route, relation binding and outgoing
    // message) and moves the upload from Uploaded to DescriptorQueued, all in one transaction.
    virtual AttachmentDescriptorEnqueueStatus enqueueAttachmentDescriptor(const AttachmentTransferTarget& target,
                                                                          const AttachmentDescriptorRoute& route,
                                                                          const OutboxEntry& entry,
                                                                          const MessageProjectionRecord& projection) = 0;

protected:
    AttachmentDescriptorDeliveryStorePort() = default;
    AttachmentDescriptorDeliveryStorePort(const AttachmentDescriptorDeliveryStorePort&) = default;
    AttachmentDescriptorDeliveryStorePort& operator=(const AttachmentDescriptorDeliveryStorePort&) = default;
};

}  // namespace vesk::runtime
