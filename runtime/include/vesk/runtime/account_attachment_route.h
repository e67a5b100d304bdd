// Ties an outbound attachment transfer to the account message that will announce it.
#pragma once

#include "vesk/runtime/account_outbound_intent.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::runtime {

struct AccountAttachmentRoute {
    std::string transferId;       // 1..128 bytes
    std::int64_t generation = 0;  // runtime generation of the transfer, > 0
    // Kind "attachment". Read from storage, body, attachmentDescriptor, targetMessageId,
    // relationRevision and expectedRevision are empty or 0.
    AccountOutboundIntent intent;
    std::string createdAt;               // UTC timestamp, 1..64 printable ASCII
    std::vector<std::uint8_t> metadata;  // application metadata, at most 16384 bytes
    std::string outboxId;                // empty until the route is bound to its outbox row
};

}  // namespace vesk::runtime
