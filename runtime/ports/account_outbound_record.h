// One row of the account outbox: an outgoing account message or mutation and its progress.
#pragma once

#include "ports/account_outbound_acceptance.h"
#include "ports/account_outbound_intent.h"
#include "ports/account_outbound_prepared.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::runtime {

// The state of a record and of its row; stored as its number.
enum class AccountOutboxState : std::int32_t {
    created = 1,
    preparationFailed = 2,  // preparing failed in a way a later prepare may clear
    prepared = 3,           // sealed and ready to dispatch
    failed = 4,             // failed for good
    accepted = 5,           // the server accepted it; final
};

struct AccountOutboundRecord {
    AccountOutboundIntent intent;
    std::string outboxId;   // non-nil UUID
    std::string messageId;  // non-nil UUID; the mutation's id for edit and revoke
    std::string clientId;   // non-nil UUID; the client mutation id for edit and revoke
    std::int64_t revision = 1;           // 1 at creation, +1 per update
    std::int64_t attempt = 0;            // dispatches to the server
    std::int64_t failureCount = 0;       // reaching 50 fails the record
    std::int64_t attemptGeneration = 0;  // runtime generation of the latest dispatch; 0 iff attempt is 0
    AccountOutboxState state = AccountOutboxState::created;
    std::string failureCode;             // at most 128 printable bytes; required when preparationFailed or failed
    std::optional<AccountOutboundPrepared> prepared;      // from prepared on
    std::optional<AccountOutboundAcceptance> acceptance;  // only when accepted
};

}  // namespace vesk::runtime
