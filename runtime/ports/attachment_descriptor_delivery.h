// Sending the descriptor of an uploaded attachment on the device road: the next upload whose
// descriptor is not yet queued, and the answer of turning a descriptor into an outbox row with
// its outgoing message.
#pragma once

#include "ports/attachment_descriptor_route.h"
#include "ports/attachment_transfer_record.h"
#include "ports/record_load_status.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

struct AttachmentDescriptorDelivery {
    AttachmentTransfer transfer;
    AttachmentDescriptorRoute route;
};

struct AttachmentDescriptorDeliveryResult {
    RecordLoadStatus status = RecordLoadStatus::failed;
    std::optional<AttachmentDescriptorDelivery> delivery;  // only when found
    std::string reason;
};

enum class AttachmentDescriptorEnqueueStatus : std::int32_t {
    kEnqueued = 0,
    kAlreadyEnqueued = 1,  // with the same values, or already sent and completed with them
    kTransferNotFound = 2,
    kConflict = 3,         // no route, another route, or an earlier enqueue with other values
    kInvalid = 4,          // invalid input, no descriptor step possible, or sending not allowed
    kGenerationMismatch = 5,
    kFailed = 6,           // refused inside an explicit transaction, or a storage failure
};

}  // namespace vesk::runtime
