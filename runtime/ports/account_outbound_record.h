// One row of the account outbox: an outgoing account message or mutation and its progress.
#pragma once

#include "ports/account_outbound_acceptance.h"
#include "ports/account_outbound_intent.h"
#include "ports/account_outbound_prepared.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

struct AccountOutboundRecord {
    AccountOutboundIntent intent;
    std::string outboxId;   // non-nil UUID
    std::string messageId;  // non-nil UUID; the mutation's id for edit and revoke
    std::string clientId;   // non-nil UUID; the client mutation id for edit and revoke
    std::int64_t revision = 1;           // 1 at creation, +1 per update
    std::int64_t attempt = 0;            // dispatches to the server
    std::int64_t failureCount = 0;       // reaching 50 fails the record
    std::int64_t attemptGeneration = 0;  // runtime generation of the latest dispatch; 0 iff attempt is 0
    std::int32_t state = 1;              // outbox state 1..5
    std::string failureCode;             // at most 128 printable bytes; required in states 2 and 4
    std::optional<AccountOutboundPrepared> prepared;      // from state 3 on
    std::optional<AccountOutboundAcceptance> acceptance;  // only in state 5
};

}  // namespace vesk::runtime
