// The one conversion between a chat's send decision code (the service's scale, 1 to 5) and the
// interface's decision about a person (0 to 4). Only "allowed" lets the person write, so every
// code the client does not know reads as not authorised, and every decision outside the table
// writes back as code 3.
#pragma once

#include "kit/numbers.h"

namespace vesk::kit {

PeerDecision peerDecisionFromCode(SendDecisionCode code);
SendDecisionCode codeFromPeerDecision(PeerDecision decision);

}  // namespace vesk::kit
