/*
 * Turns the outcome of a failed contact call into the text of a failure notice; contact actions
 * reach it through failureOf, or directly when deleteAction refuses a malformed number.
 */
#include "app/peers/contact_outcome_text.h"

namespace vesk::app {

PeerText contactOutcomeText(kit::ContactOutcome outcome) {
    switch (outcome) {
    case kit::ContactOutcome::Invalid:
        return PeerText::CheckNumber;
    case kit::ContactOutcome::DeviceNotBound:
        return PeerText::AuthorizationUnavailable;
    case kit::ContactOutcome::UserNotFound:
        return PeerText::UserNotFound;
    case kit::ContactOutcome::RequestAlreadyExists:
        return PeerText::RequestAlreadySent;
    case kit::ContactOutcome::RequestIncoming:
        return PeerText::RequestIncoming;
    // Approve and reject use a revision from the cached lists, so the request may be gone by now.
    case kit::ContactOutcome::RequestNotFound:
        return PeerText::RequestAlreadyHandled;
    case kit::ContactOutcome::RelationBlocked:
        return PeerText::ContactUnchangeable;
    case kit::ContactOutcome::RateLimited:
        return PeerText::TooManyAttempts;
    case kit::ContactOutcome::Unavailable:
        return PeerText::ContactsUnavailable;
    case kit::ContactOutcome::Protocol:
        return PeerText::InvalidContactData;
    case kit::ContactOutcome::Busy:
        return PeerText::ContactsOperationRunning;
    // failureOf answers None for these two before calling here.
    case kit::ContactOutcome::UnusableToken:
    case kit::ContactOutcome::Unauthorized:
        break;
    }
    // Also takes any outcome without a case. Never None, which mutateContacts would pass over
    // without a notice.
    return PeerText::ContactsUpdateFailed;
}

}  // namespace vesk::app
