// Ties an outbound attachment transfer to the account message that will announce it.
#pragma once

#include "ports/account_limits.h"
#include "ports/account_outbound_intent.h"
#include "ports/account_outbound_record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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

    // transferId of 1..128 bytes without NUL; generation > 0; an "attachment" intent with empty
    // body and descriptor whose ids fit their columns (36 bytes, security ids 19) and that is a
    // valid outbound intent once taken as the text "route"; createdAt of 1..64 printable ASCII
    // bytes; at most 16384 bytes of metadata; an empty outboxId or a non-nil UUID text.
    bool isValid() const;

    // Equal transfer ids, generations, intents (every field, sameOutboundSubmission) and metadata,
    // and both createdAt texts parsing to the same canonical UTC time; a createdAt that does not
    // parse is equal to nothing, itself included. outboxId is not compared, so a bound route
    // equals the route it was admitted as.
    bool operator==(const AccountAttachmentRoute& other) const;
};

}  // namespace vesk::runtime
