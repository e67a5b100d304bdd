// PeerProjection: the lookup of a person by number and the relation shown with a found person.
//
// Invariants:
// - Only the latest lookup publishes: a running one is destroyed before the next starts, and a
//   destroyed lookup publishes nothing (its ActionExit only clears the flags and announces the end).
// - A lookup is an action like the others: it takes `busy`, so it is refused while a mutation or a
//   chat removal runs (LookupFailed with LookupFailed), and it holds the contacts lifecycle while
//   the contact client is in use.
// - foundRelationRevision belongs to the shown Found answer and is cleared by every findContact.
// - Nothing of a lookup is told through a notice; everything is in the LookupView.
#include "app/peers/peer_projection.h"

#include "app/peers/action_exit.h"
#include "app/peers/peer_relation.h"
#include "app/peers/peer_views.h"
#include "kit/catalog/contact_client.h"
#include "kit/session/application_session.h"

namespace vesk::app {

namespace {

PeerText lookupFailureText(kit::ContactOutcome outcome) {
    switch (outcome) {
    case kit::ContactOutcome::Invalid:
        return PeerText::LookupInvalidNumber;
    case kit::ContactOutcome::DeviceNotBound:
    case kit::ContactOutcome::Unavailable:
        return PeerText::LookupOffline;
    case kit::ContactOutcome::RateLimited:
        return PeerText::LookupRateLimited;
    default:
        return PeerText::LookupFailed;
    }
}

void applyRelation(LookupView& view, const PeerRelation& relation) {
    view.relation = relation.relation;
    view.conversationId = relation.conversationId;
    view.actionable = relation.actionable;
}

}  // namespace

void PeerProjection::findContact(const QString& number) {
    const QString query = number.trimmed();
    if (lookupRunning) actionTask = kit::Task<void>{};  // its exit clears busy and announces it
    foundRelationRevision.reset();
    if (query.isEmpty()) return setLookup(LookupView{});
    if (busy) {
        LookupView refused;
        refused.kind = Peer::LookupKind::LookupFailed;
        refused.query = query;
        refused.message = PeerText::LookupFailed;
        return setLookup(refused);
    }
    takeBusy();
    LookupView searching;
    searching.kind = Peer::LookupKind::Searching;
    searching.query = query;
    setLookup(searching);
    startAction(lookUp(query));
}

kit::Task<void> PeerProjection::lookUp(QString query) {
    lookupRunning = true;
    const ActionExit exit([this] {
        lookupRunning = false;
        busy = false;
        if (alive) emit busyChanged(false);
    });
    LookupView view;
    view.kind = Peer::LookupKind::LookupFailed;
    view.query = query;
    if (const std::optional<PeerText> refusal = connectionRefusal()) {
        view.message = *refusal;
        setLookup(view);
        co_return;
    }

    RefreshHold hold(contactsRefresh);
    kit::Task<kit::UserLookupResult> lookup = kit::lookUpUserByNumber(session.contactClient(), query);
    const kit::UserLookupResult found = co_await lookup;
    hold.release();
    if (!alive) co_return;

    if (!found.success) {
        if (found.outcome == kit::ContactOutcome::UnusableToken || found.outcome == kit::ContactOutcome::Unauthorized) {
            if (sessionCheck) sessionCheck();
        }
        view.message = lookupFailureText(found.outcome);
        setLookup(view);
        co_return;
    }
    if (!found.user) {
        view.kind = Peer::LookupKind::NotFound;
        setLookup(view);
        co_return;
    }
    view.kind = Peer::LookupKind::Found;
    view.title = peerTitle(found.user->displayName, found.user->userNumber);
    view.online = found.user->online;
    applyRelation(view, relationOf(found.user->userNumber, ownNumber, contactsKind, contactsSnapshot));
    foundRelationRevision = found.user->relationRevision;
    setLookup(view);
}

void PeerProjection::refreshFoundLookup() {
    if (lookupView.kind != Peer::LookupKind::Found) return;
    LookupView view = lookupView;
    applyRelation(view, relationOf(view.query, ownNumber, contactsKind, contactsSnapshot));
    setLookup(view);
}

}  // namespace vesk::app
