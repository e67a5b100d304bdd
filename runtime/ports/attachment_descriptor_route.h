// Where the descriptor of an outgoing attachment goes on the device road: one route per transfer,
// bound once, and the answers of binding and loading it.
#pragma once

#include "ports/attachment_transfer_record.h"
#include "ports/record_load_status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::runtime {

struct AttachmentDescriptorRoute {
    std::string conversationId;
    std::string ownerUserNumber;
    std::string ownerDeviceId;
    std::string recipientUserNumber;
    std::string recipientDeviceId;
    std::string createdAt;  // a UTC time; stored in its canonical form
    std::vector<std::uint8_t> applicationMetadata;  // at most 16384 bytes; empty allowed

    // Every text non-empty, metadata within its bound, and owner and recipient differ in both the
    // user number and the device id.
    bool isValid() const {
        return !conversationId.empty() && !ownerUserNumber.empty() && !ownerDeviceId.empty() &&
               !recipientUserNumber.empty() && !recipientDeviceId.empty() && !createdAt.empty() &&
               applicationMetadata.size() <= kAttachmentMetadataMaxBytes &&
               ownerUserNumber != recipientUserNumber && ownerDeviceId != recipientDeviceId;
    }
};

enum class AttachmentDescriptorRouteBindStatus : std::int32_t {
    kBound = 0,
    kAlreadyBound = 1,  // an equal route was bound before
    kTransferNotFound = 2,
    kConflict = 3,      // bound to a different route
    kInvalid = 4,       // invalid request, or the transfer cannot take a route now
    kGenerationMismatch = 5,
    kFailed = 6,        // refused (explicit transaction open) or a storage failure
};

struct AttachmentDescriptorRouteLoadResult {
    RecordLoadStatus status = RecordLoadStatus::failed;
    std::optional<std::pair<AttachmentTransfer, AttachmentDescriptorRoute>> route;  // only when found
    std::string reason;
};

}  // namespace vesk::runtime
