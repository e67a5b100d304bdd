// The one conversion between a chat's send decision code (the service's scale, 1 to 5) and the
// interface's decision about a person (0 to 4). Only "allowed" lets the person write, so every
// code the client does not know reads as not authorised, and every decision outside the table
// writes back as code 3.
#pragma once

#include "kit/auth/send_decision_name.h"

#include <cstdint>

namespace vesk::kit {

// The interface's decision about a person (the application's Peer::Decision asserts the same
// values); converted from and to a SendDecisionCode only by peerDecisionFromCode and
// codeFromPeerDecision (catalog/peer_decision.h).
enum class PeerDecision : std::uint32_t {
    Allowed = 0,
    RequestPending = 1,
    NotAuthorized = 2,
    Blocked = 3,
    AccountDeleted = 4,
};

PeerDecision peerDecisionFromCode(SendDecisionCode code);
SendDecisionCode codeFromPeerDecision(PeerDecision decision);

}  // namespace vesk::kit
