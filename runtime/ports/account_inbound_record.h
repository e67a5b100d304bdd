// One entry of the account inbox: the copy as received and where its processing stands.
#pragma once

#include "ports/account_inbound_envelope_v2.h"

#include <cstdint>
#include <string>

namespace vesk::runtime {

// The states of an inbox entry. 1, 2, 3 and 5 are open (they count against the pending limit);
// 4 and 6 are final.
enum class AccountInboxState : std::int32_t {
    admitted = 1,         // stored, not yet processed
    blocked = 2,          // deferred for a reason that may clear; processed again later
    applied = 3,          // applied to the conversation; acknowledgement to the service pending
    acknowledged = 4,     // the service confirmed the acknowledgement
    rejected = 5,         // refused for good; rejection to the service pending
    rejectConfirmed = 6,  // the service confirmed the rejection
};

struct AccountInboundRecord {
    AccountInboundEnvelopeV2 envelope;
    AccountInboxState state = AccountInboxState::admitted;
    // Empty unless blocked or rejected; at most 128 bytes.
    std::string reason;
};

}  // namespace vesk::runtime
