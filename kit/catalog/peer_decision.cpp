/*
 * Translates between the two decision enumerations case by case, with two switches that mirror
 * each other, so the five named values survive a round trip while anything else falls back to not
 * authorised.
 */
#include "kit/catalog/peer_decision.h"

namespace vesk::kit {

PeerDecision peerDecisionFromCode(SendDecisionCode code) {
    switch (code) {
    case SendDecisionCode::Allowed:
        return PeerDecision::Allowed;
    case SendDecisionCode::RequestPending:
        return PeerDecision::RequestPending;
    case SendDecisionCode::NotAuthorized:
        return PeerDecision::NotAuthorized;
    case SendDecisionCode::Blocked:
        return PeerDecision::Blocked;
    case SendDecisionCode::AccountDeleted:
        return PeerDecision::AccountDeleted;
    }
    // The unknown number is lost here: converting the result back gives the NotAuthorized code,
    // not the original value.
    return PeerDecision::NotAuthorized;  // a value cast from outside the table
}

SendDecisionCode codeFromPeerDecision(PeerDecision decision) {
    switch (decision) {
    case PeerDecision::Allowed:
        return SendDecisionCode::Allowed;
    case PeerDecision::RequestPending:
        return SendDecisionCode::RequestPending;
    case PeerDecision::NotAuthorized:
        return SendDecisionCode::NotAuthorized;
    case PeerDecision::Blocked:
        return SendDecisionCode::Blocked;
    case PeerDecision::AccountDeleted:
        return SendDecisionCode::AccountDeleted;
    }
    // Reached only by a value outside the enumeration; falling back to Allowed instead would let
    // the person write.
    return SendDecisionCode::NotAuthorized;
}

}  // namespace vesk::kit
